// The effects screen's previews: the large view drawn live by a WebGL2 renderer on the screen's
// canvas, and one thumbnail per effect rendered once by a short-lived renderer off screen.
// Whenever WebGL2 is missing, lost or too slow, the screen switches for good to the engine's
// own rendered images ("jpeg").
import { useEffect, useRef, useState } from "react";
import { resoudreLUrlDuMoteur } from "@pelmorane/port-moteur";

import { creerLeMoteurDesEffets, type ImageSource, type MoteurDesEffets } from "./moteurDesEffets";
import { ID_ORIGINAL, zoneEntiere, zonesDuMoteur, type Effet, type Zone } from "./lectureDesEffets";

export type ModeDeLApercu = "chargement" | "webgl" | "jpeg";

/** The engine's preview record, as far as the previews read it. */
export interface ApercuDuMoteur {
  type?: string;
  largeur?: number;
  hauteur?: number;
  images?: unknown;
  carte_des_zones?: unknown;
  zones?: unknown;
  calques?: unknown;
  vignette?: VignetteBrute | null;
  graine?: unknown;
  effets?: unknown;
}

export interface VignetteBrute {
  image?: unknown;
  calques?: unknown;
  largeur?: unknown;
  hauteur?: unknown;
}

export const DELAI_DE_PREPARATION_MS = 5_000;
export const COTE_MAX_DES_VIGNETTES = 240;
export const QUALITE_DES_VIGNETTES = 0.85;
export const INTERVALLE_DES_IMAGES_MS = 400;

/** What the driver needs of the page; tests replace it. */
export interface OutilsDeLApercu {
  creerLeMoteur: (canvas: HTMLCanvasElement) => MoteurDesEffets | null;
  creerUneToile: () => HTMLCanvasElement;
  chargerUneImage: (adresse: string, signal: AbortSignal) => Promise<ImageBitmap>;
  lireDesOctets: (adresse: string, signal: AbortSignal) => Promise<ArrayBuffer>;
}

async function lireSansCache(adresse: string, signal: AbortSignal): Promise<Response> {
  const reponse = await fetch(adresse, { cache: "no-store", signal });
  if (!reponse.ok) throw new Error(`image ${reponse.status}`);
  return reponse;
}

export const OUTILS_DU_NAVIGATEUR: OutilsDeLApercu = {
  creerLeMoteur: creerLeMoteurDesEffets,
  creerUneToile: () => document.createElement("canvas"),
  chargerUneImage: async (adresse, signal) =>
    createImageBitmap(await (await lireSansCache(adresse, signal)).blob(), {
      premultiplyAlpha: "none",
      colorSpaceConversion: "none",
    }),
  lireDesOctets: async (adresse, signal) => (await lireSansCache(adresse, signal)).arrayBuffer(),
};

class EchecDeLApercu extends Error {
  constructor(readonly raison: string) {
    super(raison);
  }
}

interface Preparation {
  moteur: MoteurDesEffets;
  images: ImageBitmap[];
  carte: ImageBitmap | null;
  calques: Map<string, ImageBitmap[]>;
  zones: Zone[];
  graine: number | undefined;
}

const adresses = (brut: unknown): string[] =>
  Array.isArray(brut) ? brut.map((a) => resoudreLUrlDuMoteur(a as string)).filter((a): a is string => a !== null) : [];

const adressesParEffet = (brut: unknown, id: string): string[] =>
  typeof brut === "object" && brut !== null && !Array.isArray(brut) ? adresses((brut as Record<string, unknown>)[id]) : [];

const graineDe = (brut: unknown) => (typeof brut === "number" && Number.isInteger(brut) && brut >= 0 ? brut : undefined);

/** Force-releases a canvas's context once it has left the page, so that the GPU memory goes at once. */
function libererSiDetachee(canvas: HTMLCanvasElement) {
  if (canvas.isConnected) return;
  const gl = canvas.getContext("webgl2");
  gl?.getExtension("WEBGL_lose_context")?.loseContext();
}

export function useApercuDesEffets({
  apercu,
  effets,
  canvas,
  choix,
  actif,
  outils = OUTILS_DU_NAVIGATEUR,
}: {
  apercu: ApercuDuMoteur | null;
  effets: Effet[];
  canvas: HTMLCanvasElement | null;
  choix: string;
  actif: boolean;
  outils?: OutilsDeLApercu;
}): { mode: ModeDeLApercu; vignettes: Record<string, string>; grandeVueDessinee: boolean } {
  const [mode, setMode] = useState<ModeDeLApercu>("chargement");
  const [vignettes, setVignettes] = useState<Record<string, string>>({});
  const [preparation, setPreparation] = useState<Preparation | null>(null);
  const [grandeVueDessinee, setGrandeVueDessinee] = useState(false);
  const [indice, setIndice] = useState(0);
  // "jpeg" is final for the life of the screen: no later input brings WebGL back.
  const enJpeg = useRef(false);
  // The effect list read by the preparation, without restarting it on a new array.
  const effetsRef = useRef(effets);
  useEffect(() => {
    effetsRef.current = effets;
  }, [effets]);
  const outilsRef = useRef(outils);

  useEffect(() => {
    if (!actif || !apercu || !canvas || enJpeg.current) return;
    const outils = outilsRef.current;
    const controleur = new AbortController();
    const { signal } = controleur;
    let annule = false;
    let echoue = false;
    const bitmaps = new Set<ImageBitmap>();
    let grand: MoteurDesEffets | null = null;
    let petit: MoteurDesEffets | null = null;
    let petiteToile: HTMLCanvasElement | null = null;

    const libererLePetit = () => {
      petit?.detruire();
      petit?.gl.getExtension("WEBGL_lose_context")?.loseContext();
      petit = null;
      if (petiteToile) petiteToile.width = petiteToile.height = 0;
      petiteToile = null;
    };

    const echouer = (raison: string) => {
      if (annule || echoue) return;
      echoue = true;
      clearTimeout(limite);
      controleur.abort();
      console.warn(`[Effets] aperçu WebGL impossible (${raison}) : repli sur les images du moteur`);
      // Nothing of WebGL is needed any more on this screen.
      grand?.detruire();
      libererLePetit();
      enJpeg.current = true;
      setPreparation(null);
      setMode("jpeg");
    };
    const limite = setTimeout(() => echouer("préparation trop longue"), DELAI_DE_PREPARATION_MS);
    const surPerte = () => echouer("contexte perdu");
    canvas.addEventListener("webglcontextlost", surPerte);

    const garder = (bitmap: ImageBitmap) => {
      if (signal.aborted) {
        bitmap.close();
        throw new EchecDeLApercu("annulé");
      }
      bitmaps.add(bitmap);
      return bitmap;
    };
    const charger = async (adresse: string) => garder(await outils.chargerUneImage(adresse, signal));
    const reduire = async (image: ImageBitmap, echelle: number) =>
      echelle >= 1
        ? image
        : garder(
            await createImageBitmap(image, {
              resizeWidth: Math.max(1, Math.round(image.width * echelle)),
              resizeHeight: Math.max(1, Math.round(image.height * echelle)),
              resizeQuality: "high",
            }),
          );

    const preparer = async () => {
      grand = outils.creerLeMoteur(canvas);
      petiteToile = outils.creerUneToile();
      petit = outils.creerLeMoteur(petiteToile);
      if (!grand || !petit) throw new EchecDeLApercu("WebGL2 indisponible");
      const effets = effetsRef.current;

      const brute = apercu.vignette ?? null;
      const adresseBrute = brute ? resoudreLUrlDuMoteur(brute.image as string) : null;
      const vignetteBrute = adresseBrute
        ? Promise.all([
            charger(adresseBrute),
            Promise.all(
              effets.map(async (e) => [e.id, await Promise.all(adressesParEffet(brute?.calques, e.id).map(charger))] as const),
            ),
          ])
        : Promise.resolve(null);
      // Waited for later; a failure is told then, not as an unhandled rejection now.
      vignetteBrute.catch(() => {});

      const images = await Promise.all(adresses(apercu.images).map(charger));
      let carte: ImageBitmap | null = null;
      const adresseDeCarte = resoudreLUrlDuMoteur(apercu.carte_des_zones as string);
      if (adresseDeCarte) {
        try {
          carte = await charger(adresseDeCarte);
        } catch (erreur) {
          if (signal.aborted) throw erreur;
          console.warn("[Effets] carte des zones illisible : effet limité aux zones");
        }
      }
      const calques = new Map<string, ImageBitmap[]>();
      for (const effet of effets) {
        try {
          calques.set(effet.id, await Promise.all(adressesParEffet(apercu.calques, effet.id).map(charger)));
        } catch (erreur) {
          if (signal.aborted) throw erreur;
          console.warn(`[Effets] calques de ${effet.id} illisibles : aperçu sans eux`);
          calques.set(effet.id, []);
        }
      }
      const octets = new Map<string, Promise<ArrayBuffer>>();
      const lire = (adresse: string) => {
        const complete = resoudreLUrlDuMoteur(adresse) ?? adresse;
        if (!octets.has(complete)) octets.set(complete, outils.lireDesOctets(complete, signal));
        return octets.get(complete)!;
      };
      for (const effet of effets) {
        try {
          await Promise.all([grand.chargerLesLuts(effet, lire), petit.chargerLesLuts(effet, lire)]);
        } catch {
          console.warn(`[Effets] LUT de ${effet.id} illisibles`);
        }
      }
      if (images.length === 0) throw new EchecDeLApercu("aucune image");
      const graine = graineDe(apercu.graine);
      const zones = zonesDuMoteur(apercu.zones);

      let brut: Awaited<typeof vignetteBrute> = null;
      try {
        brut = await vignetteBrute;
      } catch {
        if (!signal.aborted) console.warn("[Effets] vignette brute illisible : vignettes tirées de l’aperçu");
      }
      if (signal.aborted) throw new EchecDeLApercu("annulé");
      let entree: ImageBitmap;
      let zonesDeLaVignette: Zone[];
      let carteDeLaVignette: ImageBitmap | null;
      let calquesDeLaVignette: Map<string, ImageBitmap[]>;
      if (brut) {
        const [image, parEffet] = brut;
        entree = await reduire(image, COTE_MAX_DES_VIGNETTES / Math.max(image.width, image.height));
        zonesDeLaVignette = [zoneEntiere(entree.width, entree.height)];
        carteDeLaVignette = null;
        calquesDeLaVignette = new Map(parEffet);
      } else {
        const premiere = images[0]!;
        const echelle = Math.min(1, COTE_MAX_DES_VIGNETTES / Math.max(premiere.width, premiere.height));
        entree = await reduire(premiere, echelle);
        zonesDeLaVignette = zonesDuMoteur(apercu.zones, echelle);
        carteDeLaVignette = carte;
        calquesDeLaVignette = calques;
      }

      const rendues: Record<string, string> = {};
      for (const effet of [null, ...effets]) {
        const id = effet?.id ?? ID_ORIGINAL;
        petit.rendre(entree, effet, { carte: carteDeLaVignette, zones: zonesDeLaVignette }, effet ? (calquesDeLaVignette.get(id) ?? []) : [], {
          graine,
        });
        if (petit.perdu()) throw new EchecDeLApercu("contexte perdu");
        rendues[id] = petiteToile.toDataURL("image/jpeg", QUALITE_DES_VIGNETTES);
      }
      libererLePetit();
      if (grand.perdu()) throw new EchecDeLApercu("contexte perdu");
      if (signal.aborted) return;
      clearTimeout(limite);
      setPreparation({ moteur: grand, images, carte, calques, zones, graine });
      setVignettes(rendues);
      setMode("webgl");
    };

    preparer().catch((erreur: unknown) => echouer(erreur instanceof EchecDeLApercu ? erreur.raison : "images illisibles"));

    return () => {
      annule = true;
      controleur.abort();
      clearTimeout(limite);
      canvas.removeEventListener("webglcontextlost", surPerte);
      grand?.detruire();
      libererLePetit();
      for (const bitmap of bitmaps) bitmap.close();
      bitmaps.clear();
      setPreparation(null);
      setTimeout(() => libererSiDetachee(canvas), 0);
    };
  }, [actif, apercu, canvas]);

  // The animation's frames play in the large view only.
  const nombreDImages = preparation?.images.length ?? 0;
  useEffect(() => {
    if (mode !== "webgl" || nombreDImages < 2) return;
    const minuterie = setInterval(() => setIndice((i) => i + 1), INTERVALLE_DES_IMAGES_MS);
    return () => clearInterval(minuterie);
  }, [mode, nombreDImages]);

  useEffect(() => {
    if (mode !== "webgl" || !preparation) return;
    const { moteur, images, carte, calques, zones, graine } = preparation;
    const effet = effetsRef.current.find((e) => e.id === choix) ?? null;
    const image: ImageSource = images[indice % images.length]!;
    moteur.rendre(image, effet, { carte, zones }, effet ? (calques.get(effet.id) ?? []) : [], { graine });
    // Told on the next frame, once the draw reached the screen (or the context went).
    const imageSuivante = requestAnimationFrame(() => {
      if (moteur.perdu()) {
        console.warn("[Effets] contexte WebGL perdu : repli sur les images du moteur");
        enJpeg.current = true;
        setMode("jpeg");
      } else setGrandeVueDessinee(true);
    });
    return () => cancelAnimationFrame(imageSuivante);
  }, [mode, preparation, choix, indice]);

  return { mode, vignettes, grandeVueDessinee };
}
