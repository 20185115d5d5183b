import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";

import { describe, expect, it } from "vitest";

import { verifierLesStylesEnLigne } from "./stylesEnLigne";

const racine = join(import.meta.dirname, "..");

function sources(dossier: string): string[] {
  return readdirSync(dossier, { withFileTypes: true }).flatMap((e) => {
    const chemin = join(dossier, e.name);
    if (e.isDirectory()) return e.name === "node_modules" || e.name === "dist" ? [] : sources(chemin);
    return /\.tsx?$/.test(e.name) && !/\.test\.tsx?$/.test(e.name) && !e.name.endsWith(".d.ts") ? [chemin] : [];
  });
}

describe("les styles en ligne de la page", () => {
  it("n'emploient rien que le moteur de la borne n'a pas", () => {
    const fichiers = [...sources(join(racine, "src")), ...sources(join(racine, "packages"))];
    expect(fichiers.length).toBeGreaterThan(50);
    const ecarts = fichiers.flatMap((f) =>
      verifierLesStylesEnLigne(relative(racine, f), readFileSync(f, "utf8")).map((e) => `${e.fichier}:${e.ligne} : ${e.quoi}`),
    );
    expect(ecarts).toEqual([]);
  });

  it.each([
    ["style={{ translate: \"-50% 0\" }}", "propriété translate"],
    ["style={{ scale: 1.1 }}", "propriété scale"],
    ["style={{ scrollbarWidth: \"none\" }}", "propriété scrollbar-width"],
    ["style={{ color: `color-mix(in srgb, ${c} 25%, #242420)` }}", "fonction color-mix()"],
    ["style={{ height: \"100dvh\" }}", "unité dvh"],
    ["const c = \"oklch(60% 0.1 20)\";", "fonction oklch()"],
  ])("trouvent %s", (code, quoi) => {
    const source = `const c = "x"; export const A = () => <div ${code.startsWith("style") ? code : ""} />;\n${code.startsWith("style") ? "" : code}`;
    expect(verifierLesStylesEnLigne("a.tsx", source).map((e) => e.quoi)).toContain(quoi);
  });

  it.each([
    ["style={{ transform: \"translate(-50%, 0)\", inset: 0, aspectRatio: \"16 / 9\" }}"],
    // The standard property beside the prefixed one the engine has.
    ["style={{ maskImage: m, WebkitMaskImage: m }}"],
    ["style={{ background: `rgba(${r}, ${g}, ${b}, 0.3)`, width: `calc(${w}px + 1rem)` }}"],
  ])("laissent %s", (code) => {
    expect(verifierLesStylesEnLigne("a.tsx", `export const A = () => <div ${code} />;`)).toEqual([]);
  });

  it("lisent aussi un objet déclaré CSSProperties", () => {
    const source = "const s: CSSProperties = { padding: 4, scrollbarWidth: \"none\" };";
    expect(verifierLesStylesEnLigne("a.tsx", source)).toEqual([{ quoi: "propriété scrollbar-width", ou: "style en ligne", fichier: "a.tsx", ligne: 1 }]);
  });
});
