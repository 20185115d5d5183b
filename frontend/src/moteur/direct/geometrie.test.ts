import { describe, expect, it } from "vitest";

import {
  RECADRAGE_COMPLET,
  dessinerLImage,
  lireLOrientation,
  recadrageValide,
  tailleTournee,
  type ContexteDeDessin,
  type Orientation,
  type Recadrage,
} from "./geometrie";

describe("recadrage et orientation lus", () => {
  it.each([
    ["l'image entière", RECADRAGE_COMPLET, true],
    ["x + l = 1,1 : refusé", { x: 0.5, y: 0, l: 0.6, h: 1 }, false],
    ["x + l = 1,0000005 : accepté (arrondi)", { x: 0.5, y: 0, l: 0.5000005, h: 1 }, true],
    ["y + h au-delà de la tolérance", { x: 0, y: 0.5, l: 1, h: 0.50001 }, false],
    ["largeur nulle", { x: 0, y: 0, l: 0, h: 1 }, false],
    ["hauteur au-delà de 1", { x: 0, y: 0, l: 1, h: 1.5 }, false],
    ["x négatif", { x: -0.1, y: 0, l: 0.5, h: 1 }, false],
    ["NaN", { x: Number.NaN, y: 0, l: 0.5, h: 1 }, false],
    ["infini", { x: 0, y: 0, l: Number.POSITIVE_INFINITY, h: 1 }, false],
    ["texte", { x: "0", y: 0, l: 0.5, h: 1 }, false],
    ["clé manquante", { x: 0, y: 0, l: 0.5 }, false],
  ])("%s", (_nom, recadrage, valide) => {
    expect(recadrageValide(recadrage)).toBe(valide);
  });

  it.each([
    [undefined, 0],
    [0, 0],
    [90, 90],
    [180, 180],
    [270, 270],
    [45, null],
    [360, null],
    ["90", null],
    [null, null],
  ])("orientation %j → %j", (valeur, lue) => {
    expect(lireLOrientation(valeur)).toBe(lue);
  });

  it("un quart de tour échange largeur et hauteur", () => {
    expect(tailleTournee({ largeur: 1920, hauteur: 1080 }, 90)).toEqual({ largeur: 1080, hauteur: 1920 });
    expect(tailleTournee({ largeur: 1920, hauteur: 1080 }, 270)).toEqual({ largeur: 1080, hauteur: 1920 });
    expect(tailleTournee({ largeur: 1920, hauteur: 1080 }, 180)).toEqual({ largeur: 1920, hauteur: 1080 });
  });
});

// A context that follows its transform as a matrix [a, b, c, d, e, f] and keeps the draw.
class ContexteQuiSuit implements ContexteDeDessin {
  m = [1, 0, 0, 1, 0, 0];
  pile: number[][] = [];
  trace: { m: number[]; args: number[] } | null = null;
  save() {
    this.pile.push([...this.m]);
  }
  restore() {
    this.m = this.pile.pop() ?? [1, 0, 0, 1, 0, 0];
  }
  setTransform(...valeurs: unknown[]) {
    this.m = valeurs as number[];
  }
  private multiplier([a2, b2, c2, d2, e2, f2]: number[]) {
    const [a, b, c, d, e, f] = this.m as [number, number, number, number, number, number];
    this.m = [a * a2! + c * b2!, b * a2! + d * b2!, a * c2! + c * d2!, b * c2! + d * d2!, a * e2! + c * f2! + e, b * e2! + d * f2! + f];
  }
  translate(x: number, y: number) {
    this.multiplier([1, 0, 0, 1, x, y]);
  }
  scale(x: number, y: number) {
    this.multiplier([x, 0, 0, y, 0, 0]);
  }
  rotate(angle: number) {
    const c = Math.cos(angle);
    const s = Math.sin(angle);
    this.multiplier([c, s, -s, c, 0, 0]);
  }
  drawImage(...args: unknown[]) {
    this.trace = { m: [...this.m], args: args.slice(1) as number[] };
  }
  // Where a point of the picture as it arrived lands on the canvas.
  ou(px: number, py: number): [number, number] {
    const { m, args } = this.trace!;
    const [sx, sy, sw, sh, dx, dy, dw, dh] = args as [number, number, number, number, number, number, number, number];
    const u = dx + ((px - sx) / sw) * dw;
    const v = dy + ((py - sy) / sh) * dh;
    const [a, b, c, d, e, f] = m as [number, number, number, number, number, number];
    // + 0: no -0 from the rounding.
    return [Math.round(a * u + c * v + e) + 0, Math.round(b * u + d * v + f) + 0];
  }
}

// The point of the picture as it arrived that a point of the turned picture comes from
// (a quarter turn clockwise for 90).
function depuisLaTournee(orientation: Orientation, W: number, H: number, tx: number, ty: number): [number, number] {
  switch (orientation) {
    case 0:
      return [tx, ty];
    case 90:
      return [ty, H - tx];
    case 180:
      return [W - tx, H - ty];
    case 270:
      return [W - ty, tx];
  }
}

describe("dessin d'une image", () => {
  const W = 1920;
  const H = 1080;
  const cas: [Orientation, Recadrage][] = [];
  for (const orientation of [0, 90, 180, 270] as Orientation[])
    for (const recadrage of [RECADRAGE_COMPLET, { x: 0.25, y: 0.1, l: 0.5, h: 0.6 }]) cas.push([orientation, recadrage]);

  it.each(cas)("orientation %d, recadrage %j : les coins du recadrage vont aux coins de la toile", (orientation, r) => {
    const toile = tailleTournee({ largeur: W, hauteur: H }, orientation);
    const { largeur: CW, hauteur: CH } = toile;
    const ctx = new ContexteQuiSuit();
    dessinerLImage(ctx, { source: {} as CanvasImageSource, image: { largeur: W, hauteur: H }, toile, recadrage: r, orientation });
    expect(ctx.pile).toHaveLength(0);
    const tournee = tailleTournee({ largeur: W, hauteur: H }, orientation);
    const coin = (fx: number, fy: number) =>
      ctx.ou(...depuisLaTournee(orientation, W, H, (r.x + fx * r.l) * tournee.largeur, (r.y + fy * r.h) * tournee.hauteur));
    expect(coin(0, 0)).toEqual([0, 0]);
    expect(coin(1, 0)).toEqual([CW, 0]);
    expect(coin(1, 1)).toEqual([CW, CH]);
    expect(coin(0, 1)).toEqual([0, CH]);
  });
});
