// The event's size settings as percentages: a named size, or a number rounded to a multiple
// of 5 between 50 and 200.

const TAILLES_NOMMEES = {
  logo_size: { compact: 80, standard: 100, grand: 130 },
  text_size: { compact: 90, standard: 100, grand: 120 },
  button_size: { compact: 85, standard: 100, grand: 115 },
  tile_size: { compact: 75, standard: 100, grand: 125 },
  mask_tile_size: { compact: 75, standard: 100, grand: 125 },
  theme_tile_size: { compact: 75, standard: 100, grand: 125 },
} as const;

export type CleDEchelle = keyof typeof TAILLES_NOMMEES;

function pourcentage(nombre: number): number {
  return Math.min(200, Math.max(50, Math.round(nombre / 5) * 5));
}

export function echelle(cle: CleDEchelle, valeur: unknown): number {
  if (typeof valeur === "number") return Number.isFinite(valeur) ? pourcentage(valeur) : 100;
  if (typeof valeur !== "string" || valeur.trim() === "") return 100;
  const nommees: Readonly<Record<string, number>> = TAILLES_NOMMEES[cle];
  const nommee = nommees[valeur];
  if (nommee !== undefined) return nommee;
  const nombre = Number(valeur);
  return Number.isFinite(nombre) ? pourcentage(nombre) : 100;
}

/** Theme tiles: a theme without its own size takes the one its caller gives. */
export function echelleDesTuilesDeTheme(propre: unknown, repli: unknown): number {
  const vide = propre === undefined || propre === null || (typeof propre === "string" && propre.trim() === "");
  return echelle("theme_tile_size", vide ? repli : propre);
}
