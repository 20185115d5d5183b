// The capture's sounds: a countdown tick and a shutter, a success sound and a sound played
// once. A sound never stops a capture: every audio failure is logged and the capture goes on.
import { useEffect, useMemo, useRef } from "react";
import { adresseDuMedia } from "@pelmorane/port-moteur";

import { jouerUneFois } from "../kit/jouerUneFois";

export interface LecteurDeSon {
  jouer: () => void;
  liberer: () => void;
}

const MUET: LecteurDeSon = { jouer: () => {}, liberer: () => {} };

const audioDisponible = () => typeof Audio !== "undefined";

/** A player loaded in advance; a missing or blank address, or a page without audio, is silent. */
export function creerUnLecteur(adresse: string | null | undefined): LecteurDeSon {
  if (typeof adresse !== "string" || adresse.trim() === "" || !audioDisponible()) return MUET;
  let audio: HTMLAudioElement | null;
  try {
    audio = new Audio(adresseDuMedia(adresse.trim()));
    audio.preload = "auto";
  } catch (erreur) {
    console.warn("[sonsDeLaPrise] son illisible, ignoré :", erreur);
    return MUET;
  }
  return {
    jouer: () => {
      if (!audio) return;
      try {
        audio.currentTime = 0;
        const lecture = audio.play();
        void Promise.resolve(lecture).catch((erreur: unknown) => console.warn("[sonsDeLaPrise] lecture refusée, prise continuée :", erreur));
      } catch (erreur) {
        console.warn("[sonsDeLaPrise] lecture impossible, prise continuée :", erreur);
      }
    },
    liberer: () => {
      if (!audio) return;
      audio.pause();
      audio.removeAttribute("src");
      audio.load();
      audio = null;
    },
  };
}

const adresseDe = (assets: Readonly<Record<string, unknown>>, cle: string) =>
  typeof assets[cle] === "string" ? assets[cle] : null;

/** The countdown and shutter players of the capture screen, rebuilt when their addresses change. */
export function useSonsDeLaPrise(assets: Readonly<Record<string, unknown>>) {
  const decompte = adresseDe(assets, "sound_countdown");
  const declencheur = adresseDe(assets, "sound_shutter");
  const lecteurDuDecompte = useMemo(() => creerUnLecteur(decompte), [decompte]);
  const lecteurDuDeclencheur = useMemo(() => creerUnLecteur(declencheur), [declencheur]);
  useEffect(() => () => lecteurDuDecompte.liberer(), [lecteurDuDecompte]);
  useEffect(() => () => lecteurDuDeclencheur.liberer(), [lecteurDuDeclencheur]);
  return useMemo(
    () => ({ decompte: () => lecteurDuDecompte.jouer(), declencheur: () => lecteurDuDeclencheur.jouer() }),
    [lecteurDuDecompte, lecteurDuDeclencheur],
  );
}

/** Plays the first `sound_success` address seen while active, once. */
export function useSonDeReussite(assets: Readonly<Record<string, unknown>>, actif: boolean): void {
  const joue = useRef<string | null>(null);
  const adresse = adresseDe(assets, "sound_success");
  useEffect(() => {
    if (!actif || joue.current !== null || adresse === null || adresse.trim() === "") return;
    joue.current = adresse;
    jouerUneFois(adresse);
  }, [actif, adresse]);
}
