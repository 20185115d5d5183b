// The generation job as the processing screen follows it: its states, what an engine
// answer changes in the progress, the error codes' texts, and the small rules of the screen.
import { adresseDeSortie } from "@pelmorane/port-moteur";

export const ETATS_DU_TRAVAIL = [
  "idle",
  "pending",
  "generating_photo",
  "waiting_confirmation",
  "generating_video",
  "complete",
  "failed",
  "cancelled",
] as const;
export type EtatDuTravail = (typeof ETATS_DU_TRAVAIL)[number];

const TERMINAUX: ReadonlySet<EtatDuTravail> = new Set(["complete", "failed", "cancelled"]);
export const estTerminal = (etat: EtatDuTravail) => TERMINAUX.has(etat);

export function estUnEtat(valeur: unknown): valeur is EtatDuTravail {
  return typeof valeur === "string" && (ETATS_DU_TRAVAIL as readonly string[]).includes(valeur);
}

/** The generation error codes and the boothSystem keys of their texts. */
export const CLES_DES_ERREURS_DE_GENERATION: Readonly<Record<string, string>> = {
  "GENERATION-004": "errors.generation.startFailed",
  "GENERATION-009": "errors.generation.statusFailed",
  NETWORK_UNAVAILABLE: "errors.generation.network",
  GENERATION_CAP_REACHED: "errors.generation.capReached",
};
export const CLE_DE_L_ERREUR_GENERIQUE = "errors.generation.generic";
export const CODE_PLAFOND_ATTEINT = "GENERATION_CAP_REACHED";
export const CODE_DU_CHIEN_DE_GARDE = "GENERATION-TIMEOUT";

export const CHIEN_DE_GARDE_MS = 180_000;
export const PREMIER_RELEVE_MS = 1_000;
export const RELEVE_MS = 2_000;

export interface Progression {
  percent: number | null;
  step: string | null;
  message: string | null;
  restant: number | null;
  photoPrete: boolean;
  videoPrete: boolean;
}

export const PROGRESSION_INITIALE: Progression = {
  percent: null,
  step: null,
  message: null,
  restant: null,
  photoPrete: false,
  videoPrete: false,
};

const nombre = (valeur: unknown): number | undefined => (typeof valeur === "number" && Number.isFinite(valeur) ? valeur : undefined);
const texte = (valeur: unknown): string | undefined => (typeof valeur === "string" && valeur !== "" ? valeur : undefined);

/** The state a status answer brings, or the current one when it brings none. */
export function etatDuStatut(statut: Record<string, unknown>, courant: EtatDuTravail): EtatDuTravail {
  if (statut.photo_ready === true && statut.current_step === "confirmation") return "waiting_confirmation";
  return estUnEtat(statut.state) && statut.state !== "idle" ? statut.state : courant;
}

/** A status answer merged into the progress. */
export function progressionDuStatut(statut: Record<string, unknown>, avant: Progression): Progression {
  return {
    percent: nombre(statut.progress_percent) ?? nombre(statut.percent) ?? nombre(statut.progress) ?? avant.percent,
    step: texte(statut.current_step) ?? texte(statut.step) ?? avant.step,
    message: texte(statut.message) ?? avant.message,
    restant: nombre(statut.estimated_remaining_seconds) ?? nombre(statut.estimated_remaining) ?? avant.restant,
    photoPrete: typeof statut.photo_ready === "boolean" ? statut.photo_ready : avant.photoPrete,
    videoPrete: typeof statut.video_ready === "boolean" ? statut.video_ready : avant.videoPrete,
  };
}

/** A socket message's step, percent and message merged into the progress. */
export function progressionDuMessage(message: Record<string, unknown>, avant: Progression): Progression {
  return {
    ...avant,
    percent: nombre(message.percent) ?? avant.percent,
    step: texte(message.step) ?? avant.step,
    message: texte(message.message) ?? avant.message,
  };
}

/** Wait before the results: a resumed video stays at least 2 s on the screen. */
export function delaiAvantLesResultats(video: boolean, depuisLeDepartMs: number): number {
  return video ? Math.max(500, 2_000 - depuisLeDepartMs) : 500;
}

/** The address of a generation output from its path on the kiosk, whatever its separators. */
export function adresseDeLaPremiereSortie(sorties: unknown): string | null {
  if (!Array.isArray(sorties)) return null;
  const premiere: unknown = sorties[0];
  const chemin = typeof premiere === "object" && premiere !== null ? (premiere as { path?: unknown }).path : undefined;
  if (typeof chemin !== "string" || chemin === "") return null;
  const nom = chemin.slice(Math.max(chemin.lastIndexOf("\\"), chemin.lastIndexOf("/")) + 1);
  return nom === "" ? null : adresseDeSortie(nom);
}

export type CleDEtape = "step_uploading" | "step_generating_photo" | "step_generating_video" | "step_finalizing";
const ETAPES: Readonly<Record<string, CleDEtape>> = {
  uploading: "step_uploading",
  generating_photo: "step_generating_photo",
  generating_video: "step_generating_video",
  finalizing: "step_finalizing",
};

/** The text key under the animation. */
export function cleDeLEtape(phaseVideo: boolean, etape: string | null, etat: EtatDuTravail): CleDEtape {
  if (phaseVideo) return "step_generating_video";
  const connue = etape !== null ? ETAPES[etape] : undefined;
  if (connue) return connue;
  if (etat === "pending") return "step_uploading";
  if (etat === "generating_video") return "step_generating_video";
  return "step_generating_photo";
}
