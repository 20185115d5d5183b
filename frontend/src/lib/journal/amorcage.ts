// First module of the page: the screen journal starts before anything else can fail, and
// takes over the errors that the boot page kept. It imports the journal and the session
// store alone: whatever it pulled in besides would be evaluated, and could fail, before the
// journal sees anything.
import {
  VERSION_DE_LA_PAGE,
  brancherLesErreursDeLaFenetre,
  creerLEnvoiAuMoteur,
  decrireUnRejet,
  demarrerLeJournal,
  journaliserUneErreur,
  suffixeDeFichier,
} from "@pelmorane/port-moteur/journal";

import { useSessionStore } from "../../moteur/sessionStore";

/** What the boot page keeps of an error before the journal starts. */
export interface ErreurDuDemarrage {
  message?: unknown;
  fichier?: unknown;
  ligne?: unknown;
}

declare global {
  interface Window {
    __erreursDuDemarrage?: ErreurDuDemarrage[] | null;
  }
}

const LIMITE_DES_ERREURS_DU_DEMARRAGE = 50;

/** Starts the journal for the page's life; answers what unplugs its window listeners. */
export function amorcerLeJournal(fenetre: Window = window): () => void {
  demarrerLeJournal({
    ecran: "borne",
    version: VERSION_DE_LA_PAGE,
    envoyer: creerLEnvoiAuMoteur(),
    seance: () => useSessionStore.getState().sessionId,
  });
  const precoces = fenetre.__erreursDuDemarrage;
  // From now on the boot page's catcher stands aside.
  fenetre.__erreursDuDemarrage = null;
  if (Array.isArray(precoces)) {
    for (const erreur of precoces.slice(0, LIMITE_DES_ERREURS_DU_DEMARRAGE)) {
      const message = typeof erreur?.message === "string" ? erreur.message : "";
      journaliserUneErreur(
        "script",
        message + suffixeDeFichier(erreur?.fichier, erreur?.ligne),
        fenetre.location.pathname || "/",
        null,
      );
    }
  }
  return brancherLesErreursDeLaFenetre(fenetre, { decrireUnRejet });
}

amorcerLeJournal();
