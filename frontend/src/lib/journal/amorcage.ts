// First module of the page: the screen journal starts before anything else can fail, and
// takes over the errors that the boot page kept.
import {
  brancherLesErreursDeLaFenetre,
  creerLEnvoiAuMoteur,
  decrireUnRejet,
  demarrerLeJournal,
  journaliserUneErreur,
  suffixeDeFichier,
} from "@pelmorane/port-moteur/journal";
import { VERSION_DE_LA_PAGE } from "@pelmorane/port-moteur";

import { useSessionStore } from "../../moteur/sessionStore";

interface ErreurDuDemarrage {
  message?: unknown;
  fichier?: unknown;
  ligne?: unknown;
}

declare global {
  interface Window {
    __erreursDuDemarrage?: ErreurDuDemarrage[] | null;
  }
}

export function amorcerLeJournal(fenetre: Window = window): void {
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
    for (const erreur of precoces.slice(0, 50)) {
      journaliserUneErreur(
        "script",
        String(erreur?.message ?? "") + suffixeDeFichier(erreur?.fichier, erreur?.ligne),
        fenetre.location.pathname || "/",
        null,
      );
    }
  }
  brancherLesErreursDeLaFenetre(fenetre, { decrireUnRejet });
}

amorcerLeJournal();
