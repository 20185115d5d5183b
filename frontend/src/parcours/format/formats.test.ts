// The format tiles: enabled formats, ratios read from their text, and the tile sizes.
import { describe, expect, it } from "vitest";

import { coteDesTuiles, formatsProposes, lireLeRatio, tailleDeLaTuile } from "./formats";

describe("formats", () => {
  it("par défaut trois formats, libellé manquant remplacé par l'identifiant", () => {
    expect(formatsProposes({}, { format_portrait: "Portrait" }).map((f) => [f.id, f.libelle])).toEqual([
      ["landscape", "landscape"],
      ["portrait", "Portrait"],
      ["square", "square"],
    ]);
  });

  it.each([
    ["4:5", 0.8],
    [" 16 : 9 ", 16 / 9],
    ["45", null],
    ["0:5", null],
    ["4:5:1", null],
    [4, null],
  ])("ratio %j → %s", (texte, attendu) => {
    expect(lireLeRatio(texte)).toBe(attendu);
  });

  it("un 4:5 en portrait : m de haut, 0,8 m de large ; un ratio illisible : carré sans texte", () => {
    const [portrait, illisible] = formatsProposes({ enabled_formats: ["portrait", "square", 3], format_ratios: { portrait: "4:5", square: "carré" } }, {});
    expect(tailleDeLaTuile(300, portrait!.ratio)).toEqual({ largeur: 240, hauteur: 300 });
    expect(portrait!.texteDuRatio).toBe("4:5");
    expect(illisible).toMatchObject({ ratio: null, texteDuRatio: null });
    expect(tailleDeLaTuile(300, illisible!.ratio)).toEqual({ largeur: 300, hauteur: 300 });
    expect(tailleDeLaTuile(300, 2)).toEqual({ largeur: 300, hauteur: 150 });
  });

  it.each([
    [400, 150],
    [1000, 220],
    [3000, 400],
  ])("fenêtre de %i px → côté %i", (largeur, cote) => {
    expect(coteDesTuiles(largeur)).toBe(cote);
  });
});
