// Leaving the application from the page, and the hook through which the exit lock sees a
// close request of the kiosk window first.
import { invoke } from "@pelmorane/vantor-api/core";
import { exit } from "@pelmorane/vantor-api/process";
import { Window } from "@pelmorane/vantor-api/window";

import { isVantor } from "./presence";

const DUREE_DE_LA_FERMETURE_MS = 5_000;

const etat = {
  fermetureEnCours: false,
  minuterie: null as ReturnType<typeof setTimeout> | null,
  intercepteur: null as (() => void) | null,
};

/** True for 5 s after a quit started: the kiosk window's close request then goes through. */
export function fermetureEnCours(): boolean {
  return etat.fermetureEnCours;
}

/**
 * Ends the program. `explicite`: the operator quit through the exit lock, which lets the
 * shell install a kept update on the way out.
 */
export async function quitterLApplication(options: { explicite?: boolean } = {}): Promise<void> {
  if (options.explicite && isVantor()) {
    try {
      await invoke("noter_la_sortie_explicite");
    } catch {
      // The note only lets an update install at exit: quitting goes on without it.
    }
  }
  etat.fermetureEnCours = true;
  if (etat.minuterie !== null) clearTimeout(etat.minuterie);
  etat.minuterie = setTimeout(() => {
    etat.fermetureEnCours = false;
    etat.minuterie = null;
  }, DUREE_DE_LA_FERMETURE_MS);
  try {
    await exit(0);
    return;
  } catch (erreur) {
    console.error("[sortie] fin du programme refusée, fermeture de la fenêtre", erreur);
  }
  try {
    const borne = await Window.getByLabel("main");
    if (borne) await borne.close();
    else window.close();
  } catch {
    window.close();
  }
}

/** Registers the exit lock's handler of close requests; gives what removes it. */
export function intercepterLaSortie(intercepteur: () => void): () => void {
  etat.intercepteur = intercepteur;
  return () => {
    if (etat.intercepteur === intercepteur) etat.intercepteur = null;
  };
}

/** Hands a close request to the exit lock; false when no lock is there to take it. */
export function demanderLaSortie(): boolean {
  const intercepteur = etat.intercepteur;
  if (!intercepteur) return false;
  intercepteur();
  return true;
}
