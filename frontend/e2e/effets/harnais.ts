// A page for the end-to-end runs of the effects renderer: it renders cases handed over by the
// test on a WebGL2 canvas, computes the same case with the CPU formulas and returns both, so
// that the run compares pixels. `?sansFlottant` hides the half-float extension, so that the
// renderer takes its 8-bit path. The page counts the GPU objects created and deleted.
import { creerLeMoteurDesEffets, type MoteurDesEffets } from "../../src/commerce-et-effets/effets/moteurDesEffets.ts";
import { lireLesEffets, type Zone } from "../../src/commerce-et-effets/effets/lectureDesEffets.ts";
import { depuisOctets, rendreSurLeProcesseur } from "./reference.ts";

const sansFlottant = new URLSearchParams(location.search).has("sansFlottant");
const proto = WebGL2RenderingContext.prototype as unknown as Record<string, (...a: unknown[]) => unknown>;
const extensionDAbord = proto.getExtension!;
proto.getExtension = function (this: WebGL2RenderingContext, nom: unknown) {
  if (sansFlottant && nom === "EXT_color_buffer_float") return null;
  return extensionDAbord.call(this, nom);
};

// Live GPU objects, by kind: created minus deleted.
const vivants: Record<string, number> = {};
for (const genre of ["Texture", "Framebuffer", "Program", "Shader", "VertexArray"] as const) {
  const creer = proto[`create${genre}`]!;
  const supprimer = proto[`delete${genre}`]!;
  proto[`create${genre}`] = function (this: WebGL2RenderingContext, ...a: unknown[]) {
    vivants[genre] = (vivants[genre] ?? 0) + 1;
    return creer.apply(this, a);
  };
  proto[`delete${genre}`] = function (this: WebGL2RenderingContext, o: unknown) {
    if (o) vivants[genre] = (vivants[genre] ?? 0) - 1;
    return supprimer.call(this, o);
  };
}

const avertissements: string[] = [];
const warnDAbord = console.warn.bind(console);
console.warn = (...a: unknown[]) => {
  avertissements.push(a.map(String).join(" "));
  warnDAbord(...a);
};

/** A test picture: gradients, a pattern and a few flat patches, opaque. */
function mire(l: number, h: number, genre: string): Uint8ClampedArray<ArrayBuffer> {
  const d = new Uint8ClampedArray(l * h * 4);
  for (let y = 0; y < h; y++)
    for (let x = 0; x < l; x++) {
      const i = (y * l + x) * 4;
      if (genre === "peau") {
        // Skin-like tones with some texture, and a blue patch that is not skin.
        const bruit = ((x * 37 + y * 91) % 23) - 11;
        const bleu = x > l * 0.7 && y < h * 0.3;
        d[i] = bleu ? 40 : 205 + bruit;
        d[i + 1] = bleu ? 80 : 150 + bruit;
        d[i + 2] = bleu ? 200 : 120 + (bruit >> 1);
      } else if (genre === "carte") {
        const v = Math.round((x / Math.max(1, l - 1)) * 255);
        d[i] = v;
        d[i + 1] = 0;
        d[i + 2] = 0;
      } else {
        d[i] = Math.round((x / Math.max(1, l - 1)) * 255);
        d[i + 1] = Math.round((y / Math.max(1, h - 1)) * 255);
        d[i + 2] = (x * 13 + y * 7) % 256;
        if ((x >> 2) % 5 === 0 && (y >> 2) % 3 === 0) d[i] = d[i + 1] = d[i + 2] = 250;
      }
      d[i + 3] = 255;
    }
  return d;
}

/** A colour table: a warm tone curve, not the identity. */
function tableChaude(): Uint8Array {
  const t = new Uint8Array(33 * 33 * 33 * 3);
  for (let b = 0; b < 33; b++)
    for (let g = 0; g < 33; g++)
      for (let r = 0; r < 33; r++) {
        const i = (b * 33 * 33 + g * 33 + r) * 3;
        const v = (r * 0.5 + g * 0.4 + b * 0.1) / 32;
        t[i] = Math.round(Math.min(1, v * 1.1 + 0.05) * 255);
        t[i + 1] = Math.round(v ** 1.2 * 235);
        t[i + 2] = Math.round((b / 32) ** 2 * 180);
      }
  return t;
}

interface Cas {
  largeur: number;
  hauteur: number;
  mire?: string;
  effet: unknown;
  zones?: Zone[];
  carte?: { largeur: number; hauteur: number };
  calques?: ({ largeur: number; hauteur: number } | null)[];
  graine?: number;
  lut?: boolean;
  reference?: boolean;
}

const imageDe = (l: number, h: number, genre: string) => new ImageData(mire(l, h, genre), l, h);

function lirePixels(gl: WebGL2RenderingContext, l: number, h: number): Uint8ClampedArray {
  const brut = new Uint8Array(l * h * 4);
  gl.readPixels(0, 0, l, h, gl.RGBA, gl.UNSIGNED_BYTE, brut);
  const haut = new Uint8ClampedArray(l * h * 4);
  for (let y = 0; y < h; y++) haut.set(brut.subarray((h - 1 - y) * l * 4, (h - y) * l * 4), y * l * 4);
  return haut;
}

let moteur: MoteurDesEffets | null = null;
const toile = document.getElementById("toile") as HTMLCanvasElement;

function leMoteur(): MoteurDesEffets {
  moteur ??= creerLeMoteurDesEffets(toile);
  if (!moteur) throw new Error("pas de WebGL2");
  return moteur;
}

const w = window as unknown as Record<string, unknown>;

/** Renders the case on the GPU and on the CPU; returns both pictures and the source. */
w.__rendre = (cas: Cas) => {
  const m = leMoteur();
  const effet = lireLesEffets([cas.effet])[0] ?? null;
  const source = imageDe(cas.largeur, cas.hauteur, cas.mire ?? "mire");
  const carte = cas.carte ? imageDe(cas.carte.largeur, cas.carte.hauteur, "carte") : null;
  const calques = (cas.calques ?? []).map((c) => (c ? imageDe(c.largeur, c.hauteur, "mire") : null));
  const luts = new Map<string, Uint8Array>();
  if (cas.lut) {
    luts.set("chaude", tableChaude());
    m.chargerLut("chaude", tableChaude());
  }
  m.rendre(source, effet, { carte, zones: cas.zones ?? null }, calques, { graine: cas.graine });
  const gpu = lirePixels(m.gl, cas.largeur, cas.hauteur);
  const cpu =
    cas.reference === false
      ? null
      : rendreSurLeProcesseur({
          source: depuisOctets(cas.largeur, cas.hauteur, source.data),
          effet,
          carte: carte ? depuisOctets(carte.width, carte.height, carte.data) : null,
          zones: cas.zones ?? null,
          calques: calques.map((c) => (c ? depuisOctets(c.width, c.height, c.data) : null)),
          graine: cas.graine,
          luts,
          flottant: !sansFlottant,
        });
  return { gpu: Array.from(gpu), cpu: cpu ? Array.from(cpu) : null, source: Array.from(source.data) };
};

w.__chargerUneLut = (nom: string, octets: number) => leMoteur().chargerLut(nom, new Uint8Array(octets));
w.__perdreLeContexte = () => leMoteur().gl.getExtension("WEBGL_lose_context")?.loseContext();
w.__perdu = () => leMoteur().perdu();
w.__detruire = () => {
  moteur?.detruire();
  moteur = null;
};
/** A fresh renderer on a canvas of its own, used and dropped, `n` times. */
w.__vies = (n: number) => {
  for (let i = 0; i < n; i++) {
    const c = document.createElement("canvas");
    const m = creerLeMoteurDesEffets(c);
    if (!m) throw new Error("pas de WebGL2");
    const effet = lireLesEffets([
      { id: "tout", etapes: [{ type: "lueur" }, { type: "beaute" }, { type: "grain" }, { type: "halo" }] },
    ])[0]!;
    m.rendre(imageDe(24, 16, "peau"), effet, { carte: imageDe(8, 8, "carte"), zones: null }, []);
    m.detruire();
    m.gl.getExtension("WEBGL_lose_context")?.loseContext();
  }
  return { ...vivants };
};
w.__vivants = () => ({ ...vivants });
w.__avertissements = avertissements;
w.__flottant = () => !sansFlottant;
w.__pret = true;

// `?apercu`: the preview driver as the effects screen mounts it, against the engine whose
// origin the test gave, with its state published for the run.
if (new URLSearchParams(location.search).has("apercu")) void monterLApercu();

async function monterLApercu() {
  const [{ createElement: h, useEffect, useState }, { createRoot }, { useApercuDesEffets }, { resoudreLUrlDuMoteur }] = await Promise.all([
    import("react"),
    import("react-dom/client"),
    import("../../src/commerce-et-effets/effets/useApercuDesEffets.ts"),
    import("@pelmorane/port-moteur"),
  ]);
  const reponse = await fetch(resoudreLUrlDuMoteur("/api/v1/effets/apercu")!);
  const apercu = (await reponse.json()) as Record<string, unknown>;
  const effets = lireLesEffets(apercu.effets);
  function Apercu() {
    const [canvas, setCanvas] = useState<HTMLCanvasElement | null>(null);
    const [choix, setChoix] = useState("original");
    const [monte, setMonte] = useState(true);
    const etat = useApercuDesEffets({ apercu: monte ? apercu : null, effets, canvas, choix, actif: monte });
    useEffect(() => {
      w.__choisir = setChoix;
      w.__demonter = () => setMonte(false);
    }, []);
    useEffect(() => {
      w.__etatDeLApercu = { mode: etat.mode, vignettes: Object.keys(etat.vignettes), dessinee: etat.grandeVueDessinee };
    }, [etat.mode, etat.vignettes, etat.grandeVueDessinee]);
    return monte ? h("canvas", { ref: setCanvas, "data-testid": "grande-vue" }) : null;
  }
  createRoot(document.getElementById("root")!).render(h(Apercu));
}
