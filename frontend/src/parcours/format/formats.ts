// The format tiles: which formats, their labels and ratios, and each tile's size.

export interface EntreeDeFormat {
  id: string;
  libelle: string;
  /** Width / height; null when the ratio text is unreadable (drawn square, no ratio text). */
  ratio: number | null;
  texteDuRatio: string | null;
}

export const FORMATS_PAR_DEFAUT = ["landscape", "portrait", "square"] as const;

/** "4:5" → 0.8; anything else null. */
export function lireLeRatio(texte: unknown): number | null {
  if (typeof texte !== "string") return null;
  const lu = /^\s*(\d+)\s*:\s*(\d+)\s*$/.exec(texte);
  if (!lu) return null;
  const largeur = Number(lu[1]);
  const hauteur = Number(lu[2]);
  return largeur > 0 && hauteur > 0 ? largeur / hauteur : null;
}

export function formatsProposes(options: Readonly<Record<string, unknown>>, textes: Readonly<Record<string, string>>): EntreeDeFormat[] {
  const actives = Array.isArray(options.enabled_formats)
    ? options.enabled_formats.filter((f): f is string => typeof f === "string" && f !== "")
    : [...FORMATS_PAR_DEFAUT];
  const ratios = typeof options.format_ratios === "object" && options.format_ratios !== null ? (options.format_ratios as Record<string, unknown>) : {};
  return actives.map((id) => {
    const ratio = lireLeRatio(ratios[id]);
    const libelle = textes[`format_${id}`];
    return {
      id,
      libelle: typeof libelle === "string" && libelle.trim() !== "" ? libelle : id,
      ratio,
      texteDuRatio: ratio !== null ? String(ratios[id]).trim() : null,
    };
  });
}

/** The tile side from the window width. */
export function coteDesTuiles(largeurDeLaFenetre: number): number {
  return Math.max(150, Math.min(400, largeurDeLaFenetre * 0.22));
}

/** Landscape or square: m wide; portrait: m high. */
export function tailleDeLaTuile(cote: number, ratio: number | null): { largeur: number; hauteur: number } {
  const r = ratio ?? 1;
  return r >= 1 ? { largeur: cote, hauteur: cote / r } : { largeur: cote * r, hauteur: cote };
}
