import { afterEach, beforeEach, describe, expect, it, vi, type Mock, type MockInstance } from "vitest";
import { createStore, type StoreApi } from "zustand";

import { AfficheurDuDirect, PATIENCE_DE_LA_PORTE_MS, type ImageDecodee } from "./afficheur";
import { creerLeLiveViewStore, type LiveViewStore } from "./liveViewStore";
import { SocketFactice } from "./socketFactice";

// A decoder whose pictures the test hands out one by one, and that counts what is still held.
class DecodeurFactice {
  demandes: { jpeg: Blob; reussir: (l: number, h: number) => void; echouer: () => void }[] = [];
  vivantes = 0;
  decoder = (jpeg: Blob) =>
    new Promise<ImageDecodee>((resoudre, rejeter) => {
      this.demandes.push({
        jpeg,
        reussir: (largeur, hauteur) => {
          this.vivantes++;
          let liberee = false;
          resoudre({
            source: { nom: jpeg } as unknown as CanvasImageSource,
            largeur,
            hauteur,
            liberer: () => {
              if (liberee) throw new Error("libérée deux fois");
              liberee = true;
              this.vivantes--;
            },
          });
        },
        echouer: () => rejeter(new DOMException("The source image cannot be decoded.", "InvalidStateError")),
      });
    });
  async reussir(l = 1280, h = 720) {
    this.demandes.shift()!.reussir(l, h);
    await vi.advanceTimersByTimeAsync(0);
  }
  async echouer() {
    this.demandes.shift()!.echouer();
    await vi.advanceTimersByTimeAsync(0);
  }
}

let store: StoreApi<LiveViewStore>;
let decodeur: DecodeurFactice;
let dessins: unknown[];
let effacements: number;
let toile: { width: number; height: number; getContext: () => unknown };
let affichage: Mock<(montree: boolean) => void>;
let porte: Mock<(armee: boolean) => void>;
let afficheur: AfficheurDuDirect;
let journal: { log: MockInstance<typeof console.log>; warn: MockInstance<typeof console.warn> };

const jpeg = (nom: string) => new Blob([nom], { type: "image/jpeg" });
const nomsDessines = () => dessins.map((d) => ((d as { nom: Blob }).nom as Blob & { text?: unknown }).size);

beforeEach(() => {
  vi.useFakeTimers();
  store = createStore(
    creerLeLiveViewStore({
      adresse: "ws://test",
      WebSocket: SocketFactice as unknown as typeof WebSocket,
      reconnecterLaCamera: async () => null,
      fenetre: window,
      document,
    }),
  );
  decodeur = new DecodeurFactice();
  dessins = [];
  effacements = 0;
  const contexte = {
    save() {},
    restore() {},
    setTransform() {},
    clearRect: () => effacements++,
    translate() {},
    rotate() {},
    drawImage: (source: unknown) => dessins.push(source),
  };
  toile = { width: 300, height: 150, getContext: () => contexte };
  affichage = vi.fn();
  porte = vi.fn();
  afficheur = new AfficheurDuDirect({
    toile: toile as unknown as HTMLCanvasElement,
    store,
    surAffichage: affichage,
    surPorte: porte,
    decoder: decodeur.decoder,
  });
  afficheur.armer({ cle: 1, ratioAttendu: null, orientation: 0 });
  journal = {
    log: vi.spyOn(console, "log").mockImplementation(() => {}),
    warn: vi.spyOn(console, "warn").mockImplementation(() => {}),
  };
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("décodage des images", () => {
  it("une à la fois ; pendant un décodage seule la plus récente attend ; tout est libéré après le dessin", async () => {
    const [a, b, c, d] = [jpeg("a"), jpeg("bb"), jpeg("ccc"), jpeg("dddd")];
    afficheur.recevoir(a);
    afficheur.recevoir(b);
    afficheur.recevoir(c);
    expect(decodeur.demandes.map((x) => x.jpeg)).toEqual([a]);
    await decodeur.reussir();
    expect(decodeur.demandes.map((x) => x.jpeg)).toEqual([c]);
    afficheur.recevoir(d);
    await decodeur.reussir();
    await decodeur.reussir();
    expect(nomsDessines()).toEqual([1, 3, 4]);
    expect(decodeur.vivantes).toBe(0);
    expect(affichage).toHaveBeenLastCalledWith(true);
  });

  it("la toile ne change de taille que quand les images en changent ; un quart de tour la retourne", async () => {
    afficheur.recevoir(jpeg("a"));
    await decodeur.reussir(1280, 720);
    afficheur.recevoir(jpeg("b"));
    await decodeur.reussir(1280, 720);
    expect([toile.width, toile.height]).toEqual([1280, 720]);
    expect(journal.log.mock.calls.filter((l) => String(l[0]).startsWith("[LiveView] Dimensions frames:"))).toHaveLength(1);
    store.setState({ orientation: 90 });
    afficheur.recevoir(jpeg("c"));
    await decodeur.reussir(1920, 1080);
    expect([toile.width, toile.height]).toEqual([1080, 1920]);
    expect(store.getState()).toMatchObject({ canvasWidth: 1080, canvasHeight: 1920, aspectRatio: 0.5625 });
  });

  it("des trames corrompues : sautées, dites une fois par épisode, et le direct reprend à la suivante", async () => {
    for (let i = 0; i < 5; i++) {
      afficheur.recevoir(jpeg("x"));
      await decodeur.echouer();
    }
    const corrompues = () => journal.warn.mock.calls.filter((l) => l[0] === "[LiveView] Trame binaire corrompue ignorée");
    expect(corrompues()).toHaveLength(1);
    afficheur.recevoir(jpeg("bonne"));
    await decodeur.reussir();
    expect(dessins).toHaveLength(1);
    expect(journal.log.mock.calls.map((l) => String(l[0]))).toContain(
      "[LiveView] Images lisibles à nouveau, 5 trame(s) corrompue(s) ignorée(s)",
    );
    afficheur.recevoir(jpeg("x"));
    await decodeur.echouer();
    expect(corrompues()).toHaveLength(2);
    expect(decodeur.vivantes).toBe(0);
  });

  it("une trame arrivée pendant le décodage d'une corrompue est décodée ensuite", async () => {
    afficheur.recevoir(jpeg("x"));
    afficheur.recevoir(jpeg("bonne"));
    await decodeur.echouer();
    await decodeur.reussir();
    expect(dessins).toHaveLength(1);
  });
});

describe("porte du format", () => {
  it("16/9 attendu, images en 4:3 : rien pendant 4 s, puis la dernière reçue est dessinée", async () => {
    afficheur.armer({ cle: 2, ratioAttendu: 16 / 9, orientation: 0 });
    expect(store.getState().aspectRatio).toBeCloseTo(16 / 9);
    expect(porte).toHaveBeenLastCalledWith(true);
    for (const nom of ["a", "bb", "ccc"]) {
      afficheur.recevoir(jpeg(nom));
      await decodeur.reussir(640, 480);
    }
    expect(dessins).toHaveLength(0);
    // Only the last one held back is still alive.
    expect(decodeur.vivantes).toBe(1);
    await vi.advanceTimersByTimeAsync(PATIENCE_DE_LA_PORTE_MS);
    expect(nomsDessines()).toEqual([3]);
    expect(porte).toHaveBeenLastCalledWith(false);
    expect(decodeur.vivantes).toBe(0);
    // The gate has given up: other 4:3 frames are drawn.
    afficheur.recevoir(jpeg("dddd"));
    await decodeur.reussir(640, 480);
    expect(dessins).toHaveLength(2);
  });

  it("une image au bon format passe tout de suite ; les mêmes valeurs ne réarment pas, une nouvelle clé si, en cachant la toile", async () => {
    afficheur.armer({ cle: 2, ratioAttendu: 16 / 9, orientation: 0 });
    afficheur.recevoir(jpeg("a"));
    await decodeur.reussir(1280, 720);
    expect(dessins).toHaveLength(1);
    affichage.mockClear();
    afficheur.armer({ cle: 2, ratioAttendu: 16 / 9, orientation: 0 });
    expect(affichage).not.toHaveBeenCalled();
    afficheur.armer({ cle: 3, ratioAttendu: 16 / 9, orientation: 90 });
    expect(affichage).toHaveBeenLastCalledWith(false);
    // Expected ratio turned for a quarter turn.
    expect(store.getState().aspectRatio).toBeCloseTo(9 / 16);
    afficheur.recevoir(jpeg("b"));
    await decodeur.reussir(640, 480);
    expect(dessins).toHaveLength(1);
  });
});

describe("pause et fin", () => {
  it("en pause : rien n'est dessiné, l'image en attente est lâchée, la toile effacée et cachée", async () => {
    afficheur.recevoir(jpeg("a"));
    afficheur.recevoir(jpeg("b"));
    store.getState().pause();
    afficheur.arreter();
    expect(effacements).toBeGreaterThan(0);
    expect(affichage).toHaveBeenLastCalledWith(false);
    await decodeur.reussir();
    expect(decodeur.demandes).toHaveLength(0);
    expect(dessins).toHaveLength(0);
    expect(decodeur.vivantes).toBe(0);
  });

  it("fermé pendant un décodage : l'image décodée ensuite est libérée sans dessin", async () => {
    afficheur.recevoir(jpeg("a"));
    afficheur.recevoir(jpeg("b"));
    afficheur.fermer();
    await decodeur.reussir();
    expect(decodeur.demandes).toHaveLength(0);
    expect(dessins).toHaveLength(0);
    expect(decodeur.vivantes).toBe(0);
  });
});

describe("images en Base64", () => {
  it("un seul élément image, réutilisé ; une erreur de chargement est dite une fois par épisode", () => {
    const image = document.createElement("img");
    const creer = vi.fn(() => image);
    const base64 = new AfficheurDuDirect({
      toile: toile as unknown as HTMLCanvasElement,
      store,
      surAffichage: () => {},
      surPorte: () => {},
      creerUneImage: creer,
    });
    base64.recevoir("QUJD");
    base64.recevoir("REVG");
    expect(creer).toHaveBeenCalledTimes(1);
    expect(image.getAttribute("src")).toBe("data:image/jpeg;base64,REVG");
    image.dispatchEvent(new Event("error"));
    image.dispatchEvent(new Event("error"));
    expect(journal.warn.mock.calls.filter((l) => l[0] === "[LiveView] Frame corrompue ignorée (onerror)")).toHaveLength(1);
    Object.defineProperty(image, "naturalWidth", { value: 640 });
    Object.defineProperty(image, "naturalHeight", { value: 360 });
    image.dispatchEvent(new Event("load"));
    expect(dessins).toEqual([image]);
    base64.fermer();
    expect(image.hasAttribute("src")).toBe(false);
  });
});
