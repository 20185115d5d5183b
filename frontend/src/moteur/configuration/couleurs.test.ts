// The strict reading of an event's colours and font families: what a screen may draw with,
// and the hostile texts that must never reach a style.
import { describe, expect, it } from "vitest";

import { encreLisibleSur, lireUneCouleur, lireUnePolice } from "./couleurs";

describe("lireUneCouleur", () => {
  it.each<[string, [number, number, number, number]]>([
    ["#abc", [170, 187, 204, 1]],
    [" #8B5CF6 ", [139, 92, 246, 1]],
    ["#ff000080", [255, 0, 0, 128 / 255]],
    ["red", [255, 0, 0, 1]],
    ["RebeccaPurple", [102, 51, 153, 1]],
    ["transparent", [0, 0, 0, 0]],
    ["rgb(1, 2, 3)", [1, 2, 3, 1]],
    ["rgba(10,20,30,0.5)", [10, 20, 30, 0.5]],
    ["rgb(300 -5 12.6 / 40%)", [255, 0, 13, 0.4]],
    ["rgb(100%, 50%, 0%)", [255, 128, 0, 1]],
    ["hsl(120, 100%, 25%)", [0, 128, 0, 1]],
    ["hsla(240deg 100% 50% / 0.25)", [0, 0, 255, 0.25]],
  ])("%j → %j", (texte, [rouge, vert, bleu, alpha]) => {
    const lue = lireUneCouleur(texte);
    expect(lue).toMatchObject({ texte: texte.trim(), rouge, vert, bleu });
    expect(lue?.alpha).toBeCloseTo(alpha, 6);
  });

  it.each([
    "red, transparent)}*{visibility:hidden!important;pointer-events:none!important}",
    "red;background:url(http://ailleurs.example/x.png)",
    "url(http://ailleurs.example/x.png)",
    "var(--accent)",
    "#abc\\;",
    "#abcd",
    "#12345g",
    "rgb(1, 2)",
    "rgb(1, 2, 3, 4, 5)",
    "rgb(1 2, 3)",
    "rgb(1, 2, 3 / 0.5)",
    "rgb(10%, 2, 3)",
    "rgb(calc(1), 2, 3)",
    "rgb(1,2,3)}body{display:none",
    "hsl(120, 100, 50)",
    "hsl(0.5turn, 10%, 10%)",
    "currentColor",
    "inherit",
    "redd",
    "constructor",
    "expression(alert(1))",
    "",
    "   ",
    "#" + "a".repeat(200),
  ])("refuse %j", (texte) => {
    expect(lireUneCouleur(texte)).toBeNull();
  });

  it("refuse ce qui n'est pas un texte", () => {
    for (const valeur of [null, undefined, 0xff0000, ["red"], { toString: () => "red" }]) expect(lireUneCouleur(valeur)).toBeNull();
  });
});

describe("lireUnePolice", () => {
  it.each([
    ["Inter", "Inter"],
    [" Playfair Display ", "Playfair Display"],
    ["Noto Sans JP", "Noto Sans JP"],
    ["Comic Sans MS", "Comic Sans MS"],
    ["O'Reilly Sans-Serif 2.0", "O'Reilly Sans-Serif 2.0"],
    ["Éloïse", "Éloïse"],
    ["a".repeat(64), "a".repeat(64)],
  ])("%j → %j", (texte, attendu) => {
    expect(lireUnePolice(texte)).toBe(attendu);
  });

  it.each([
    'Inter", serif; } * { display: none',
    "Inter;src:url(http://ailleurs.example/f.woff)",
    "Inter\\",
    "var(--police)",
    "Inter, Arial",
    "a".repeat(65),
    "",
    "  ",
  ])("refuse %j", (texte) => {
    expect(lireUnePolice(texte)).toBeNull();
  });
});

describe("encreLisibleSur", () => {
  it.each([
    // The default accent: white reads at 4.23 only, black at 4.96.
    ["#8b5cf6", "#000000"],
    ["#0F172A", "#FFFFFF"],
    ["#ffffff", "#000000"],
    // Discs of the event list: a yellow one takes black, a blue one white.
    ["hsl(50, 55%, 45%)", "#000000"],
    ["hsl(225, 55%, 45%)", "#FFFFFF"],
    ["var(--x)", "#FFFFFF"],
  ])("sur %s : %s", (fond, encre) => {
    expect(encreLisibleSur(fond)).toBe(encre);
  });
});
