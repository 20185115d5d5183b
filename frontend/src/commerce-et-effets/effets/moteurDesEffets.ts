// The in-page GPU pipeline of the photo effects: one renderer per canvas applies an effect
// (an ordered list of steps) to a source image, inside the print layout's zones, with the
// engine's own formulas so that the preview and the delivered picture agree.
import {
  BILATERAL,
  CALQUE,
  ECLAIRAGE,
  ECLAT,
  FINAL,
  FLOU,
  GRAIN,
  LUEUR,
  MELANGE,
  PEAU,
  POIDS,
  REDUCTION,
  SOMMETS,
  TABLE,
  TOUS_LES_PROGRAMMES,
} from "./programmes";
import {
  GRAINE_PAR_DEFAUT,
  OCTETS_D_UNE_LUT,
  couleur,
  nombre,
  zoneEntiere,
  zonesTriees,
  type Effet,
  type Zone,
} from "./lectureDesEffets";

export type ImageSource = TexImageSource & { width: number; height: number };

export interface ZonesDuRendu {
  carte: ImageSource | null;
  zones: Zone[] | null;
}

export interface OptionsDuRendu {
  graine?: number;
}

export interface MoteurDesEffets {
  readonly canvas: HTMLCanvasElement | OffscreenCanvas;
  readonly gl: WebGL2RenderingContext;
  perdu(): boolean;
  detruire(): void;
  chargerLut(nom: string, octets: Uint8Array): void;
  chargerLesLuts(effet: Effet, lire?: (url: string) => Promise<ArrayBuffer | Uint8Array>): Promise<void>;
  rendre(
    source: ImageSource,
    effet: Effet | null,
    zones: ZonesDuRendu,
    calques: (ImageSource | null | undefined)[],
    options?: OptionsDuRendu,
  ): void;
}

interface Cible {
  texture: WebGLTexture;
  framebuffer: WebGLFramebuffer | null;
  largeur: number;
  hauteur: number;
}

// Units: 0 the current image, 1 to 3 a pass's extra inputs, 7 only for uploads.
const UNITE_IMAGE = 0;
const UNITE_ENTREE = 1;
const UNITE_MASQUE = 2;
const UNITE_CARTE = 3;
const UNITE_ENVOI = 7;

const COTE_MAX_DU_FLOU = 640;

type Canvas = HTMLCanvasElement | OffscreenCanvas;

/** A WebGL2 renderer on this canvas, or null when the canvas has none or it cannot be built. */
export function creerLeMoteurDesEffets(canvas: Canvas): MoteurDesEffets | null {
  const gl = canvas.getContext("webgl2", {
    alpha: false,
    antialias: false,
    depth: false,
    stencil: false,
    premultipliedAlpha: false,
    preserveDrawingBuffer: true,
  });
  if (!gl) return null;
  try {
    return new Moteur(canvas, gl);
  } catch (erreur) {
    console.warn("Effets photo : moteur WebGL2 impossible à préparer", erreur);
    return null;
  }
}

/** Tap count of a separable Gaussian: odd, at most 129. */
export function nombreDeTaps(sigma: number, kind: "flottant" | "octet"): number {
  const k = kind === "flottant" ? 4 : 3;
  return Math.min(129, Math.round(sigma * k * 2 + 1) | 1);
}

/** Reduced size of a blur's input: at most 640 on the longer side. */
export function tailleReduite(largeur: number, hauteur: number): { largeur: number; hauteur: number; echelle: number } {
  const cote = Math.max(largeur, hauteur);
  if (cote <= COTE_MAX_DU_FLOU) return { largeur, hauteur, echelle: 1 };
  const echelle = COTE_MAX_DU_FLOU / cote;
  return {
    largeur: Math.max(1, Math.round(largeur * echelle)),
    hauteur: Math.max(1, Math.round(hauteur * echelle)),
    echelle,
  };
}

class Moteur implements MoteurDesEffets {
  private estPerdu = false;
  private estDetruit = false;
  private readonly programmes = new Map<string, WebGLProgram>();
  private readonly emplacements = new Map<WebGLProgram, Map<string, WebGLUniformLocation | null>>();
  private readonly luts = new Map<string, WebGLTexture>();
  private readonly lutsSignalees = new Set<string>();
  private readonly cibles = new Map<string, Cible>();
  private readonly formats = new Map<string, number>();
  private readonly flottant: number;
  private readonly vao: WebGLVertexArrayObject;
  private readonly surPerte: (e: Event) => void;
  private sommets: WebGLShader | null = null;

  // State of the render under way.
  private largeur = 0;
  private hauteur = 0;
  private zonesEnCours: Zone[] = [];
  private carteEnCours = false;
  private poidsPrets = false;
  private pasDEtape = 0;

  constructor(
    readonly canvas: Canvas,
    readonly gl: WebGL2RenderingContext,
  ) {
    this.flottant = gl.getExtension("EXT_color_buffer_float") ? gl.RGBA16F : gl.RGBA8;
    const vao = gl.createVertexArray();
    if (!vao) throw new Error("tableau de sommets impossible");
    this.vao = vao;
    try {
      for (const source of TOUS_LES_PROGRAMMES) this.programme(source);
    } catch (erreur) {
      for (const programme of this.programmes.values()) gl.deleteProgram(programme);
      this.programmes.clear();
      if (this.sommets) gl.deleteShader(this.sommets);
      gl.deleteVertexArray(vao);
      throw erreur;
    }
    this.surPerte = (e: Event) => {
      e.preventDefault();
      this.estPerdu = true;
    };
    canvas.addEventListener("webglcontextlost", this.surPerte);
  }

  perdu(): boolean {
    return this.estDetruit || this.estPerdu || this.gl.isContextLost();
  }

  detruire(): void {
    if (this.estDetruit) return;
    this.estDetruit = true;
    this.canvas.removeEventListener("webglcontextlost", this.surPerte);
    const gl = this.gl;
    for (const cible of this.cibles.values()) {
      gl.deleteTexture(cible.texture);
      if (cible.framebuffer) gl.deleteFramebuffer(cible.framebuffer);
    }
    for (const lut of this.luts.values()) gl.deleteTexture(lut);
    for (const programme of this.programmes.values()) gl.deleteProgram(programme);
    if (this.sommets) gl.deleteShader(this.sommets);
    gl.deleteVertexArray(this.vao);
    this.cibles.clear();
    this.formats.clear();
    this.luts.clear();
    this.programmes.clear();
    this.emplacements.clear();
    this.sommets = null;
  }

  chargerLut(nom: string, octets: Uint8Array): void {
    if (this.perdu()) return;
    if (octets.byteLength !== OCTETS_D_UNE_LUT) {
      console.warn(`Effets photo : LUT ${nom} de ${octets.byteLength} octets au lieu de ${OCTETS_D_UNE_LUT}`);
      return;
    }
    const gl = this.gl;
    const ancienne = this.luts.get(nom);
    if (ancienne) gl.deleteTexture(ancienne);
    const texture = gl.createTexture();
    gl.activeTexture(gl.TEXTURE0 + UNITE_ENVOI);
    gl.bindTexture(gl.TEXTURE_3D, texture);
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
    gl.texImage3D(gl.TEXTURE_3D, 0, gl.RGB8, 33, 33, 33, 0, gl.RGB, gl.UNSIGNED_BYTE, octets);
    for (const [cle, valeur] of [
      [gl.TEXTURE_MIN_FILTER, gl.NEAREST],
      [gl.TEXTURE_MAG_FILTER, gl.NEAREST],
      [gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE],
      [gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE],
      [gl.TEXTURE_WRAP_R, gl.CLAMP_TO_EDGE],
    ] as const)
      gl.texParameteri(gl.TEXTURE_3D, cle, valeur);
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 4);
    this.luts.set(nom, texture);
  }

  async chargerLesLuts(
    effet: Effet,
    lire: (url: string) => Promise<ArrayBuffer | Uint8Array> = async (url) => {
      const reponse = await fetch(url);
      if (!reponse.ok) throw new Error(`LUT ${reponse.status}`);
      return reponse.arrayBuffer();
    },
  ): Promise<void> {
    if (this.estDetruit) return;
    const aCharger = new Map<string, string>();
    for (const etape of effet.etapes)
      if (etape.type === "lut" && etape.lut_url && !this.luts.has(etape.lut) && !aCharger.has(etape.lut))
        aCharger.set(etape.lut, etape.lut_url);
    await Promise.all(
      [...aCharger].map(async ([nom, url]) => {
        try {
          const octets = await lire(url);
          if (this.estDetruit) return;
          this.chargerLut(nom, octets instanceof Uint8Array ? octets : new Uint8Array(octets));
        } catch (erreur) {
          console.warn(`Effets photo : LUT ${nom} illisible`, erreur);
        }
      }),
    );
  }

  rendre(
    source: ImageSource,
    effet: Effet | null,
    zones: ZonesDuRendu,
    calques: (ImageSource | null | undefined)[],
    options: OptionsDuRendu = {},
  ): void {
    if (this.perdu()) return;
    const gl = this.gl;
    const largeur = source.width;
    const hauteur = source.height;
    if (this.canvas.width !== largeur) this.canvas.width = largeur;
    if (this.canvas.height !== hauteur) this.canvas.height = hauteur;
    gl.bindVertexArray(this.vao);
    this.largeur = largeur;
    this.hauteur = hauteur;
    this.poidsPrets = false;
    this.pasDEtape = 0;

    const sourceTex = this.envoyerImage("image:source", source, gl.NEAREST);
    const carteTex = zones.carte ? this.envoyerImage("image:carte", zones.carte, gl.LINEAR) : null;
    this.carteEnCours = carteTex !== null;
    this.zonesEnCours = zones.zones && zones.zones.length > 0 ? zones.zones : [zoneEntiere(largeur, hauteur)];
    const reference = this.zonesEnCours[0]!;
    const graine = (options.graine ?? GRAINE_PAR_DEFAUT) >>> 0;

    let courant = sourceTex;
    for (const etape of effet?.etapes ?? []) {
      if (etape.type === "lut") {
        const lut = this.luts.get(etape.lut);
        if (!lut) {
          this.signalerLutAbsente(etape.lut);
          continue;
        }
        courant = this.passeDEtape(TABLE, courant, (p) => this.texture(p, "u_lut", lut, UNITE_ENTREE, gl.TEXTURE_3D));
        continue;
      }
      const params = etape.params;
      switch (etape.type) {
        case "vignettage":
        case "eclairage":
          courant = this.passeDEtape(ECLAIRAGE, courant, (p) => {
            gl.uniform1i(this.loc(p, "u_type"), etape.type === "vignettage" ? 0 : 1);
            gl.uniform1f(this.loc(p, "u_force"), nombre(params, "force", etape.type === "vignettage" ? 0.35 : 1));
          });
          break;
        case "grain":
          courant = this.passeDEtape(GRAIN, courant, (p) => {
            gl.uniform1ui(this.loc(p, "u_graine"), graine);
            gl.uniform1f(this.loc(p, "u_force"), nombre(params, "force", 0.06));
          });
          break;
        case "bokeh":
        case "brulure":
          // Layer i belongs to zone i of the list in use (the whole-image zone when none was given).
          for (let i = 0; i < this.zonesEnCours.length; i++) {
            const calque = calques[i];
            if (!calque) continue;
            const calqueTex = this.envoyerImage(`image:calque${i}`, calque, gl.LINEAR);
            courant = this.passeDEtape(CALQUE, courant, (p) => {
              this.texture(p, "u_calque", calqueTex, UNITE_ENTREE);
              gl.uniform1i(this.loc(p, "u_zone"), i);
            });
          }
          break;
        case "lueur": {
          const force = nombre(params, "force", 0.35);
          const flou = this.flouter(courant, reference.largeur / 60, false);
          courant = this.passeDEtape(LUEUR, courant, (p) => this.lueur(p, flou, 0, [force, force, force], 0));
          break;
        }
        case "halo": {
          const force = nombre(params, "force", 0.55);
          const teinte = couleur(params, "teinte", [1, 0.35, 0.12]);
          const flou = this.flouter(courant, reference.largeur / 70, true);
          courant = this.passeDEtape(LUEUR, courant, (p) =>
            this.lueur(p, flou, 1, [teinte[0] * force, teinte[1] * force, teinte[2] * force], 0),
          );
          break;
        }
        case "flou_bords": {
          const force = nombre(params, "force", 1);
          const flou = this.flouter(courant, Math.max(reference.largeur, reference.hauteur) / 130, false);
          courant = this.passeDEtape(LUEUR, courant, (p) => this.lueur(p, flou, 2, [0, 0, 0], force));
          break;
        }
        case "beaute":
          courant = this.beaute(courant, reference, nombre(params, "force", 0.7), nombre(params, "eclat", 0.18));
          break;
      }
    }

    // Into the canvas, flipped back, the source wherever the effect has no weight.
    const p = this.programme(FINAL);
    gl.useProgram(p);
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    gl.viewport(0, 0, largeur, hauteur);
    this.texture(p, "u_img", courant, UNITE_IMAGE);
    this.texture(p, "u_source", sourceTex, UNITE_ENTREE);
    this.poserLaCarte(p);
    this.poserLesZones(p);
    gl.drawArrays(gl.TRIANGLES, 0, 3);
  }

  // --- Passes -------------------------------------------------------------------------------

  /** One step pass into the next of the two alternating step targets. */
  private passeDEtape(source: string, courant: WebGLTexture, poser: (p: WebGLProgram) => void): WebGLTexture {
    const nom = this.pasDEtape++ % 2 === 0 ? "etape0" : "etape1";
    const cible = this.cible(nom, this.largeur, this.hauteur, this.gl.RGBA8, this.gl.NEAREST, true);
    this.dessiner(source, cible, (p) => {
      this.texture(p, "u_img", courant, UNITE_IMAGE);
      poser(p);
    });
    return cible.texture;
  }

  private lueur(p: WebGLProgram, flou: WebGLTexture, type: number, coef: number[], force: number) {
    const gl = this.gl;
    this.texture(p, "u_flou", flou, UNITE_ENTREE);
    gl.uniform1i(this.loc(p, "u_type"), type);
    gl.uniform3f(this.loc(p, "u_coef"), coef[0]!, coef[1]!, coef[2]!);
    gl.uniform1f(this.loc(p, "u_force"), force);
  }

  /** The weight map, computed at most once per render. */
  private poids(): WebGLTexture {
    const gl = this.gl;
    const cible = this.cible("poids", this.largeur, this.hauteur, gl.RGBA8, gl.NEAREST, true);
    if (!this.poidsPrets) {
      this.poidsPrets = true;
      const source = this.cibles.get("image:source")!.texture;
      this.dessiner(POIDS, cible, (p) => {
        this.texture(p, "u_img", source, UNITE_IMAGE);
        this.poserLaCarte(p);
      });
    }
    return cible.texture;
  }

  /** Reduced-size blur of an image (premultiplied by coverage), sampled later at full size. */
  private flouter(image: WebGLTexture, sigma: number, hautesLumieres: boolean): WebGLTexture {
    const gl = this.gl;
    const poids = this.poids();
    const reduite = tailleReduite(this.largeur, this.hauteur);
    const cible = this.cible("reduite", reduite.largeur, reduite.hauteur, this.flottant, gl.LINEAR, true);
    this.dessiner(REDUCTION, cible, (p) => {
      this.texture(p, "u_img", image, UNITE_IMAGE);
      this.texture(p, "u_poids", poids, UNITE_ENTREE);
      gl.uniform1i(this.loc(p, "u_hautesLumieres"), hautesLumieres ? 1 : 0);
      gl.uniform2f(this.loc(p, "u_pas"), this.largeur / reduite.largeur, this.hauteur / reduite.hauteur);
    });
    return this.flouSepare(cible, sigma * reduite.echelle, "flou", "flottant");
  }

  private flouSepare(entree: Cible, sigma: number, nom: string, kind: "flottant" | "octet"): WebGLTexture {
    const gl = this.gl;
    const format = kind === "flottant" ? this.flottant : gl.RGBA8;
    const taps = sigma > 0 ? nombreDeTaps(sigma, kind) : 1;
    const h = this.cible(`${nom}H`, entree.largeur, entree.hauteur, format, gl.NEAREST, true);
    const v = this.cible(`${nom}V`, entree.largeur, entree.hauteur, format, gl.LINEAR, true);
    for (const [de, vers, sens] of [
      [entree, h, [1, 0]],
      [h, v, [0, 1]],
    ] as const) {
      this.dessiner(FLOU, vers, (p) => {
        this.texture(p, "u_img", de.texture, UNITE_IMAGE);
        gl.uniform2i(this.loc(p, "u_sens"), sens[0], sens[1]);
        gl.uniform1f(this.loc(p, "u_sigma"), sigma > 0 ? sigma : 1);
        gl.uniform1i(this.loc(p, "u_taps"), taps);
      });
    }
    return v.texture;
  }

  /** The retouch chain: bilateral smoothing on skin, then a soft glow. */
  private beaute(courant: WebGLTexture, reference: Zone, force: number, eclat: number): WebGLTexture {
    const gl = this.gl;
    const y = Math.max(1, Math.max(reference.largeur, reference.hauteur) / 1000);
    const poids = this.poids();
    const { largeur, hauteur } = this;
    const lisse = this.cible("lisse", largeur, hauteur, gl.RGBA8, gl.NEAREST, true);
    this.dessiner(BILATERAL, lisse, (p) => {
      this.texture(p, "u_img", courant, UNITE_IMAGE);
      this.texture(p, "u_poids", poids, UNITE_ENTREE);
      gl.uniform1i(this.loc(p, "u_rayon"), Math.min(12, Math.round(4 * y)));
      gl.uniform1f(this.loc(p, "u_spatial"), -0.5 / (6 * y) ** 2);
      gl.uniform1f(this.loc(p, "u_couleur"), -0.5 / 40 ** 2);
    });
    const peau = this.cible("peau", largeur, hauteur, gl.RGBA8, gl.NEAREST, true);
    this.dessiner(PEAU, peau, (p) => {
      this.texture(p, "u_img", courant, UNITE_IMAGE);
      this.texture(p, "u_poids", poids, UNITE_ENTREE);
    });
    const masque = this.flouSepare(peau, 3 * y, "peau", "octet");
    const lissee = this.cible("lissee", largeur, hauteur, this.flottant, gl.NEAREST, true);
    this.dessiner(MELANGE, lissee, (p) => {
      this.texture(p, "u_img", courant, UNITE_IMAGE);
      this.texture(p, "u_lisse", lisse.texture, UNITE_ENTREE);
      this.texture(p, "u_masque", masque, UNITE_MASQUE);
      gl.uniform1f(this.loc(p, "u_force"), force);
    });
    const flou = this.flouter(lissee.texture, reference.largeur / 120, false);
    return this.passeDEtape(ECLAT, lissee.texture, (p) => {
      this.texture(p, "u_flou", flou, UNITE_ENTREE);
      gl.uniform1f(this.loc(p, "u_eclat"), eclat);
    });
  }

  // --- Plumbing -----------------------------------------------------------------------------

  private dessiner(source: string, cible: Cible, poser: (p: WebGLProgram) => void) {
    const gl = this.gl;
    if (!cible.framebuffer) throw new Error("Effets photo : cible sans framebuffer prise comme sortie");
    const p = this.programme(source);
    gl.useProgram(p);
    gl.bindFramebuffer(gl.FRAMEBUFFER, cible.framebuffer);
    gl.viewport(0, 0, cible.largeur, cible.hauteur);
    poser(p);
    this.poserLesZones(p);
    gl.drawArrays(gl.TRIANGLES, 0, 3);
    // An output left bound to a unit would be read and written by the next pass.
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
  }

  /** The zone map on unit 3, or the source as a stand-by so that the sampler is complete. */
  private poserLaCarte(p: WebGLProgram) {
    const texture = this.cibles.get(this.carteEnCours ? "image:carte" : "image:source")!.texture;
    this.texture(p, "u_carte", texture, UNITE_CARTE);
    this.gl.uniform1i(this.loc(p, "u_aCarte"), this.carteEnCours ? 1 : 0);
  }

  private poserLesZones(p: WebGLProgram) {
    const gl = this.gl;
    const nb = this.loc(p, "u_nbZones");
    if (!nb) return;
    const triees = zonesTriees(this.zonesEnCours);
    const a = new Float32Array(32);
    const b = new Float32Array(16);
    const indices = new Int32Array(8);
    triees.forEach(({ zone, indice }, i) => {
      const angle = ((zone.angle ?? 0) * Math.PI) / 180;
      a.set([zone.cx, zone.cy, zone.largeur, zone.hauteur], i * 4);
      b.set([Math.cos(angle), Math.sin(angle)], i * 2);
      indices[i] = indice;
    });
    gl.uniform1i(nb, triees.length);
    gl.uniform4fv(this.loc(p, "u_zoneA[0]"), a);
    gl.uniform2fv(this.loc(p, "u_zoneB[0]"), b);
    gl.uniform1iv(this.loc(p, "u_zoneIndice[0]"), indices);
  }

  private envoyerImage(nom: string, image: ImageSource, filtre: number): WebGLTexture {
    const gl = this.gl;
    const cible = this.cible(nom, image.width, image.height, gl.RGBA8, filtre, false);
    gl.activeTexture(gl.TEXTURE0 + UNITE_ENVOI);
    gl.bindTexture(gl.TEXTURE_2D, cible.texture);
    gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE);
    gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, gl.RGBA, gl.UNSIGNED_BYTE, image);
    return cible.texture;
  }

  private cible(nom: string, largeur: number, hauteur: number, format: number, filtre: number, avecFb: boolean): Cible {
    const gl = this.gl;
    const existante = this.cibles.get(nom);
    if (existante && existante.largeur === largeur && existante.hauteur === hauteur && this.formats.get(nom) === format)
      return existante;
    if (existante) {
      gl.deleteTexture(existante.texture);
      if (existante.framebuffer) gl.deleteFramebuffer(existante.framebuffer);
    }
    const texture = gl.createTexture();
    gl.activeTexture(gl.TEXTURE0 + UNITE_ENVOI);
    gl.bindTexture(gl.TEXTURE_2D, texture);
    gl.texStorage2D(gl.TEXTURE_2D, 1, format, largeur, hauteur);
    this.parametrerTexture(filtre);
    let framebuffer: WebGLFramebuffer | null = null;
    if (avecFb) {
      framebuffer = gl.createFramebuffer();
      gl.bindFramebuffer(gl.FRAMEBUFFER, framebuffer);
      gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, texture, 0);
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    }
    const cible = { texture, framebuffer, largeur, hauteur };
    this.cibles.set(nom, cible);
    this.formats.set(nom, format);
    return cible;
  }

  private parametrerTexture(filtre: number) {
    const gl = this.gl;
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, filtre);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, filtre);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
  }

  private texture(p: WebGLProgram, nom: string, texture: WebGLTexture, unite: number, genre?: number) {
    const gl = this.gl;
    gl.activeTexture(gl.TEXTURE0 + unite);
    gl.bindTexture(genre ?? gl.TEXTURE_2D, texture);
    gl.uniform1i(this.loc(p, nom), unite);
  }

  private loc(p: WebGLProgram, nom: string): WebGLUniformLocation | null {
    let table = this.emplacements.get(p);
    if (!table) {
      table = new Map();
      this.emplacements.set(p, table);
    }
    if (!table.has(nom)) table.set(nom, this.gl.getUniformLocation(p, nom));
    return table.get(nom) ?? null;
  }

  private programme(fragment: string): WebGLProgram {
    const deja = this.programmes.get(fragment);
    if (deja) return deja;
    const gl = this.gl;
    if (!this.sommets) this.sommets = this.compiler(gl.VERTEX_SHADER, SOMMETS);
    const fs = this.compiler(gl.FRAGMENT_SHADER, fragment);
    const programme = gl.createProgram();
    gl.attachShader(programme, this.sommets);
    gl.attachShader(programme, fs);
    gl.linkProgram(programme);
    gl.detachShader(programme, fs);
    gl.deleteShader(fs);
    if (!gl.getProgramParameter(programme, gl.LINK_STATUS)) {
      const journal = gl.getProgramInfoLog(programme);
      gl.deleteProgram(programme);
      throw new Error(`Programme : ${journal}`);
    }
    this.programmes.set(fragment, programme);
    return programme;
  }

  private compiler(genre: number, source: string): WebGLShader {
    const gl = this.gl;
    const shader = gl.createShader(genre);
    if (!shader) throw new Error("Shader : création impossible");
    gl.shaderSource(shader, source);
    gl.compileShader(shader);
    if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) {
      const journal = gl.getShaderInfoLog(shader);
      gl.deleteShader(shader);
      throw new Error(`Shader : ${journal}`);
    }
    return shader;
  }

  private signalerLutAbsente(nom: string) {
    if (this.lutsSignalees.has(nom)) return;
    this.lutsSignalees.add(nom);
    console.warn(`Effets photo : LUT ${nom} pas encore chargée, rendue comme l'identité`);
  }
}
