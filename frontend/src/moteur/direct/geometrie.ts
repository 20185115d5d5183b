// How the camera picture is turned and cropped before it reaches the screen. The engine
// gives the crop as fractions of the turned picture; the canvas draws from the picture as
// it arrives, so the crop is mapped back into the picture's own coordinates.

export type Orientation = 0 | 90 | 180 | 270;

/** A crop as fractions of the turned picture: left, top, width, height. */
export interface Recadrage {
  x: number;
  y: number;
  l: number;
  h: number;
}

export interface Taille {
  largeur: number;
  hauteur: number;
}

export const RECADRAGE_COMPLET: Recadrage = Object.freeze({ x: 0, y: 0, l: 1, h: 1 });

// Sums of fractions sent by the engine may overshoot 1 by a rounding error.
const TOLERANCE_DU_RECADRAGE = 0.000001;

/** 0, 90, 180 or 270; a missing value reads as 0; anything else is unreadable (null). */
export function lireLOrientation(valeur: unknown): Orientation | null {
  if (valeur === undefined) return 0;
  return valeur === 0 || valeur === 90 || valeur === 180 || valeur === 270 ? valeur : null;
}

export function estUnQuartDeTour(orientation: Orientation): boolean {
  return orientation === 90 || orientation === 270;
}

export function tailleTournee(taille: Taille, orientation: Orientation): Taille {
  return estUnQuartDeTour(orientation) ? { largeur: taille.hauteur, hauteur: taille.largeur } : taille;
}

const fini = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

export function recadrageValide(r: { x?: unknown; y?: unknown; l?: unknown; h?: unknown }): r is Recadrage {
  const { x, y, l, h } = r;
  if (!fini(x) || !fini(y) || !fini(l) || !fini(h)) return false;
  return (
    x >= 0 &&
    y >= 0 &&
    l > 0 &&
    l <= 1 &&
    h > 0 &&
    h <= 1 &&
    x + l <= 1 + TOLERANCE_DU_RECADRAGE &&
    y + h <= 1 + TOLERANCE_DU_RECADRAGE
  );
}

/** A rectangle in pixels: left, top, width, height. */
export interface Rectangle {
  x: number;
  y: number;
  l: number;
  h: number;
}

/** The crop of the turned picture, as a rectangle of the picture as it arrived (W × H). */
export function rectangleSource(image: Taille, recadrage: Recadrage, orientation: Orientation): Rectangle {
  const { largeur: W, hauteur: H } = image;
  const tournee = tailleTournee(image, orientation);
  const x = recadrage.x * tournee.largeur;
  const y = recadrage.y * tournee.hauteur;
  const l = recadrage.l * tournee.largeur;
  const h = recadrage.h * tournee.hauteur;
  switch (orientation) {
    case 0:
      return { x, y, l, h };
    case 90:
      return { x: y, y: H - x - l, l: h, h: l };
    case 180:
      return { x: W - x - l, y: H - y - h, l, h };
    case 270:
      return { x: W - y - h, y: x, l: h, h: l };
  }
}

/** The part of a 2D context that drawing a frame uses. */
export type ContexteDeDessin = Pick<
  CanvasRenderingContext2D,
  "save" | "restore" | "setTransform" | "translate" | "rotate" | "drawImage"
>;

export interface Dessin {
  source: CanvasImageSource;
  image: Taille;
  toile: Taille;
  recadrage: Recadrage;
  orientation: Orientation;
}

/**
 * Draws the cropped and turned frame over the whole canvas. Nothing is cleared first: a JPEG
 * frame is opaque and covers every pixel, and clearing 1280x720 pixels on the page's main
 * thread for each frame cost the live view frames on a slow PC. The mirror is the canvas
 * element's (a CSS transform the compositor applies when it scales the canvas anyway), so
 * that an upright frame is drawn as a plain copy.
 */
export function dessinerLImage(ctx: ContexteDeDessin, d: Dessin): void {
  const { largeur: CW, hauteur: CH } = d.toile;
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  const s = rectangleSource(d.image, d.recadrage, d.orientation);
  switch (d.orientation) {
    case 90:
      ctx.translate(CW, 0);
      ctx.rotate(Math.PI / 2);
      break;
    case 180:
      ctx.translate(CW, CH);
      ctx.rotate(Math.PI);
      break;
    case 270:
      ctx.translate(0, CH);
      ctx.rotate(-Math.PI / 2);
      break;
  }
  const cible = tailleTournee(d.toile, d.orientation);
  ctx.drawImage(d.source, s.x, s.y, s.l, s.h, 0, 0, cible.largeur, cible.hauteur);
  ctx.restore();
}
