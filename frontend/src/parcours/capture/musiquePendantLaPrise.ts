// Music while a video is filmed: on only for the video modes when the capture options ask
// for it. It starts with the "ready" phase, fades out over a second once the recording
// stops, and stops on an error or when the screen is left.
import { adresseDuMedia } from "@pelmorane/port-moteur";

export const PAS_DU_FONDU_MS = 50;
export const PAS_PAR_FONDU = 20;
const VOLUME_NUL = 0.0001;

export interface MusiqueDeLaPrise {
  demarrer: () => void;
  fondu: () => void;
  arreter: () => void;
}

const MUETTE: MusiqueDeLaPrise = { demarrer: () => {}, fondu: () => {}, arreter: () => {} };

export function adresseDeLaMusique(options: Readonly<Record<string, unknown>>, mode: string | null): string | null {
  const adresse = options.video_music_during_capture_url;
  if (options.video_music_during_capture !== true || (mode !== "video" && mode !== "video_hd")) return null;
  return typeof adresse === "string" && adresse.trim() !== "" ? adresseDuMedia(adresse.trim()) : null;
}

export function creerLaMusique(adresse: string | null, creerLAudio: (adresse: string) => HTMLAudioElement = (a) => new Audio(a)): MusiqueDeLaPrise {
  if (adresse === null || typeof Audio === "undefined") return MUETTE;
  let audio: HTMLAudioElement | null = null;
  let enLecture = false;
  let fondu: ReturnType<typeof setInterval> | undefined;
  const arreterLeFondu = () => {
    clearInterval(fondu);
    fondu = undefined;
  };
  const arreter = () => {
    arreterLeFondu();
    enLecture = false;
    if (!audio) return;
    audio.pause();
    audio.currentTime = 0;
    audio.volume = 1;
  };
  return {
    demarrer: () => {
      if (enLecture) return;
      arreterLeFondu();
      try {
        if (!audio) {
          audio = creerLAudio(adresse);
          audio.loop = true;
          audio.preload = "auto";
        }
        audio.volume = 1;
        audio.currentTime = 0;
        enLecture = true;
        const lecture = audio.play();
        void Promise.resolve(lecture).catch((erreur: unknown) => {
            enLecture = false;
            console.warn("[musiquePendantLaPrise] lecture refusée, prise continuée :", erreur);
          });
      } catch (erreur) {
        enLecture = false;
        console.warn("[musiquePendantLaPrise] lecture impossible, prise continuée :", erreur);
      }
    },
    fondu: () => {
      if (!enLecture || fondu !== undefined || !audio) return;
      const son = audio;
      const pas = son.volume / PAS_PAR_FONDU;
      fondu = setInterval(() => {
        const suivant = son.volume - pas;
        if (suivant <= VOLUME_NUL) arreter();
        else son.volume = suivant;
      }, PAS_DU_FONDU_MS);
    },
    arreter,
  };
}
