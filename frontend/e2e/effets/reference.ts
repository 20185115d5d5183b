// The effects renderer's formulas computed on the CPU in double precision, pass by pass with
// the same 8-bit storage as the GPU targets, so that the end-to-end runs can compare the
// WebGL2 canvas with what the formulas give.
// Only the parameter reading is shared with the renderer; sizes, taps and zone order are
// computed again here, so that a fault there shows as a difference.
import { couleur, nombre, type Effet, type Zone } from "../../src/commerce-et-effets/effets/lectureDesEffets.ts";

const GRAINE_PAR_DEFAUT = 7;
const zoneEntiere = (l: number, h: number): Zone => ({ cx: l / 2, cy: h / 2, largeur: l, hauteur: h, angle: 0, empilement: 0 });

function zonesTriees(zones: Zone[]) {
  const avecIndice = zones.map((zone, indice) => ({ zone, indice }));
  const triees: typeof avecIndice = [];
  for (const z of avecIndice) {
    // Insertion after every zone stacked as high or higher: ties keep the list order.
    let i = triees.length;
    while (i > 0 && (triees[i - 1]!.zone.empilement ?? 0) < (z.zone.empilement ?? 0)) i--;
    triees.splice(i, 0, z);
  }
  return triees.slice(0, 8);
}

function nombreDeTaps(sigma: number, kind: "flottant" | "octet") {
  let n = Math.round(sigma * (kind === "flottant" ? 4 : 3) * 2 + 1);
  if (n % 2 === 0) n += 1;
  return Math.min(n, 129);
}

function tailleReduite(l: number, h: number) {
  const m = Math.max(l, h);
  if (m <= 640) return { largeur: l, hauteur: h, echelle: 1 };
  const e = 640 / m;
  return { largeur: Math.max(1, Math.round(l * e)), hauteur: Math.max(1, Math.round(h * e)), echelle: e };
}

/** An image as four channels 0..1 per pixel, top row first. */
export interface Img {
  l: number;
  h: number;
  d: Float64Array;
}

export const nouvelle = (l: number, h: number): Img => ({ l, h, d: new Float64Array(l * h * 4) });

export function depuisOctets(l: number, h: number, octets: ArrayLike<number>): Img {
  const img = nouvelle(l, h);
  for (let i = 0; i < img.d.length; i++) img.d[i] = octets[i]! / 255;
  return img;
}

export function versOctets(img: Img): Uint8ClampedArray {
  const sortie = new Uint8ClampedArray(img.d.length);
  for (let i = 0; i < img.d.length; i++) sortie[i] = Math.round(Math.min(1, Math.max(0, img.d[i]!)) * 255);
  return sortie;
}

/** What an RGBA8 target keeps. */
function huitBits(img: Img): Img {
  for (let i = 0; i < img.d.length; i++) img.d[i] = Math.round(Math.min(1, Math.max(0, img.d[i]!)) * 255) / 255;
  return img;
}

const texel = (img: Img, x: number, y: number): number[] => {
  const i = (y * img.l + x) * 4;
  return [img.d[i]!, img.d[i + 1]!, img.d[i + 2]!, img.d[i + 3]!];
};

function ecrire(img: Img, x: number, y: number, c: number[]) {
  const i = (y * img.l + x) * 4;
  img.d[i] = c[0]!;
  img.d[i + 1] = c[1]!;
  img.d[i + 2] = c[2]!;
  img.d[i + 3] = c[3] ?? 1;
}

/** Linear sampling, clamped to edge, at normalised coordinates. */
function echantillon(img: Img, u: number, v: number): number[] {
  const x = u * img.l - 0.5;
  const y = v * img.h - 0.5;
  const x0 = Math.floor(x);
  const y0 = Math.floor(y);
  const fx = x - x0;
  const fy = y - y0;
  const cl = (i: number, n: number) => Math.min(n - 1, Math.max(0, i));
  const a = texel(img, cl(x0, img.l), cl(y0, img.h));
  const b = texel(img, cl(x0 + 1, img.l), cl(y0, img.h));
  const c = texel(img, cl(x0, img.l), cl(y0 + 1, img.h));
  const d = texel(img, cl(x0 + 1, img.l), cl(y0 + 1, img.h));
  return a.map((_, k) => (a[k]! * (1 - fx) + b[k]! * fx) * (1 - fy) + (c[k]! * (1 - fx) + d[k]! * fx) * fy);
}

const lum = (c: number[]) => 0.2126 * c[0]! + 0.7152 * c[1]! + 0.0722 * c[2]!;
const cl01 = (v: number) => Math.min(1, Math.max(0, v));
const ecran = (i: number[], c: number[]) => [0, 1, 2].map((k) => 1 - (1 - i[k]!) * (1 - cl01(c[k]!)));
const normalise = (f: number[], repli: number[]) => (f[3]! > 0.0001 ? [f[0]! / f[3]!, f[1]! / f[3]!, f[2]! / f[3]!] : repli);

interface Emplacement {
  zone: Zone;
  indice: number;
  cos: number;
  sin: number;
}

function dansLaZone(e: Emplacement, px: number, py: number): [number, number] {
  const dx = px - e.zone.cx;
  const dy = py - e.zone.cy;
  return [dx * e.cos + dy * e.sin + e.zone.largeur / 2 - 0.5, -dx * e.sin + dy * e.cos + e.zone.hauteur / 2 - 0.5];
}

function contient(e: Emplacement, px: number, py: number) {
  const [x, y] = dansLaZone(e, px, py);
  return x >= -0.5 && x < e.zone.largeur - 0.5 && y >= -0.5 && y < e.zone.hauteur - 0.5;
}

export interface Entrees {
  source: Img;
  effet: Effet | null;
  carte?: Img | null;
  zones?: Zone[] | null;
  calques?: (Img | null)[];
  graine?: number;
  luts?: Map<string, Uint8Array>;
  /** False when the intermediate float targets fall back to 8 bits. */
  flottant?: boolean;
}

export function hache(x: number): number {
  x >>>= 0;
  x ^= x >>> 16;
  x = Math.imul(x, 0x7feb352d) >>> 0;
  x ^= x >>> 15;
  x = Math.imul(x, 0x846ca68b) >>> 0;
  x ^= x >>> 16;
  return x >>> 0;
}

/** The canvas the renderer should draw, as RGBA bytes top row first. */
export function rendreSurLeProcesseur(e: Entrees): Uint8ClampedArray {
  const { source } = e;
  const L = source.l;
  const H = source.h;
  const zones = e.zones && e.zones.length > 0 ? e.zones : [zoneEntiere(L, H)];
  const emplacements: Emplacement[] = zonesTriees(zones).map(({ zone, indice }) => {
    const a = ((zone.angle ?? 0) * Math.PI) / 180;
    return { zone, indice, cos: Math.cos(a), sin: Math.sin(a) };
  });
  const rang = (px: number, py: number) => emplacements.find((z) => contient(z, px, py)) ?? emplacements.at(-1)!;
  const dansUneZone = (px: number, py: number) => emplacements.some((z) => contient(z, px, py));
  const carte = e.carte ?? null;
  const poidsEn = (x: number, y: number) =>
    carte ? echantillon(carte, (x + 0.5) / L, (y + 0.5) / H)[0]! : dansUneZone(x + 0.5, y + 0.5) ? 1 : 0;
  const reference = zones[0]!;
  const graine = (e.graine ?? GRAINE_PAR_DEFAUT) >>> 0;
  const flottant = e.flottant ?? true;
  const stockageFlottant = (img: Img) => (flottant ? img : huitBits(img));

  let poids: Img | null = null;
  const lesPoids = () => {
    if (!poids) {
      poids = nouvelle(L, H);
      for (let y = 0; y < H; y++) for (let x = 0; x < L; x++) {
        const w = huitBits({ l: 1, h: 1, d: new Float64Array([poidsEn(x, y)]) }).d[0]!;
        ecrire(poids, x, y, [w, w, w, w]);
      }
    }
    return poids;
  };

  const passe = (entree: Img, f: (x: number, y: number, c: number[]) => number[], l = L, h = H) => {
    const sortie = nouvelle(l, h);
    for (let y = 0; y < h; y++) for (let x = 0; x < l; x++) ecrire(sortie, x, y, f(x, y, texel(entree, x, y)));
    return sortie;
  };

  const flouSepare = (entree: Img, sigma: number, kind: "flottant" | "octet"): Img => {
    const n = sigma > 0 ? nombreDeTaps(sigma, kind) : 1;
    const s = sigma > 0 ? sigma : 1;
    const rayon = (n - 1) / 2;
    const w: number[] = [];
    for (let i = 0; i < n; i++) w.push(Math.exp(-((i - rayon) ** 2) / (2 * s * s)));
    const total = w.reduce((a, b) => a + b, 0);
    const miroir = (i: number, m: number) => {
      if (m === 1) return 0;
      for (let k = 0; k < 4; k++) {
        if (i < 0) i = -i;
        else if (i >= m) i = 2 * m - 2 - i;
        else break;
      }
      return Math.min(m - 1, Math.max(0, i));
    };
    const stocker = kind === "flottant" ? stockageFlottant : huitBits;
    const un = (img: Img, sx: number, sy: number) =>
      stocker(
        passe(
          img,
          (x, y) => {
            const somme = [0, 0, 0, 0];
            for (let k = 0; k < n; k++) {
              const t = texel(img, miroir(x + sx * (k - rayon), img.l), miroir(y + sy * (k - rayon), img.h));
              for (let c = 0; c < 4; c++) somme[c]! += (w[k]! / total) * t[c]!;
            }
            return somme;
          },
          img.l,
          img.h,
        ),
      );
    return un(un(entree, 1, 0), 0, 1);
  };

  const flouter = (image: Img, sigma: number, hautesLumieres: boolean): Img => {
    const p = lesPoids();
    const r = tailleReduite(L, H);
    const pasX = L / r.largeur;
    const pasY = H / r.hauteur;
    const reduite = nouvelle(r.largeur, r.hauteur);
    for (let Y = 0; Y < r.hauteur; Y++)
      for (let X = 0; X < r.largeur; X++) {
        const x0 = X * pasX;
        const x1 = x0 + pasX;
        const y0 = Y * pasY;
        const y1 = y0 + pasY;
        const somme = [0, 0, 0];
        let sWp = 0;
        let sW = 0;
        for (let j = 0; j < 16; j++) {
          const yy = Math.floor(y0) + j;
          if (yy >= y1) break;
          const wy = Math.min(yy + 1, y1) - Math.max(yy, y0);
          const iy = Math.min(H - 1, Math.max(0, yy));
          for (let i = 0; i < 16; i++) {
            const xx = Math.floor(x0) + i;
            if (xx >= x1) break;
            const w = (Math.min(xx + 1, x1) - Math.max(xx, x0)) * wy;
            const ix = Math.min(L - 1, Math.max(0, xx));
            const wp = w * texel(p, ix, iy)[0]!;
            const t = texel(image, ix, iy);
            for (let c = 0; c < 3; c++) somme[c]! += wp * t[c]!;
            sWp += wp;
            sW += w;
          }
        }
        let c = sWp > 0 ? somme.map((v) => v / sWp) : [0, 0, 0];
        if (hautesLumieres) {
          const g = cl01((lum(c) - 0.62) / 0.38);
          c = [g, g, g];
        }
        const a = sW > 0 ? sWp / sW : 0;
        ecrire(reduite, X, Y, [c[0]! * a, c[1]! * a, c[2]! * a, a]);
      }
    return flouSepare(stockageFlottant(reduite), sigma * r.echelle, "flottant");
  };

  const lissage = (courant: Img, force: number, eclat: number): Img => {
    const y = Math.max(1, Math.max(reference.largeur, reference.hauteur) / 1000);
    const p = lesPoids();
    const r = Math.min(12, Math.round(4 * y));
    const spatial = -0.5 / (6 * y) ** 2;
    const coul = -0.5 / 40 ** 2;
    const entier = (c: number[]) => c.slice(0, 3).map((v) => Math.floor(v * 255 + 0.5));
    const miroir1 = (i: number, n: number) => Math.min(n - 1, Math.max(0, i < 0 ? -i : i >= n ? 2 * n - 2 - i : i));
    const lisse = huitBits(
      passe(courant, (x, yy, f) => {
        const c0 = entier(f);
        const somme = [0, 0, 0];
        let total = 0;
        for (let j = -r; j <= r; j++)
          for (let i = -r; i <= r; i++) {
            if (i * i + j * j > r * r) continue;
            const nx = miroir1(x + i, L);
            const ny = miroir1(yy + j, H);
            const wp = texel(p, nx, ny)[0]!;
            if (wp <= 0) continue;
            const c = entier(texel(courant, nx, ny));
            const dc = Math.abs(c[0]! - c0[0]!) + Math.abs(c[1]! - c0[1]!) + Math.abs(c[2]! - c0[2]!);
            const w = Math.exp((i * i + j * j) * spatial) * Math.exp(dc * dc * coul) * wp;
            for (let k = 0; k < 3; k++) somme[k]! += w * c[k]!;
            total += w;
          }
        const v = total > 0 ? somme.map((s) => Math.floor(s / total + 0.5)) : c0;
        return [v[0]! / 255, v[1]! / 255, v[2]! / 255, 1];
      }),
    );
    const peau = huitBits(
      passe(courant, (x, yy, f) => {
        const [R, G, B] = entier(f) as [number, number, number];
        const v = Math.max(R, G, B);
        const diff = v - Math.min(R, G, B);
        const sdiv = v === 0 ? 0 : Math.floor(1044480 / v + 0.5);
        const hdiv = diff === 0 ? 0 : Math.floor(737280 / (6 * diff) + 0.5);
        const s = (diff * sdiv + 2048) >> 12;
        let h = v === R ? G - B : v === G ? B - R + 2 * diff : R - G + 4 * diff;
        h = (h * hdiv + 2048) >> 12;
        if (h < 0) h += 180;
        const w = texel(p, x, yy)[0]!;
        const estPeau = h >= 0 && h <= 25 && s >= 20 && s <= 200 && v >= 50;
        return [estPeau ? w : 0, estPeau ? w : 0, estPeau ? w : 0, w];
      }),
    );
    const masque = flouSepare(peau, 3 * y, "octet");
    const lissee = stockageFlottant(
      passe(courant, (x, yy, f) => {
        const m = texel(masque, x, yy);
        const l = texel(lisse, x, yy);
        const k = (m[3]! > 0.001 ? m[0]! / m[3]! : 0) * force;
        return [0, 1, 2].map((c) => f[c]! + (l[c]! - f[c]!) * k).concat(1);
      }),
    );
    const flou = flouter(lissee, reference.largeur / 120, false);
    return huitBits(
      passe(lissee, (x, yy, f) => {
        const b = normalise(echantillon(flou, (x + 0.5) / L, (yy + 0.5) / H), f);
        const o = ecran(f, b.map((v) => v * eclat));
        return o.map((v) => cl01(v) ** 0.93).concat(1);
      }),
    );
  };

  let courant = source;
  for (const etape of e.effet?.etapes ?? []) {
    if (etape.type === "lut") {
      const table = e.luts?.get(etape.lut);
      if (!table) continue;
      courant = huitBits(
        passe(courant, (_x, _y, f) => {
          const c = f.slice(0, 3).map((v) => cl01(v) * 32);
          const i0 = c.map((v) => Math.min(Math.floor(v), 31));
          const t = c.map((v, k) => v - i0[k]!);
          const somme = [0, 0, 0];
          for (let k = 0; k < 8; k++) {
            const d = [k & 1, (k >> 1) & 1, (k >> 2) & 1];
            const w = d.reduce((acc, dk, a) => acc * (dk ? t[a]! : 1 - t[a]!), 1);
            const idx = ((i0[2]! + d[2]!) * 33 * 33 + (i0[1]! + d[1]!) * 33 + (i0[0]! + d[0]!)) * 3;
            for (let a = 0; a < 3; a++) somme[a]! += (table[idx + a]! / 255) * w;
          }
          return [...somme, 1];
        }),
      );
      continue;
    }
    const params = etape.params;
    const ref = courant;
    switch (etape.type) {
      case "vignettage":
      case "eclairage": {
        const force = nombre(params, "force", etape.type === "vignettage" ? 0.35 : 1);
        courant = huitBits(
          passe(ref, (x, y, f) => {
            const z = rang(x + 0.5, y + 0.5);
            const [lx, ly] = dansLaZone(z, x + 0.5, y + 0.5);
            const tx = z.zone.largeur;
            const ty = z.zone.hauteur;
            if (etape.type === "vignettage") {
              const r2 = ((lx - tx / 2) / (tx / 2)) ** 2 + ((ly - ty / 2) / (ty / 2)) ** 2;
              const g = 1 - (force * Math.max(r2 - 0.25, 0)) / 1.75;
              return [f[0]! * g, f[1]! * g, f[2]! * g, 1];
            }
            const r2 = ((lx - tx / 2) / (0.42 * tx)) ** 2 + ((ly - 0.42 * ty) / (0.55 * ty)) ** 2;
            const gain = 1 + force * (0.22 * Math.exp(-r2) - (0.28 * Math.min(1.5, Math.max(0, r2 - 0.6))) / 1.5);
            const k = 0.35 * force;
            return [0, 1, 2]
              .map((c) => {
                const o = cl01(f[c]! * gain);
                return (1 - k) * o + k * (0.5 - 0.5 * Math.cos(Math.PI * o));
              })
              .concat(1);
          }),
        );
        break;
      }
      case "grain": {
        const force = nombre(params, "force", 0.06);
        courant = huitBits(
          passe(ref, (x, y, f) => {
            const h = hache((x + hache((y + hache(graine)) >>> 0)) >>> 0);
            const u1 = ((h >>> 8) + 0.5) / 16777216;
            const u2 = ((hache(h) >>> 8) + 0.5) / 16777216;
            const n = Math.sqrt(-2 * Math.log(u1)) * Math.cos(2 * Math.PI * u2);
            const w = 0.4 + 0.6 * (1 - Math.abs(2 * lum(f) - 1));
            return [f[0]! + n * w * force, f[1]! + n * w * force, f[2]! + n * w * force, 1];
          }),
        );
        break;
      }
      case "bokeh":
      case "brulure":
        for (let i = 0; i < zones.length; i++) {
          const calque = e.calques?.[i];
          if (!calque) continue;
          const avant = courant;
          courant = huitBits(
            passe(avant, (x, y, f) => {
              const z = rang(x + 0.5, y + 0.5);
              if (z.indice !== i) return f;
              const [lx, ly] = dansLaZone(z, x + 0.5, y + 0.5);
              return ecran(f, echantillon(calque, (lx + 0.5) / z.zone.largeur, (ly + 0.5) / z.zone.hauteur)).concat(1);
            }),
          );
        }
        break;
      case "lueur":
      case "halo":
      case "flou_bords": {
        const type = etape.type === "lueur" ? 0 : etape.type === "halo" ? 1 : 2;
        const sigma =
          type === 0
            ? reference.largeur / 60
            : type === 1
              ? reference.largeur / 70
              : Math.max(reference.largeur, reference.hauteur) / 130;
        const flou = flouter(ref, sigma, type === 1);
        const force = nombre(params, "force", type === 0 ? 0.35 : type === 1 ? 0.55 : 1);
        const teinte = couleur(params, "teinte", [1, 0.35, 0.12]);
        const coef = type === 0 ? [force, force, force] : teinte.map((t) => t * force);
        courant = huitBits(
          passe(ref, (x, y, f) => {
            const e2 = echantillon(flou, (x + 0.5) / L, (y + 0.5) / H);
            if (type === 2) {
              const b = normalise(e2, f);
              const z = rang(x + 0.5, y + 0.5);
              const [lx, ly] = dansLaZone(z, x + 0.5, y + 0.5);
              const tx = z.zone.largeur;
              const ty = z.zone.hauteur;
              const r2 = ((lx - tx / 2) / (tx / 2)) ** 2 + ((ly - 0.45 * ty) / (ty / 2)) ** 2;
              const m = cl01((r2 - 0.2) / 0.85) * force;
              return [0, 1, 2].map((c) => f[c]! * (1 - m) + b[c]! * m).concat(1);
            }
            const b = normalise(e2, type === 1 ? [0, 0, 0] : f);
            return ecran(f, b.map((v, c) => v * coef[c]!)).concat(1);
          }),
        );
        break;
      }
      case "beaute":
        courant = lissage(ref, nombre(params, "force", 0.7), nombre(params, "eclat", 0.18));
        break;
    }
  }

  const sortie = nouvelle(L, H);
  for (let y = 0; y < H; y++)
    for (let x = 0; x < L; x++) {
      const a = poidsEn(x, y);
      const s = texel(source, x, y);
      const f = texel(courant, x, y);
      ecrire(sortie, x, y, [0, 1, 2].map((c) => s[c]! * (1 - a) + f[c]! * a).concat(1));
    }
  return versOctets(sortie);
}
