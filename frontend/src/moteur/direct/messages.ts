// The live view's text messages as the page understands them. Anything else the engine may
// send is ignored, so that a newer engine never breaks an older page.
import { lireLOrientation, recadrageValide, type Orientation, type Recadrage } from "./geometrie";

export interface CropOverlay {
  enabled: true;
  crop: { x: number; y: number; width: number; height: number };
  preview: { width: number; height: number };
  aspectRatio: number;
  maskId: string | null;
}

export type MessageDuDirect =
  | { type: "frame"; data: string }
  | { type: "status"; status: string; mode: string | null; code: string | null }
  | { type: "crop_overlay"; overlay: CropOverlay | null; maskId: unknown }
  | { type: "recadrage"; recadrage: Recadrage; orientation: Orientation }
  | { type: "recadrage_illisible" }
  | { type: "error"; message: string }
  | { type: "ignore" }
  | { type: "non_json" };

type Objet = Record<string, unknown>;

const estUnObjet = (v: unknown): v is Objet => typeof v === "object" && v !== null && !Array.isArray(v);
const nombre = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const texte = (v: unknown): string | null => (typeof v === "string" ? v : null);

function lireLeCadre(m: Objet): CropOverlay | null {
  const { crop, preview } = m;
  if (m.enabled !== true || !estUnObjet(crop) || !estUnObjet(preview)) return null;
  const { x, y, width, height } = crop;
  if (!nombre(x) || !nombre(y) || !nombre(width) || !nombre(height)) return null;
  if (!nombre(preview.width) || !nombre(preview.height)) return null;
  const ratio = m.aspect_ratio;
  const masque = m.mask_id;
  return {
    enabled: true,
    crop: { x, y, width, height },
    preview: { width: preview.width, height: preview.height },
    aspectRatio: nombre(ratio) && ratio > 0 ? ratio : 1,
    maskId: typeof masque === "string" ? masque : typeof masque === "number" ? String(masque) : null,
  };
}

/** One text message of the live-view socket. */
export function lireUnMessage(brut: string): MessageDuDirect {
  let m: unknown;
  try {
    m = JSON.parse(brut);
  } catch {
    return { type: "non_json" };
  }
  if (!estUnObjet(m)) return { type: "ignore" };
  switch (m.type) {
    case "frame": {
      const data = texte(m.data);
      return data ? { type: "frame", data } : { type: "ignore" };
    }
    case "status": {
      const status = texte(m.status);
      if (status === null) return { type: "ignore" };
      return { type: "status", status, mode: texte(m.mode), code: texte(m.code) };
    }
    case "crop_overlay":
      return { type: "crop_overlay", overlay: lireLeCadre(m), maskId: m.mask_id };
    case "recadrage": {
      const orientation = lireLOrientation(m.orientation);
      const recadrage = { x: m.x, y: m.y, l: m.l, h: m.h };
      if (orientation === null || !recadrageValide(recadrage)) return { type: "recadrage_illisible" };
      return { type: "recadrage", recadrage: { x: recadrage.x, y: recadrage.y, l: recadrage.l, h: recadrage.h }, orientation };
    }
    case "error":
      return { type: "error", message: texte(m.message) ?? "" };
    default:
      return { type: "ignore" };
  }
}
