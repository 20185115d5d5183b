import { describe, expect, it } from "vitest";
import { abaisserPourLaBorne, styleDeLaBorne, verifierPourLaBorne } from "./styleDeLaBorne";

describe("la feuille abaissée pour le moteur de la borne", () => {
  it("rend translate, scale et rotate en une seule transformation, sans héritage", () => {
    const { css, erreurs } = abaisserPourLaBorne(
      ".centre{--tw-translate-x:-50%;translate:var(--tw-translate-x) var(--tw-translate-y)}" +
        ".presse:active{--tw-scale-x:90%;--tw-scale-y:90%;scale:var(--tw-scale-x) var(--tw-scale-y)}" +
        ".survol:hover{scale:1.03}.tourne{rotate:45deg}",
    );
    expect(erreurs).toEqual([]);
    expect(css).not.toMatch(/(^|[;{])(translate|scale|rotate):/);
    expect(css).toContain("@property --borne-translate-x{syntax:\"*\";inherits:false;initial-value:0px}");
    expect(css).toMatch(/\.centre\{[^}]*--borne-translate-x:var\(--tw-translate-x\);--borne-translate-y:var\(--tw-translate-y\);transform:translate\(var\(--borne-translate-x\),var\(--borne-translate-y\)\) rotate\(var\(--borne-rotate\)\) scale\(/);
    // Chromium 102 reads no percentage in scale().
    expect(css).toContain("--tw-scale-x:.9;--tw-scale-y:.9");
    expect(css).toMatch(/\.survol:hover\{--borne-scale-x:1\.03;--borne-scale-y:1\.03;transform:/);
    expect(css).toMatch(/\.tourne\{--borne-rotate:45deg;transform:/);
    expect(verifierPourLaBorne(css)).toEqual([]);
  });

  it("écrit les étapes d'une animation en transform, et refuse une rotation autour d'un axe", () => {
    const { css } = abaisserPourLaBorne("@keyframes entree{from{scale:.9;opacity:0}to{scale:1;opacity:1}}");
    expect(css).toContain("@keyframes entree{0%{opacity:0;transform:scale(.9)}to{opacity:1;transform:scale(1)}}");
    expect(css).not.toContain("@property");
    expect(abaisserPourLaBorne(".a{rotate:x 45deg}").erreurs).toEqual(["rotation autour d'un axe : « x 45deg »"]);
  });

  it("abaisse les couleurs oklch en hexadécimal, devant leur forme moderne", () => {
    const { css } = abaisserPourLaBorne(":root{--rouge:oklch(63.7% .237 25.331)}.a{color:oklch(63.7% .237 25.331)}");
    expect(css).toMatch(/\.a\{color:#[0-9a-f]{6}/);
    expect(verifierPourLaBorne(css)).toEqual([]);
  });
});

describe("la vérification contre le moteur de la borne", () => {
  it.each([
    [".a{translate:10px 0}", "propriété translate"],
    [".a{color:oklch(60% .1 20)}", "fonction oklch()"],
    [".a{background:color-mix(in srgb, red 6.3%, transparent)}", "fonction color-mix()"],
    [".a{color:rgb(from red r g b)}", "couleur relative rgb(from …)"],
    [".a{height:100dvh}", "unité dvh"],
    ["@container (min-width:10px){.a{color:red}}", "règle @container"],
    [".a:has(.b){color:red}", "sélecteur :has"],
    [".a{text-wrap:balance}", "propriété text-wrap"],
    [".a{fichier:ligne}", "propriété inconnue fichier"],
    [".a{color:red}.a{color:lab(50% 40 50)}", "fonction lab()"],
  ])("%s : %s", (css, quoi) => {
    expect(verifierPourLaBorne(css).map((e) => e.quoi)).toContain(quoi);
  });

  it("laisse ce que le moteur a, ce que @supports garde et les formes préfixées de repli", () => {
    const css =
      ".a{inset:0;aspect-ratio:16/9;gap:1rem;color:rgb(1 2 3/.5);width:clamp(1rem,5vw,3rem)}" +
      ".b:is(.c,.d):focus-visible{-webkit-mask-image:none;mask-image:none}" +
      "@supports (color:color-mix(in lab,red,red)){.a{color:color-mix(in oklab,red 5%,transparent)}}" +
      "a{text-decoration:inherit;-webkit-text-decoration:inherit}@layer base{.e{translate:none}}" +
      "@property --x{syntax:\"*\";inherits:false;initial-value:0}";
    expect(verifierPourLaBorne(css)).toEqual([{ quoi: "propriété translate", ou: ".e" }]);
  });

  it("arrête la construction sur ce que le moteur ne connaît pas, et rend la feuille abaissée sinon", () => {
    const etape = styleDeLaBorne();
    const generer = etape.generateBundle as unknown as (this: unknown, o: unknown, p: Record<string, unknown>) => void;
    const contexte = { error: (m: string) => { throw new Error(m); } };
    const feuille = (source: string) => ({ "index.css": { type: "asset", fileName: "assets/index.css", source } });

    expect(() => generer.call(contexte, {}, feuille(".a{height:100dvh}.b:has(.c){color:red}"))).toThrow(
      /assets\/index\.css : 2 élément\(s\) que le moteur de la borne \(chrome 102\) ne connaît pas :\n {2}unité dvh \(dans \.a\)\n {2}sélecteur :has \(dans \.b:has\(\.c\)\)/,
    );
    const bonne = feuille(".a{translate:-50% 0}");
    generer.call(contexte, {}, bonne);
    expect(bonne["index.css"].source).toContain("transform:translate(var(--borne-translate-x)");
  });
});
