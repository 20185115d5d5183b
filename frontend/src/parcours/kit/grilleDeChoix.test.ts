// The language and mode grid: its rows, its factor, and the tile's measures at a factor.
import { describe, expect, it } from "vitest";

import { dispositionDeLaGrille, facteurRetenu, facteurVoulu, geometrieDeLaVignette } from "./grilleDeChoix";

const tuile = { largeur: 200, hauteur: 200 };

describe("rangées de la grille", () => {
  it.each([
    [
      "sept modes qui ne tiennent pas sur une rangée : 4 puis 3, centrés",
      { nombre: 7, place: { largeur: 1400, hauteur: 700 } },
      { colonnes: 4, facteur: 1.3, places: ["1 / span 2", "3 / span 2", "5 / span 2", "7 / span 2", "2 / span 2", "4 / span 2", "6 / span 2"] },
    ],
    ["trois modes tiennent sur une rangée", { nombre: 3, place: { largeur: 1400, hauteur: 700 } }, { colonnes: 3, facteur: 1.3, places: ["1 / span 2", "3 / span 2", "5 / span 2"] }],
    ["cinq langues : 3 puis 2", { nombre: 5, place: { largeur: 1000, hauteur: 700 } }, { colonnes: 3, places: ["1 / span 2", "3 / span 2", "5 / span 2", "2 / span 2", "4 / span 2"] }],
  ])("%s", (_cas, mesures, attendu) => {
    expect(dispositionDeLaGrille({ tuile, ecart: 24, voulu: 1.3, ...mesures })).toMatchObject(attendu);
  });

  it.each([
    // (900 − 3 × 24) / (4 × 200): the row's width limits the factor below the floor of 1.3.
    ["zone étroite : la largeur de la rangée borne le facteur", 900, (900 - 72) / 800],
    // Never below 140 px for the tile's shorter side: 140 / 200.
    ["zone très étroite : jamais sous 140 px", 400, 0.7],
  ])("%s", (_cas, largeur, facteur) => {
    expect(dispositionDeLaGrille({ nombre: 7, tuile, place: { largeur, hauteur: 700 }, ecart: 24, voulu: 1.3 }).facteur).toBeCloseTo(facteur, 6);
  });
});

describe("facteur", () => {
  it.each([
    ["standard", 1.3],
    ["grand", 1.625],
    ["compact", 0.975],
    [173, 1.3 * 1.75],
    ["n'importe quoi", 1.3],
  ] as const)("taille %s → %f", (taille, attendu) => {
    expect(facteurVoulu(taille)).toBeCloseTo(attendu, 6);
  });

  it("un nouveau facteur ne remplace l'ancien qu'au voulu ou à 0,01 d'écart", () => {
    expect(facteurRetenu(1.2, 1.205, 1.3)).toBe(1.2);
    expect(facteurRetenu(1.2, 1.21, 1.3)).toBe(1.21);
    expect(facteurRetenu(1.295, 1.3, 1.3)).toBe(1.3);
  });

  it("la tuile à un facteur : côtés arrondis au pixel, rem à trois décimales", () => {
    expect(geometrieDeLaVignette(1.3)).toEqual({
      cote: 208,
      icone: 62,
      libelle: "1.463rem",
      marge: "2.6rem",
      drapeau: 83,
      hauteurDuDrapeauImage: 62,
    });
  });
});
