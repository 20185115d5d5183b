// The event's photo masks as the page reads them: a print layout with zones where the
// guest's photos go. Every field is read with a fall-back, so that a mask the engine
// describes badly is still offered, drawn without its zones at worst. The preview and
// effects screens read the same record.
import { estUnObjet } from "../../moteur/configuration/configurationActive";

export interface ZoneDuMasque {
  x: number;
  y: number;
  largeur: number;
  hauteur: number;
  /** Its index in the record's `zones`. */
  index: number;
  /** The example photo's rank given for it, when the record gives ranks. */
  rang?: number;
}

export interface ZonesDuMasque {
  largeur: number;
  hauteur: number;
  zones: ZoneDuMasque[];
}

const nombreFini = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

function bornesUtilisables(bounds: unknown): [number, number, number, number] | null {
  if (!Array.isArray(bounds) || bounds.length !== 4 || !bounds.every(nombreFini)) return null;
  const [x1, y1, x2, y2] = bounds as [number, number, number, number];
  return x2 > x1 && y2 > y1 ? [x1, y1, x2, y2] : null;
}

/** The mask's pixel size and its usable zones; nothing without a numeric size. */
export function zonesDuMasque(masque: unknown): ZonesDuMasque | null {
  const analyse = estUnObjet(masque) && estUnObjet(masque.analysis) ? masque.analysis : null;
  if (!analyse || !nombreFini(analyse.mask_width) || !nombreFini(analyse.mask_height)) return null;
  const brutes = Array.isArray(analyse.zones) ? analyse.zones : [];
  const rangs = estUnObjet(masque) ? masque.rangs_des_photos_exemple : undefined;
  const rangsUtilisables =
    Array.isArray(rangs) && rangs.length === brutes.length && rangs.every((r) => Number.isInteger(r) && (r as number) >= 0)
      ? (rangs as number[])
      : null;
  const zones: ZoneDuMasque[] = [];
  brutes.forEach((zone: unknown, index) => {
    const bornes = bornesUtilisables(estUnObjet(zone) ? zone.bounds : undefined);
    if (!bornes) return;
    const [x1, y1, x2, y2] = bornes;
    const lue: ZoneDuMasque = { x: x1, y: y1, largeur: x2 - x1, hauteur: y2 - y1, index };
    if (rangsUtilisables) lue.rang = rangsUtilisables[index];
    zones.push(lue);
  });
  if (zones.length === 0 && estUnObjet(analyse.zone1)) {
    const bornes = bornesUtilisables(analyse.zone1.bounds);
    if (bornes) {
      const [x1, y1, x2, y2] = bornes;
      zones.push({ x: x1, y: y1, largeur: x2 - x1, hauteur: y2 - y1, index: 0 });
    }
  }
  return { largeur: analyse.mask_width, hauteur: analyse.mask_height, zones };
}

/** `mode`, else `capture_mode`, else "photo_ia". */
export function modeDuMasque(masque: unknown): string {
  if (!estUnObjet(masque)) return "photo_ia";
  if (typeof masque.mode === "string" && masque.mode !== "") return masque.mode;
  if (typeof masque.capture_mode === "string" && masque.capture_mode !== "") return masque.capture_mode;
  return "photo_ia";
}

const MODES_PHOTO: ReadonlySet<string> = new Set(["photo_ia", "photo_no_ai", "photo_incrustation"]);
const positif = (v: unknown): v is number => nombreFini(v) && v > 0;

/** The first zone's width / height, for the preview's crop; none when the record cannot tell. */
export function ratioDeLaPremiereZone(masque: unknown): number | null {
  if (!estUnObjet(masque) || !estUnObjet(masque.analysis) || !estUnObjet(masque.analysis.zone1)) return null;
  const zone1 = masque.analysis.zone1;
  if (MODES_PHOTO.has(modeDuMasque(masque)) && estUnObjet(zone1.cadre) && positif(zone1.cadre.largeur) && positif(zone1.cadre.hauteur))
    return zone1.cadre.largeur / zone1.cadre.hauteur;
  return positif(zone1.aspect_ratio) ? zone1.aspect_ratio : null;
}

/** The configuration's example photos: their non-empty paths when in "exemple" mode, else none. */
export function photosExemple(photos: unknown): string[] {
  if (!estUnObjet(photos) || photos.mode !== "exemple" || !Array.isArray(photos.photos)) return [];
  return photos.photos.filter((p): p is string => typeof p === "string" && p !== "");
}

/** The example drawn in the zone at position k of the kept zones. */
export function photoDeLaZone<T>(zone: ZoneDuMasque, k: number, photos: readonly T[]): T | undefined {
  if (photos.length === 0) return undefined;
  return photos[(zone.rang ?? k) % photos.length];
}

export function evenementDuMasque(masque: unknown, evenementDeLaConfiguration: string): string {
  return estUnObjet(masque) && typeof masque.event_id === "string" && masque.event_id !== ""
    ? masque.event_id
    : evenementDeLaConfiguration;
}

const MODES_VIDEO: ReadonlySet<string> = new Set(["video", "video_hd"]);

/** The masks offered to a journey's mode; the two video modes share theirs. */
export function masquesDuMode<T>(masques: readonly T[], mode: string | null | undefined): T[] {
  const voulu = mode || "photo_ia";
  return masques.filter((m) => {
    const sien = modeDuMasque(m);
    return sien === voulu || (MODES_VIDEO.has(voulu) && MODES_VIDEO.has(sien));
  });
}

/** "cadre-mariage.png" → "cadre-mariage". */
export function nomSansExtension(nom: string): string {
  const point = nom.lastIndexOf(".");
  return point > 0 ? nom.slice(0, point) : nom;
}

/**
 * Masks cut into rows of the column count; a lone mask on a last row is avoided by spreading
 * them over the same number of rows, the first rows one longer.
 */
export function rangeesDesCadres<T>(masques: readonly T[], colonnes: number): T[][] {
  const c = Math.max(1, Math.floor(colonnes));
  const rangees = Math.ceil(masques.length / c);
  if (rangees > 1 && masques.length % c === 1) return rangeesEquilibrees(masques, rangees);
  const coupees: T[][] = [];
  for (let i = 0; i < masques.length; i += c) coupees.push(masques.slice(i, i + c));
  return coupees;
}

/** Items spread over a number of rows as evenly as possible, the first rows one longer. */
export function rangeesEquilibrees<T>(elements: readonly T[], rangees: number): T[][] {
  const r = Math.max(1, Math.min(Math.floor(rangees), elements.length));
  const base = Math.floor(elements.length / r);
  const reste = elements.length % r;
  const resultat: T[][] = [];
  let debut = 0;
  for (let i = 0; i < r && debut < elements.length; i++) {
    const taille = base + (i < reste ? 1 : 0);
    resultat.push(elements.slice(debut, debut + taille));
    debut += taille;
  }
  return resultat;
}
