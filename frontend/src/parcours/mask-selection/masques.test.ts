// Mask records as the engine may send them, and how the gallery cuts them into rows.
import { describe, expect, it } from "vitest";

import {
  masquesDuMode,
  modeDuMasque,
  nomSansExtension,
  photoDeLaZone,
  photosExemple,
  rangeesDesCadres,
  rangeesEquilibrees,
  ratioDeLaPremiereZone,
  zonesDuMasque,
} from "./masques";

const analyse = (autres: Record<string, unknown>) => ({ analysis: { mask_width: 1000, mask_height: 1500, ...autres } });

describe("zones d'un masque", () => {
  it.each<[string, unknown, unknown]>([
    ["pas un objet", "masque", null],
    ["sans analyse", { id: "m" }, null],
    ["taille en texte", { analysis: { mask_width: "1000", mask_height: 1500, zones: [] } }, null],
    ["sans zones", analyse({}), { largeur: 1000, hauteur: 1500, zones: [] }],
    [
      "zones mal formées écartées, index gardé",
      analyse({ zones: [{ bounds: [0, 0, 10] }, { bounds: [10, 20, 110, 220] }, "x", { bounds: [5, 5, 5, 50] }, { bounds: ["0", 0, 1, 1] }] }),
      { largeur: 1000, hauteur: 1500, zones: [{ x: 10, y: 20, largeur: 100, hauteur: 200, index: 1 }] },
    ],
    [
      "aucune zone utilisable : zone1 seule",
      analyse({ zones: [{ bounds: [10, 10, 5, 50] }], zone1: { bounds: [100, 100, 900, 700] } }),
      { largeur: 1000, hauteur: 1500, zones: [{ x: 100, y: 100, largeur: 800, hauteur: 600, index: 0 }] },
    ],
    ["zone1 inutilisable non plus", analyse({ zones: "aucune", zone1: { bounds: [1, 1, 1, 1] } }), { largeur: 1000, hauteur: 1500, zones: [] }],
  ])("%s", (_cas, masque, attendu) => {
    expect(zonesDuMasque(masque)).toEqual(attendu);
  });

  const deuxZones = { zones: [{ bounds: [0, 0, 10, 10] }, { bounds: [20, 0, 30, 10] }] };
  const trois = ["p0", "p1", "p2"];
  const photos = (masque: unknown) => zonesDuMasque(masque)?.zones.map((z, k) => photoDeLaZone(z, k, trois));

  it.each<[string, unknown, (string | undefined)[]]>([
    ["rangs [2, 0] : zone 0 → photo 2, zone 1 → photo 0", { ...analyse(deuxZones), rangs_des_photos_exemple: [2, 0] }, ["p2", "p0"]],
    ["rangs de la mauvaise longueur : l'ordre des zones", { ...analyse(deuxZones), rangs_des_photos_exemple: [2] }, ["p0", "p1"]],
    ["rang négatif : l'ordre des zones", { ...analyse(deuxZones), rangs_des_photos_exemple: [2, -1] }, ["p0", "p1"]],
    ["rang au-delà des photos : modulo", { ...analyse(deuxZones), rangs_des_photos_exemple: [4, 3] }, ["p1", "p0"]],
  ])("%s", (_cas, masque, attendues) => {
    expect(photos(masque)).toEqual(attendues);
  });

  it("sans photo d'exemple, aucune", () => {
    expect(photoDeLaZone({ x: 0, y: 0, largeur: 1, hauteur: 1, index: 0 }, 0, [])).toBeUndefined();
  });

  it.each<[string, unknown, string[]]>([
    ["mode exemple", { mode: "exemple", photos: ["a.jpg", "", 3, "b.jpg"] }, ["a.jpg", "b.jpg"]],
    ["autre mode", { mode: "session", photos: ["a.jpg"] }, []],
    ["une liste (ancienne forme)", ["a.jpg"], []],
  ])("photos d'exemple : %s", (_cas, valeur, attendues) => {
    expect(photosExemple(valeur)).toEqual(attendues);
  });
});

describe("mode, rapport et nom", () => {
  it.each([
    [{ mode: "gif", capture_mode: "video" }, "gif"],
    [{ capture_mode: "video" }, "video"],
    [{ mode: "" }, "photo_ia"],
    [{}, "photo_ia"],
  ])("mode de %j : %s", (masque, attendu) => {
    expect(modeDuMasque(masque)).toBe(attendu);
  });

  it.each<[string, unknown, number | null]>([
    ["cadre d'une photo", { mode: "photo_no_ai", analysis: { zone1: { cadre: { largeur: 600, hauteur: 400 }, aspect_ratio: 2 } } }, 1.5],
    ["cadre d'une vidéo : aspect_ratio", { mode: "video", analysis: { zone1: { cadre: { largeur: 600, hauteur: 400 }, aspect_ratio: 2 } } }, 2],
    ["cadre nul : aspect_ratio", { analysis: { zone1: { cadre: { largeur: 0, hauteur: 400 }, aspect_ratio: 0.75 } } }, 0.75],
    ["rien d'utilisable", { analysis: { zone1: { aspect_ratio: -1 } } }, null],
  ])("%s", (_cas, masque, attendu) => {
    expect(ratioDeLaPremiereZone(masque)).toBe(attendu);
  });

  it("les deux modes vidéo partagent leurs masques ; sans mode, photo_ia", () => {
    const masques = [{ mode: "video" }, { mode: "video_hd" }, { mode: "gif" }, {}];
    expect(masquesDuMode(masques, "video_hd")).toEqual([{ mode: "video" }, { mode: "video_hd" }]);
    expect(masquesDuMode(masques, null)).toEqual([{}]);
    expect(masquesDuMode(masques, "gif")).toEqual([{ mode: "gif" }]);
  });

  it("le nom sans son extension", () => {
    expect(nomSansExtension("cadre-mariage.png")).toBe("cadre-mariage");
    expect(nomSansExtension(".cache")).toBe(".cache");
  });
});

describe("rangées", () => {
  it.each([
    [5, 4, [3, 2]],
    [4, 4, [4]],
    [9, 4, [3, 3, 3]],
    [6, 4, [4, 2]],
    [1, 4, [1]],
    [0, 4, []],
  ])("%i cadres en %i colonnes : %j", (nombre, colonnes, tailles) => {
    const masques = Array.from({ length: nombre }, (_v, i) => i);
    const rangees = rangeesDesCadres(masques, colonnes);
    expect(rangees.map((r) => r.length)).toEqual(tailles);
    expect(rangees.flat()).toEqual(masques);
  });

  it("réparties au plus juste, les premières plus longues", () => {
    expect(rangeesEquilibrees([1, 2, 3, 4, 5, 6, 7], 3)).toEqual([[1, 2, 3], [4, 5], [6, 7]]);
  });
});
