// The preview screen's rules: the photo's address fetched afresh at each visit, and the
// mask's aspect ratio that frames it.

/** The address with "_cb=" and the visit's instant, after "?" or "&" as the address needs. */
export function avecCacheBuster(adresse: string, cacheBuster: number): string {
  return `${adresse}${adresse.includes("?") ? "&" : "?"}_cb=${cacheBuster}`;
}

const MODES_A_CADRE = new Set(["photo_ia", "photo_no_ai", "photo_incrustation"]);

const objet = (v: unknown): Record<string, unknown> | null =>
  typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
const positif = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v) && v > 0;

/**
 * The mask's ratio from GET /session/mask: its frame's width over height for the photo modes,
 * else the first zone's aspect ratio; none without a mask.
 */
export function ratioDuMasque(reponse: unknown): number | null {
  const r = objet(reponse);
  if (!r || r.mask_id === null || r.mask_id === undefined || r.mask_id === "") return null;
  const info = objet(r.mask_info) ?? {};
  const mode = typeof info.mode === "string" ? info.mode : typeof info.capture_mode === "string" ? info.capture_mode : "photo_ia";
  const zone = objet(objet(info.analysis)?.zone1) ?? {};
  const cadre = objet(zone.cadre);
  if (MODES_A_CADRE.has(mode) && cadre && positif(cadre.largeur) && positif(cadre.hauteur)) return cadre.largeur / cadre.hauteur;
  return positif(zone.aspect_ratio) ? zone.aspect_ratio : null;
}
