// The tile sizing against the worked examples: theme, mask and language grids.
import { describe, expect, it } from "vitest";

import {
  NORME_DES_MASQUES,
  NORME_DES_THEMES,
  colonnesDeLaGrille,
  facteurQuiTient,
  placeDansLaGrille,
  plancherDesCadres,
  tailleDesVignettes,
  type MesuresDesVignettes,
} from "./vignettes";

const fenetre = { largeur: 1920, hauteur: 1080 };
const zone = (largeur: number, hauteur: number, nombre: number, autres: Partial<MesuresDesVignettes> = {}): MesuresDesVignettes => ({
  largeur,
  hauteur,
  ecart: 24,
  nombre,
  cotesDeLEcran: fenetre,
  ...autres,
});

describe("tailleDesVignettes", () => {
  it.each([
    ["six thèmes carrés en 1200 × 700 : 3 colonnes de 2 rangées, 338 px", zone(1200, 700, 6), NORME_DES_THEMES, { largeur: 338, hauteur: 338, colonnes: 3, defile: false }],
    ["douze thèmes gardent 338 px et défilent", zone(1200, 700, 12), NORME_DES_THEMES, { largeur: 338, hauteur: 338, colonnes: 3, defile: true }],
    ["deux thèmes grandissent du bonus 0,2 : 405 px, 2 colonnes", zone(1200, 700, 2), NORME_DES_THEMES, { largeur: 405, hauteur: 405, colonnes: 2, defile: false }],
    [
      "six tuiles nommées en 1200 × 200 restent au plancher de 140 px et défilent",
      zone(1200, 200, 6, { sousLaVignette: 20, plancher: 140 }),
      NORME_DES_THEMES,
      { largeur: 140, hauteur: 140, colonnes: 3, defile: true },
    ],
    // The screen cap: 0.42 × 600 = 252 px in a zone that would allow 338.
    ["le plafond de l'écran borne la taille", { ...zone(1200, 700, 6), cotesDeLEcran: { largeur: 1000, hauteur: 600 } }, NORME_DES_THEMES, { largeur: 252, hauteur: 252, colonnes: 3, defile: false }],
    // Portrait window: at most 2 columns.
    ["en portrait, deux colonnes au plus", { ...zone(700, 1200, 6), cotesDeLEcran: { largeur: 1080, hauteur: 1920 } }, NORME_DES_THEMES, { largeur: 338, hauteur: 338, colonnes: 2, defile: false }],
    ["sans tuile : le plancher, une colonne", zone(1200, 700, 0), NORME_DES_THEMES, { largeur: 140, hauteur: 140, colonnes: 1, defile: false }],
    // Ratio 0.5 (portrait tiles): the floor is the width.
    ["tuiles en hauteur : la largeur suit le ratio", zone(1200, 700, 4, { ratio: 0.5 }), NORME_DES_MASQUES, { largeur: 226, hauteur: 453, colonnes: 4, defile: false }],
    ["un ratio illisible compte pour 1", zone(1200, 700, 6, { ratio: Number.NaN }), NORME_DES_THEMES, { largeur: 338, hauteur: 338, colonnes: 3, defile: false }],
  ])("%s", (_cas, mesures, norme, attendu) => {
    expect(tailleDesVignettes(mesures, 100, norme)).toEqual(attendu);
  });

  it("l'échelle de l'événement agrandit les tuiles dans la place libre, sans dépasser la zone", () => {
    expect(tailleDesVignettes(zone(1200, 700, 6), 125, NORME_DES_THEMES).largeur).toBe(Math.floor(Math.min(338 * 1.25, 700)));
    expect(tailleDesVignettes(zone(1200, 700, 6), 75, NORME_DES_THEMES).largeur).toBe(Math.floor(338 * 0.75));
    // A taller reference zone lets enlarged tiles grow beyond what the short zone allows.
    const basse = zone(1200, 300, 6, { hauteurDeReference: 700 });
    expect(tailleDesVignettes(basse, 150, NORME_DES_THEMES).largeur).toBe(507);
    expect(tailleDesVignettes(basse, 100, NORME_DES_THEMES).largeur).toBe(140);
  });
});

describe("plancherDesCadres", () => {
  it.each([
    [[9 / 16], 249],
    [[1 / 3], 280],
    [[16 / 9, 1], 249],
    [[], 140],
    [[Number.NaN, 0, -2], 140],
  ])("%j → %i", (ratios, attendu) => {
    expect(plancherDesCadres(ratios)).toBe(attendu);
  });
});

describe("colonnesDeLaGrille", () => {
  it.each([
    [{ nombre: 5, largeurDUneTuile: 300, facteur: 1, largeur: 1400, ecart: 24 }, 3],
    [{ nombre: 4, largeurDUneTuile: 300, facteur: 1, largeur: 1400, ecart: 24 }, 4],
    [{ nombre: 5, largeurDUneTuile: 300, facteur: 0.5, largeur: 1400, ecart: 24 }, 5],
    [{ nombre: 4 }, 4],
    [{ nombre: 5 }, 3],
    [{ nombre: 0 }, 1],
  ])("%j → %i", (grille, attendu) => {
    expect(colonnesDeLaGrille(grille)).toBe(attendu);
  });
});

describe("facteurQuiTient", () => {
  const grille = { nombre: 6, tuile: { largeur: 300, hauteur: 300 }, place: { largeur: 1000, hauteur: 600 }, ecart: 20 };
  it.each([
    ["le voulu quand la grille tient", { voulu: 0.5, grille }, 0.5],
    // 3 columns × 2 rows: min((1000 − 40) / 900, (600 − 20) / 600) = 0.9667.
    ["réduit jusqu'à ce que la grille tienne", { voulu: 1.2, grille }, 580 / 600],
    ["pas sous le plancher", { voulu: 1.2, plancher: 1, grille }, 1],
    ["une colonne imposée borne par la largeur", { voulu: 1.2, plancher: 2, grille: { ...grille, colonnes: 6 } }, (1000 - 100) / 1800],
    ["jamais sous le facteur minimal", { voulu: 1.2, grille: { ...grille, place: { largeur: 0, hauteur: 0 } }, facteurMinimal: 0.4 }, 0.4],
    ["sans grille, le voulu", { voulu: 1.2, grille: null }, 1.2],
  ])("%s", (_cas, entree, attendu) => {
    expect(facteurQuiTient(entree)).toBeCloseTo(attendu, 6);
  });
});

describe("placeDansLaGrille", () => {
  it.each([
    [3, 4, 3, "3 / span 2"],
    [0, 4, 3, "1 / span 2"],
    [2, 4, 3, "5 / span 2"],
    [3, 5, 3, "2 / span 2"],
    [4, 5, 3, "4 / span 2"],
  ])("tuile %i sur %i en %i colonnes → %s", (index, nombre, colonnes, attendu) => {
    expect(placeDansLaGrille(index, nombre, colonnes)).toBe(attendu);
  });
});
