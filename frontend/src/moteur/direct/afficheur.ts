// Draws the live view's frames on a canvas for hours on end. Binary frames are decoded off
// the main thread where the browser can (createImageBitmap), one at a time: while one
// decodes, only the newest arrival waits, older ones are dropped, so a slow moment never
// builds a queue. Every decoded picture is released as soon as it is drawn or dropped.
import type { StoreApi } from "zustand";

import { dessinerLImage, estUnQuartDeTour, tailleTournee, type Orientation } from "./geometrie";
import type { LiveViewStore, Trame } from "./liveViewStore";

export interface ImageDecodee {
  source: CanvasImageSource;
  largeur: number;
  hauteur: number;
  /** Gives the picture's memory back; called once, after it was drawn or dropped. */
  liberer: () => void;
}

export type Decodeur = (jpeg: Blob) => Promise<ImageDecodee>;

async function decoderEnBitmap(jpeg: Blob): Promise<ImageDecodee> {
  const bitmap = await createImageBitmap(jpeg);
  return { source: bitmap, largeur: bitmap.width, hauteur: bitmap.height, liberer: () => bitmap.close() };
}

// Without createImageBitmap: an image element on a short-lived object address, revoked as
// soon as the picture is decoded or refused.
async function decoderParUneImage(jpeg: Blob): Promise<ImageDecodee> {
  const adresse = URL.createObjectURL(jpeg);
  try {
    const image = new Image();
    image.decoding = "async";
    image.src = adresse;
    await image.decode();
    return { source: image, largeur: image.naturalWidth, hauteur: image.naturalHeight, liberer: () => {} };
  } finally {
    URL.revokeObjectURL(adresse);
  }
}

export function decodeurDuNavigateur(): Decodeur {
  return typeof createImageBitmap === "function" ? decoderEnBitmap : decoderParUneImage;
}

/** Frames further than this from the expected width / height are held back by the aspect gate. */
export const ECART_DE_RATIO_TOLERE = 0.15;
/** After this long without a shown frame, the aspect gate gives up and shows what it has. */
export const PATIENCE_DE_LA_PORTE_MS = 4_000;

export interface Armement {
  cle: number;
  ratioAttendu: number | null;
  orientation: Orientation;
}

export interface OptionsDeLAfficheur {
  toile: HTMLCanvasElement;
  store: Pick<StoreApi<LiveViewStore>, "getState">;
  /** The canvas is shown (a frame was drawn) or hidden. */
  surAffichage: (montree: boolean) => void;
  /** The aspect gate holds frames back, or no longer does. */
  surPorte: (armee: boolean) => void;
  decoder?: Decodeur;
  creerUneImage?: () => HTMLImageElement;
}

export class AfficheurDuDirect {
  private readonly decoder: Decodeur;
  private decodageEnCours = false;
  private enAttente: Blob | null = null;
  private imageBase64: HTMLImageElement | null = null;
  private ferme = false;
  private montree = false;
  private armement: Armement | null = null;
  private porteArmee = false;
  private minuterieDeLaPorte: ReturnType<typeof setTimeout> | null = null;
  private retenue: ImageDecodee | null = null;
  private corrompues = 0;

  constructor(private readonly options: OptionsDeLAfficheur) {
    this.decoder = options.decoder ?? decodeurDuNavigateur();
  }

  recevoir(trame: Trame): void {
    if (this.ferme) return;
    if (typeof trame === "string") return this.chargerLeBase64(trame);
    const jpeg = trame instanceof Blob ? trame : new Blob([trame], { type: "image/jpeg" });
    if (this.decodageEnCours) {
      this.enAttente = jpeg;
      return;
    }
    this.decoderLaTrame(jpeg);
  }

  /**
   * A new arming key, expected ratio or orientation: hide the canvas until a frame fits, and
   * give the box the expected shape meanwhile. The same values again change nothing.
   */
  armer(armement: Armement): void {
    const avant = this.armement;
    if (
      avant &&
      avant.cle === armement.cle &&
      avant.ratioAttendu === armement.ratioAttendu &&
      avant.orientation === armement.orientation
    )
      return;
    this.armement = armement;
    this.leverLaPorte();
    this.cacher();
    const { ratioAttendu, orientation } = armement;
    if (ratioAttendu === null) return;
    this.options.store.getState().setAspectRatio(estUnQuartDeTour(orientation) ? 1 / ratioAttendu : ratioAttendu);
    this.porteArmee = true;
    this.options.surPorte(true);
    this.minuterieDeLaPorte = setTimeout(() => this.abandonnerLaPorte(), PATIENCE_DE_LA_PORTE_MS);
  }

  /** Streaming stopped: nothing waits any more, and the canvas is cleared and hidden. */
  arreter(): void {
    this.enAttente = null;
    this.liberer(this.retenue);
    this.retenue = null;
    const { toile } = this.options;
    toile.getContext("2d")?.clearRect(0, 0, toile.width, toile.height);
    this.cacher();
  }

  fermer(): void {
    this.ferme = true;
    this.enAttente = null;
    this.leverLaPorte();
    if (this.imageBase64) {
      this.imageBase64.onload = null;
      this.imageBase64.onerror = null;
      this.imageBase64.removeAttribute("src");
    }
  }

  private decoderLaTrame(jpeg: Blob): void {
    this.decodageEnCours = true;
    this.decoder(jpeg)
      .then(
        (image) => {
          this.finDesTramesCorrompues();
          this.presenter(image);
        },
        () => this.trameCorrompue("[LiveView] Trame binaire corrompue ignorée"),
      )
      .catch((erreur: unknown) => console.error("[LiveView] Dessin impossible:", erreur))
      .finally(() => {
        this.decodageEnCours = false;
        const suivante = this.enAttente;
        this.enAttente = null;
        if (suivante && !this.ferme) this.decoderLaTrame(suivante);
      });
  }

  private chargerLeBase64(texte: string): void {
    if (!this.imageBase64) {
      const image = (this.options.creerUneImage ?? (() => new Image()))();
      image.onload = () => {
        this.finDesTramesCorrompues();
        this.presenter({ source: image, largeur: image.naturalWidth, hauteur: image.naturalHeight, liberer: () => {} });
      };
      image.onerror = () => this.trameCorrompue("[LiveView] Frame corrompue ignorée (onerror)");
      this.imageBase64 = image;
    }
    this.imageBase64.src = "data:image/jpeg;base64," + texte;
  }

  // A run of unreadable frames is told once, when it starts, and again when it ends.
  private trameCorrompue(message: string): void {
    if (this.corrompues === 0) console.warn(message);
    this.corrompues++;
  }

  private finDesTramesCorrompues(): void {
    if (this.corrompues === 0) return;
    console.log(`[LiveView] Images lisibles à nouveau, ${this.corrompues} trame(s) corrompue(s) ignorée(s)`);
    this.corrompues = 0;
  }

  private presenter(image: ImageDecodee): void {
    if (this.ferme || !this.options.store.getState().streamingWanted) return this.liberer(image);
    if (this.porteArmee && !this.montree && this.armement?.ratioAttendu != null) {
      const ratio = image.hauteur > 0 ? image.largeur / image.hauteur : Number.NaN;
      if (!Number.isFinite(ratio) || Math.abs(ratio - this.armement.ratioAttendu) > ECART_DE_RATIO_TOLERE) {
        this.liberer(this.retenue);
        this.retenue = image;
        return;
      }
    }
    this.dessiner(image);
  }

  private dessiner(image: ImageDecodee): void {
    try {
      const { toile, store } = this.options;
      const { recadrage, orientation, setFrameDimensions } = store.getState();
      const tournee = tailleTournee({ largeur: image.largeur, hauteur: image.hauteur }, orientation);
      // Resizing the canvas reallocates its buffer: only when the frames change size.
      if (toile.width !== tournee.largeur || toile.height !== tournee.hauteur) {
        const ratio = (tournee.largeur / tournee.hauteur).toFixed(3);
        console.log(`[LiveView] Dimensions frames: ${tournee.largeur}x${tournee.hauteur} = ${ratio} (resync buffer)`);
        toile.width = tournee.largeur;
        toile.height = tournee.hauteur;
        setFrameDimensions(tournee.largeur, tournee.hauteur);
      }
      const contexte = toile.getContext("2d");
      if (!contexte) return;
      dessinerLImage(contexte, {
        source: image.source,
        image: { largeur: image.largeur, hauteur: image.hauteur },
        toile: tournee,
        recadrage,
        orientation,
      });
      if (!this.montree) {
        this.montree = true;
        this.leverLaPorte();
        this.options.surAffichage(true);
      }
    } finally {
      this.liberer(image);
    }
  }

  private abandonnerLaPorte(): void {
    this.minuterieDeLaPorte = null;
    if (this.ferme || this.montree) return;
    this.porteArmee = false;
    this.options.surPorte(false);
    const retenue = this.retenue;
    this.retenue = null;
    if (retenue) this.presenter(retenue);
  }

  private leverLaPorte(): void {
    if (this.minuterieDeLaPorte !== null) clearTimeout(this.minuterieDeLaPorte);
    this.minuterieDeLaPorte = null;
    this.liberer(this.retenue);
    this.retenue = null;
    if (this.porteArmee) {
      this.porteArmee = false;
      this.options.surPorte(false);
    }
  }

  private cacher(): void {
    this.montree = false;
    this.options.surAffichage(false);
  }

  private liberer(image: ImageDecodee | null): void {
    try {
      image?.liberer();
    } catch {
      // Already released: nothing more to give back.
    }
  }
}
