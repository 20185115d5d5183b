import { describe, expect, it } from "vitest";

import { lireLesEffets, zonesDuMoteur, zonesTriees } from "./lectureDesEffets";

describe("lireLesEffets", () => {
  it("garde les effets valides dans l'ordre, sans original ni doublon", () => {
    const effets = lireLesEffets([
      { id: "sepia", etapes: [{ type: "lut", lut: "sepia", lut_url: "/l/sepia" }, { type: "grain", params: { force: 0.1 } }] },
      { id: "original", etapes: [{ type: "grain" }] },
      { id: "sepia", etapes: [{ type: "vignettage" }] },
      { id: "halo", etapes: [{ type: "halo", params: { teinte: [1, 0.5, 0.2] } }] },
      { id: "lut-sans-adresse", etapes: [{ type: "lut", lut: "x", lut_url: "" }] },
    ]);
    expect(effets.map((e) => e.id)).toEqual(["sepia", "halo", "lut-sans-adresse"]);
    expect(effets[0]!.etapes[0]).toEqual({ type: "lut", lut: "sepia", lut_url: "/l/sepia" });
    expect(effets[2]!.etapes[0]).toEqual({ type: "lut", lut: "x" });
  });

  it.each([
    ["un type inconnu", [{ type: "sepia" }]],
    ["une chaîne dans params", [{ type: "grain", params: { force: "0.1" } }]],
    ["un nombre infini", [{ type: "grain", params: { force: Infinity } }]],
    ["une liste avec autre chose qu'un nombre", [{ type: "halo", params: { teinte: [1, "a", 0] } }]],
    ["params qui n'est pas un objet", [{ type: "grain", params: [0.1] }]],
    ["une lut sans nom", [{ type: "lut", lut: "" }]],
    ["une étape qui n'est pas un objet", ["grain"]],
    ["aucune étape", []],
  ])("écarte l'effet entier pour %s", (_cas, etapes) => {
    // A valid step beside the faulty one: the effect goes all the same.
    const liste = etapes.length ? [{ type: "grain" }, ...etapes] : [];
    expect(lireLesEffets([{ id: "e", etapes: liste }])).toEqual([]);
  });

  it("écarte un id qui n'est pas une chaîne et une liste qui n'en est pas une", () => {
    expect(lireLesEffets([{ id: 3, etapes: [{ type: "grain" }] }])).toEqual([]);
    expect(lireLesEffets({ id: "e" })).toEqual([]);
  });
});

describe("zones", () => {
  it("met les cadres du moteur à l'échelle, angle et empilement tels quels", () => {
    expect(
      zonesDuMoteur([{ cadre: { cx: 100, cy: 50, largeur: 80, hauteur: 40 }, angle: 12, empilement: 2 }, { cadre: { cx: 10, cy: 10, largeur: 4, hauteur: 4 } }], 0.5),
    ).toEqual([
      { cx: 50, cy: 25, largeur: 40, hauteur: 20, angle: 12, empilement: 2 },
      { cx: 5, cy: 5, largeur: 2, hauteur: 2, angle: 0, empilement: 0 },
    ]);
    expect(zonesDuMoteur("non")).toEqual([]);
  });

  it("trie par empilement décroissant, à égalité dans l'ordre donné, et en garde 8", () => {
    const zones = Array.from({ length: 10 }, (_, i) => ({ cx: 0, cy: 0, largeur: 1, hauteur: 1, empilement: i === 9 ? 5 : i % 2 }));
    expect(zonesTriees(zones).map((z) => z.indice)).toEqual([9, 1, 3, 5, 7, 0, 2, 4]);
  });
});
