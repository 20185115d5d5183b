// Sizes of the tiles of the choice screens (masks, themes, backgrounds, languages, modes):
// large enough to touch, filling the room when there are few, never overflowing when there
// are many. Pure functions of the zone the screen measured; all lengths in pixels.

export const COTE_MINIMAL = 140;
/** A tile's longer side is at most this share of the window's shorter side (reference size). */
export const PLAFOND_D_ECRAN = 0.42;
export const PLANCHER_MAXIMAL_DES_MASQUES = 280;
/** Without measures, up to this many tiles stand in one row. */
export const UNE_RANGEE_SANS_MESURES = 4;

export interface Cotes {
  largeur: number;
  hauteur: number;
}

export interface MesuresDesVignettes {
  /** The usable zone. */
  largeur: number;
  hauteur: number;
  ecart: number;
  /** Height under each tile for its name. */
  sousLaVignette?: number;
  /** Tile width / height. */
  ratio?: number;
  nombre: number;
  cotesDeLEcran: Cotes;
  /** Minimum of the tile's shorter side. */
  plancher?: number;
  /** A taller zone height used when the tiles are enlarged. */
  hauteurDeReference?: number;
}

export interface NormeDesVignettes {
  /** How many tiles must fit at the reference size. */
  nombreDeLaNorme: number;
  /** Tile count → share by which that many tiles may grow into free room. */
  bonus?: Readonly<Record<number, number>>;
  colonnesAuPlus?: { paysage: number; portrait: number };
}

export const NORME_DES_MASQUES: NormeDesVignettes = { nombreDeLaNorme: 4, bonus: { 2: 0.2, 3: 0.1 } };
export const NORME_DES_THEMES: NormeDesVignettes = {
  nombreDeLaNorme: 6,
  bonus: { 2: 0.2 },
  colonnesAuPlus: { paysage: 4, portrait: 2 },
};

export interface TailleDesVignettes {
  largeur: number;
  hauteur: number;
  colonnes: number;
  /** The tiles do not all fit: the zone scrolls. */
  defile: boolean;
}

const positifFini = (valeur: number | undefined): valeur is number =>
  typeof valeur === "number" && Number.isFinite(valeur) && valeur > 0;

interface Disposition {
  colonnes: number;
  rangees: number;
  defile: boolean;
}

export function tailleDesVignettes(m: MesuresDesVignettes, pourcentage: number, norme: NormeDesVignettes): TailleDesVignettes {
  const ratio = positifFini(m.ratio) ? m.ratio : 1;
  const plancher = positifFini(m.plancher) ? m.plancher : COTE_MINIMAL;
  const sous = typeof m.sousLaVignette === "number" && Number.isFinite(m.sousLaVignette) ? m.sousLaVignette : 0;
  const ecart = m.ecart;
  const plancherEnLargeur = ratio >= 1 ? plancher * ratio : plancher;
  const colonnesMax = norme.colonnesAuPlus
    ? Math.max(
        1,
        Math.floor(m.cotesDeLEcran.largeur >= m.cotesDeLEcran.hauteur ? norme.colonnesAuPlus.paysage : norme.colonnesAuPlus.portrait),
      )
    : Number.POSITIVE_INFINITY;

  if (!(m.nombre > 0))
    return { largeur: Math.floor(plancherEnLargeur), hauteur: Math.floor(plancherEnLargeur / ratio), colonnes: 1, defile: false };

  const echelle = positifFini(pourcentage) ? pourcentage / 100 : 1;

  // The widest tile with which the norm's count fits the zone, within the screen cap.
  const largeurDeReference = (largeurDeZone: number, hauteurDeZone: number) => {
    const norme_ = Math.max(1, norme.nombreDeLaNorme);
    let meilleure = Number.NEGATIVE_INFINITY;
    for (let c = 1; c <= Math.min(norme_, colonnesMax); c++) {
      const r = Math.ceil(norme_ / c);
      const parLaLargeur = (largeurDeZone - (c - 1) * ecart) / c;
      const parLaHauteur = ((hauteurDeZone - (r - 1) * ecart) / r - sous) * ratio;
      meilleure = Math.max(meilleure, Math.min(parLaLargeur, parLaHauteur));
    }
    const plafond = PLAFOND_D_ECRAN * Math.min(m.cotesDeLEcran.largeur, m.cotesDeLEcran.hauteur);
    return Math.min(meilleure, ratio >= 1 ? plafond : plafond * ratio);
  };

  const referenceDonnee = typeof m.hauteurDeReference === "number" && Number.isFinite(m.hauteurDeReference);
  const reference =
    echelle > 1 && referenceDonnee && (m.hauteurDeReference as number) > m.hauteur
      ? Math.max(largeurDeReference(m.largeur, m.hauteur), largeurDeReference(m.largeur, m.hauteurDeReference as number))
      : largeurDeReference(m.largeur, m.hauteur);

  let largeur =
    echelle > 1 && referenceDonnee
      ? Math.min(reference * echelle, m.largeur)
      : Math.min(reference * echelle, m.largeur, Math.max(1, m.hauteur - sous) * ratio);

  const disposer = (l: number): Disposition => {
    const tiennent = Math.floor((m.largeur + ecart) / (l + ecart));
    const c = Math.max(1, Math.min(m.nombre, colonnesMax, tiennent));
    const rangees = Math.ceil(m.nombre / c);
    const hauteurTotale = rangees * (l / ratio + sous) + (rangees - 1) * ecart;
    return { colonnes: Math.ceil(m.nombre / rangees), rangees, defile: hauteurTotale > m.hauteur + 0.5 };
  };

  const bonus = norme.bonus?.[m.nombre];
  if (positifFini(bonus)) {
    const { colonnes, rangees, defile } = disposer(largeur);
    const cellule = (m.largeur - (colonnes - 1) * ecart) / colonnes;
    const limiteEnHauteur = defile ? Number.POSITIVE_INFINITY : ((m.hauteur - (rangees - 1) * ecart) / rangees - sous) * ratio;
    largeur = Math.min(largeur * (1 + bonus), Math.max(largeur, Math.min(cellule, limiteEnHauteur)));
  }

  largeur = Math.max(largeur, plancherEnLargeur);
  const { colonnes, defile } = disposer(largeur);
  return { largeur: Math.floor(largeur), hauteur: Math.floor(largeur / ratio), colonnes, defile };
}

/** The floor of square mask tiles, so that the picture inside keeps a shorter side of 140 px. */
export function plancherDesCadres(ratios: readonly number[], maximum = PLANCHER_MAXIMAL_DES_MASQUES): number {
  const proportions = ratios.filter((r) => Number.isFinite(r) && r > 0).map((r) => Math.min(r, 1 / r));
  if (proportions.length === 0) return COTE_MINIMAL;
  return Math.min(maximum, Math.ceil(COTE_MINIMAL / Math.min(...proportions)));
}

export function colonnesDeLaGrille({
  nombre,
  largeurDUneTuile,
  facteur,
  largeur,
  ecart,
}: {
  nombre: number;
  largeurDUneTuile?: number;
  facteur?: number;
  largeur?: number;
  ecart?: number;
}): number {
  if (nombre < 1) return 1;
  if (positifFini(largeurDUneTuile) && positifFini(largeur)) {
    const f = positifFini(facteur) ? facteur : 1;
    const rangee = nombre * largeurDUneTuile * f + (nombre - 1) * Math.max(0, ecart ?? 0);
    return rangee <= largeur + 0.5 ? nombre : Math.ceil(nombre / 2);
  }
  return nombre <= UNE_RANGEE_SANS_MESURES ? nombre : Math.ceil(nombre / 2);
}

export interface Grille {
  nombre: number;
  tuile: Cotes;
  place: Cotes;
  ecart: number;
  colonnes?: number;
}

function facteurDAjustement(g: Grille): number {
  if (g.nombre < 1 || !positifFini(g.tuile.largeur) || !positifFini(g.tuile.hauteur)) return Number.POSITIVE_INFINITY;
  if (!Number.isFinite(g.place.largeur) || !Number.isFinite(g.place.hauteur)) return Number.POSITIVE_INFINITY;
  if (g.place.largeur <= 0 || g.place.hauteur <= 0) return 0;
  const ecart = Math.max(0, g.ecart);
  const pour = (c: number) => {
    const r = Math.ceil(g.nombre / c);
    return Math.max(
      0,
      Math.min(
        (g.place.largeur - (c - 1) * ecart) / (c * g.tuile.largeur),
        (g.place.hauteur - (r - 1) * ecart) / (r * g.tuile.hauteur),
      ),
    );
  };
  if (typeof g.colonnes === "number" && g.colonnes >= 1) return pour(Math.floor(g.colonnes));
  let meilleur = 0;
  for (let c = 1; c <= g.nombre; c++) meilleur = Math.max(meilleur, pour(c));
  return meilleur;
}

function limiteEnLargeur(g: Grille): number {
  if (
    typeof g.colonnes === "number" &&
    g.colonnes >= 1 &&
    g.nombre >= 1 &&
    positifFini(g.tuile.largeur) &&
    positifFini(g.place.largeur)
  ) {
    const k = Math.min(g.nombre, Math.floor(g.colonnes));
    return Math.max(0, (g.place.largeur - (k - 1) * Math.max(0, g.ecart)) / (k * g.tuile.largeur));
  }
  return Number.POSITIVE_INFINITY;
}

/**
 * The wanted zoom factor, reduced until the grid fits but not below the floor, always within
 * the row's width, and never below the minimal factor that the wanted one allows.
 */
export function facteurQuiTient({
  voulu,
  plancher,
  grille,
  facteurMinimal = 0,
}: {
  voulu: number;
  plancher?: number;
  grille?: Grille | null;
  facteurMinimal?: number;
}): number {
  if (!positifFini(voulu) || !grille) return voulu;
  const sol = positifFini(plancher) ? plancher : 0;
  const ajuste = Math.min(Math.min(voulu, Math.max(sol, facteurDAjustement(grille))), limiteEnLargeur(grille));
  return Math.max(ajuste, Math.min(voulu, facteurMinimal));
}

/** The grid-column of one tile in a grid of 2c tracks, so that a short last row is centred. */
export function placeDansLaGrille(index: number, nombre: number, colonnes: number): string {
  const c = Math.max(1, Math.floor(colonnes));
  const rangee = Math.floor(index / c);
  const place = index - rangee * c;
  const dansLaRangee = Math.min(c, nombre - rangee * c);
  return `${c - dansLaRangee + 1 + 2 * place} / span 2`;
}
