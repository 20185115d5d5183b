// The engine's effect list and zones, read into the renderer's own forms. An effect is either
// taken whole or dropped: half an effect would show the guest a preview the engine will not
// deliver.

export const TYPES_D_ETAPE = [
  "lut",
  "beaute",
  "eclairage",
  "halo",
  "lueur",
  "bokeh",
  "flou_bords",
  "brulure",
  "vignettage",
  "grain",
] as const;

export type TypeDEtape = (typeof TYPES_D_ETAPE)[number];

export type Parametres = Record<string, number | number[]>;

export type Etape =
  | { type: "lut"; lut: string; lut_url?: string }
  | { type: Exclude<TypeDEtape, "lut">; params: Parametres };

export interface Effet {
  id: string;
  etapes: Etape[];
}

/** A zone as the renderer takes it, in source pixels. */
export interface Zone {
  cx: number;
  cy: number;
  largeur: number;
  hauteur: number;
  angle?: number;
  empilement?: number;
}

export const ID_ORIGINAL = "original";
export const GRAINE_PAR_DEFAUT = 7;

const estObjet = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const estFini = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

function lireLesParametres(brut: unknown): Parametres | null {
  if (brut === undefined) return {};
  if (!estObjet(brut)) return null;
  const parametres: Parametres = {};
  for (const [nom, valeur] of Object.entries(brut)) {
    if (estFini(valeur)) parametres[nom] = valeur;
    else if (Array.isArray(valeur) && valeur.every(estFini)) parametres[nom] = [...valeur];
    else return null;
  }
  return parametres;
}

function lireLEtape(brut: unknown): Etape | null {
  if (!estObjet(brut)) return null;
  const type = brut.type;
  if (typeof type !== "string" || !(TYPES_D_ETAPE as readonly string[]).includes(type)) return null;
  if (type === "lut") {
    if (typeof brut.lut !== "string" || brut.lut === "") return null;
    const etape: Etape = { type: "lut", lut: brut.lut };
    if (typeof brut.lut_url === "string" && brut.lut_url !== "") etape.lut_url = brut.lut_url;
    return etape;
  }
  const params = lireLesParametres(brut.params);
  if (!params) return null;
  return { type: type as Exclude<TypeDEtape, "lut">, params };
}

/** The valid effects of the engine's list, in order, without "original" nor repeated ids. */
export function lireLesEffets(brut: unknown): Effet[] {
  if (!Array.isArray(brut)) return [];
  const effets: Effet[] = [];
  const vus = new Set<string>();
  for (const element of brut) {
    if (!estObjet(element)) continue;
    const { id, etapes } = element;
    if (typeof id !== "string" || id === ID_ORIGINAL || vus.has(id)) continue;
    if (!Array.isArray(etapes) || etapes.length === 0) continue;
    const lues = etapes.map(lireLEtape);
    if (lues.some((e) => e === null)) continue;
    vus.add(id);
    effets.push({ id, etapes: lues as Etape[] });
  }
  return effets;
}

/** The engine's zone records ({cadre, angle, empilement}) at the image's scale. */
export function zonesDuMoteur(brut: unknown, echelle = 1): Zone[] {
  if (!Array.isArray(brut)) return [];
  const zones: Zone[] = [];
  for (const element of brut) {
    if (!estObjet(element) || !estObjet(element.cadre)) continue;
    const { cx, cy, largeur, hauteur } = element.cadre;
    if (!estFini(cx) || !estFini(cy) || !estFini(largeur) || !estFini(hauteur)) continue;
    zones.push({
      cx: cx * echelle,
      cy: cy * echelle,
      largeur: largeur * echelle,
      hauteur: hauteur * echelle,
      angle: estFini(element.angle) ? element.angle : 0,
      empilement: estFini(element.empilement) ? element.empilement : 0,
    });
  }
  return zones;
}

/** A number parameter, its default when absent or not a number. */
export function nombre(params: Parametres, nom: string, defaut: number): number {
  const v = params[nom];
  return typeof v === "number" ? v : defaut;
}

/** A colour parameter: exactly three numbers, else the default. */
export function couleur(params: Parametres, nom: string, defaut: [number, number, number]): [number, number, number] {
  const v = params[nom];
  return Array.isArray(v) && v.length === 3 ? [v[0]!, v[1]!, v[2]!] : defaut;
}

/** The zone covering the whole picture, used when the engine gives none. */
export const zoneEntiere = (largeur: number, hauteur: number): Zone => ({
  cx: largeur / 2,
  cy: hauteur / 2,
  largeur,
  hauteur,
  angle: 0,
  empilement: 0,
});

/** The zones as the shaders take them: highest stacking first, ties in list order, at most 8. */
export function zonesTriees(zones: Zone[]): { zone: Zone; indice: number }[] {
  return zones
    .map((zone, indice) => ({ zone, indice }))
    .sort((a, b) => (b.zone.empilement ?? 0) - (a.zone.empilement ?? 0) || a.indice - b.indice)
    .slice(0, 8);
}

export const OCTETS_D_UNE_LUT = 33 * 33 * 33 * 3;
