// The tile grid of the language and mode screens: tiles of one size, as large as the event
// wants them, all in one row when they fit, else in two, and shrunk until the grid fits.
import { echelle } from "../cadre/echelles";
import { longueurMultipliee } from "./mesures";
import { COTE_MINIMAL, colonnesDeLaGrille, facteurQuiTient, placeDansLaGrille, type Cotes } from "./vignettes";

/** The wanted factor's floor, and its share of the event's tile size. */
export const FACTEUR_DE_BASE = 1.3;
/** A new factor smaller than this change is ignored, so that the grid does not oscillate. */
export const PAS_DU_FACTEUR = 0.01;

/** 1.3 × the event's `global_tile_size` as a percentage. */
export function facteurVoulu(tailleGlobale: unknown): number {
  return (FACTEUR_DE_BASE * echelle("tile_size", tailleGlobale)) / 100;
}

export interface GeometrieDeLaVignette {
  cote: number;
  icone: number;
  libelle: string;
  marge: string;
  drapeau: number;
  hauteurDuDrapeauImage: number;
}

export function geometrieDeLaVignette(facteur: number): GeometrieDeLaVignette {
  return {
    cote: Math.round(160 * facteur),
    icone: Math.round(48 * facteur),
    libelle: longueurMultipliee("1.125rem", facteur),
    marge: longueurMultipliee("2rem", facteur),
    drapeau: Math.round(64 * facteur),
    hauteurDuDrapeauImage: Math.round(48 * facteur),
  };
}

export interface MesuresDeLaGrille {
  nombre: number;
  /** The largest tile at factor 1. */
  tuile: Cotes;
  /** The zone the grid may fill. */
  place: Cotes;
  ecart: number;
  voulu: number;
}

export interface DispositionDeLaGrille {
  colonnes: number;
  facteur: number;
  /** The grid-column of each tile, a short last row centred. */
  places: string[];
}

export function dispositionDeLaGrille({ nombre, tuile, place, ecart, voulu }: MesuresDeLaGrille): DispositionDeLaGrille {
  const colonnes = colonnesDeLaGrille({ nombre, largeurDUneTuile: tuile.largeur, facteur: voulu, largeur: place.largeur, ecart });
  const plusPetitCote = Math.min(tuile.largeur, tuile.hauteur);
  const facteur = facteurQuiTient({
    voulu,
    plancher: FACTEUR_DE_BASE,
    grille: { nombre, tuile, place, ecart, colonnes },
    facteurMinimal: plusPetitCote > 0 ? COTE_MINIMAL / plusPetitCote : 0,
  });
  return { colonnes, facteur, places: Array.from({ length: nombre }, (_v, i) => placeDansLaGrille(i, nombre, colonnes)) };
}

/** The factor kept: the new one when it is the wanted one or moved by 0.01 or more. */
export function facteurRetenu(actuel: number, nouveau: number, voulu: number): number {
  if (nouveau === voulu || Math.abs(nouveau - actuel) >= PAS_DU_FACTEUR) return nouveau;
  return actuel;
}
