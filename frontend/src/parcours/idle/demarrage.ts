// The home screen's decisions: what a press means, what the screen shows, how a journey
// starts and how the previous one is cleaned up. The engine and the shell come in as
// dependencies, so each step can be played without a page.
import { CODE_DISQUE_PLEIN, estUneApiError } from "@pelmorane/port-moteur";

import { attendreLesFermetures } from "../../moteur/fermeturesEnAttente";

export const COIN_DE_SORTIE_PX = 88;
export const APPUI_DE_SORTIE_MS = 1_000;
export const SONDAGE_DE_L_ACCUEIL_MS = 5_000;

export interface Appui {
  id: number;
  instant: number;
  dansLeCoin: boolean;
}

/** The top-right square where the operators' exit gesture begins. */
export function dansLeCoinDeSortie(x: number, y: number, largeurDeLaFenetre: number): boolean {
  return x >= largeurDeLaFenetre - COIN_DE_SORTIE_PX && y <= COIN_DE_SORTIE_PX;
}

/** A press starts a journey unless it is a long press that began in the exit corner. */
export function lAppuiDemarre(appui: Appui, relacheA: number): boolean {
  return !(appui.dansLeCoin && relacheA - appui.instant >= APPUI_DE_SORTIE_MS);
}

/** Texts are shown unless `show_texts` is false, or the text "false" in any case. */
export function textesAffiches(option: unknown): boolean {
  return !(option === false || (typeof option === "string" && option.trim().toLowerCase() === "false"));
}

export function estUneListeDeTextes(valeur: unknown): valeur is string[] {
  return Array.isArray(valeur) && valeur.every((v) => typeof v === "string");
}

/** The one capture mode to preselect: the single element of the list, else none. */
export function modeUnique(modes: unknown): string | null {
  return estUneListeDeTextes(modes) && modes.length === 1 ? modes[0]! : null;
}

/** A camera status answer that tells something: a text `state`, and not out of order. */
export function lectureDeLaCamera(reponse: unknown): { connectee: boolean } | null {
  if (typeof reponse !== "object" || reponse === null) return null;
  const { state, error_code } = reponse as { state?: unknown; error_code?: unknown };
  if (typeof state !== "string" || error_code === "CAMERA-033") return null;
  return { connectee: state === "connected" };
}

/** Whether the commerce home answer makes payment unavailable; a failure makes it available. */
export const paiementIndisponible = (reponse: unknown): boolean =>
  typeof reponse === "object" && reponse !== null && (reponse as { paiement_indisponible?: unknown }).paiement_indisponible === true;

export interface DependancesDuDemarrage {
  prendreUnJeton: () => Promise<boolean>;
  reconcilierLeJeton: () => Promise<void>;
  demarrerLaSeance: () => Promise<unknown>;
  /** The enabled capture modes of a fresh runtime configuration (throws when it cannot be read). */
  relireLesModes: () => Promise<unknown>;
  modesActuels: unknown;
  poserLaSeance: (id: string) => void;
  oublierLAttenteDuMedia: () => void;
  choisirLeMode: (mode: string) => Promise<unknown>;
  poserLeMode: (mode: string) => void;
  allerALaSuite: () => Promise<void>;
}

export type IssueDuDemarrage = "suite" | "maintenance" | "disque_plein";

/** Steps 2 to 7 of a journey's start (the screen holds the one-at-a-time flag). */
export async function demarrerUnParcours(deps: DependancesDuDemarrage): Promise<IssueDuDemarrage> {
  if (!(await deps.prendreUnJeton())) return "maintenance";
  let reponse: Record<string, unknown> = {};
  try {
    const lue = await deps.demarrerLaSeance();
    if (typeof lue === "object" && lue !== null) reponse = lue as Record<string, unknown>;
  } catch (erreur) {
    if (estUneApiError(erreur) && erreur.status === 409 && erreur.code === CODE_DISQUE_PLEIN) {
      await deps.reconcilierLeJeton();
      return "disque_plein";
    }
    console.error("[IdleScreen] Erreur session/start (non bloquant):", erreur);
  }
  if (typeof reponse.session_id === "string" && reponse.session_id !== "") deps.poserLaSeance(reponse.session_id);
  deps.oublierLAttenteDuMedia();

  let mode = modeUnique(deps.modesActuels);
  if (reponse.environment_changed === true) {
    try {
      const modes = await deps.relireLesModes();
      if (estUneListeDeTextes(modes)) mode = modeUnique(modes);
    } catch (erreur) {
      console.warn("[IdleScreen] Relecture de la configuration impossible (non bloquant):", erreur);
    }
  }
  if (mode !== null) {
    try {
      await deps.choisirLeMode(mode);
    } catch (erreur) {
      console.error("[IdleScreen] Erreur session/capture-mode (non bloquant):", erreur);
    }
    deps.poserLeMode(mode);
  }
  await deps.allerALaSuite();
  return "suite";
}

export interface DependancesDeLEntree {
  reinitialiserLaSeance: () => Promise<unknown>;
  reconcilierLeJeton: () => Promise<void>;
  prechaufferLaCamera: () => Promise<unknown>;
}

/** The background clean-up of the previous journey, in order, none of it blocking. */
export async function nettoyerLeParcoursPrecedent(deps: DependancesDeLEntree): Promise<void> {
  await attendreLesFermetures();
  try {
    console.log("[IdleScreen] Reset session au montage...");
    await deps.reinitialiserLaSeance();
    console.log("[IdleScreen] Session reset OK");
  } catch (erreur) {
    console.warn("[IdleScreen] Erreur reset session (non bloquant):", erreur);
  }
  await deps.reconcilierLeJeton().catch(() => {});
  deps.prechaufferLaCamera().catch((erreur: unknown) => console.warn("[IdleScreen] Erreur warmup caméra (non bloquant):", erreur));
}
