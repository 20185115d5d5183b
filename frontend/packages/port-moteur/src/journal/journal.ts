// The screen journal: a small queue of screen events sent to the engine in delayed batches.
// It must never disturb a guest: every operation swallows its own failures, the queue is
// bounded, the engine's own start-up is not reported, and an error is recorded at most once
// a minute.
import {
  erreurAIgnorer,
  messageDe,
  normaliserLaRoute,
  normaliserLeMessage,
  suffixeDeFichier,
} from "./normalisation";

export const LIMITE_DE_LA_FILE = 50;
export const DELAI_DU_PREMIER_ENVOI_MS = 2_000;
export const DELAI_DE_L_ENVOI_MS = 5_000;
export const DELAI_APRES_INJOIGNABLE_MS = 30_000;
export const FENETRE_DES_DOUBLONS_MS = 60_000;
export const ERREURS_RETENUES = 200;
export const INTERVALLE_DES_AVERTISSEMENTS_MS = 60_000;

export type Issue = "accepte" | "refuse" | "injoignable";
export type Genre = "script" | "promesse" | "rendu" | "appel";

export type EvenementDuJournal =
  | { type: "ecrans_demarres"; seance: null; payload: { ecran: string; version: string; user_agent: string } }
  | { type: "media_affiche"; seance: string | null; payload: { etape: string; mode: string; attente_ms: number } }
  | {
      type: "erreur_ecran";
      seance: string | null;
      payload: { ecran: string; genre: Genre; message: string; route: string; statut: number | null };
    };

export interface ReglagesDuJournal {
  ecran: string;
  version: string;
  envoyer: (evenements: EvenementDuJournal[]) => Promise<Issue>;
  seance: () => string | null | undefined;
  maintenant?: () => number;
}

interface EtatDuJournal {
  reglages: ReglagesDuJournal;
  file: EvenementDuJournal[];
  abandonnes: number;
  enVol: boolean;
  minuterie: ReturnType<typeof setTimeout> | null;
  dernieresErreurs: Map<string, number>;
  dernierAvertissement: number | null;
  reponseVue: boolean;
}

let journal: EtatDuJournal | null = null;

function maintenant(etat: EtatDuJournal): number {
  return etat.reglages.maintenant ? etat.reglages.maintenant() : Date.now();
}

function sansEchec(action: () => void): void {
  try {
    action();
  } catch {
    // The journal never throws into the page.
  }
}

export function demarrerLeJournal(reglages: ReglagesDuJournal): void {
  sansEchec(() => {
    if (journal?.minuterie) clearTimeout(journal.minuterie);
    journal = {
      reglages,
      file: [],
      abandonnes: 0,
      enVol: false,
      minuterie: null,
      dernieresErreurs: new Map(),
      dernierAvertissement: null,
      reponseVue: false,
    };
  });
}

/** Stops the journal and forgets its queue (tests, and a page that replaces it). */
export function arreterLeJournal(): void {
  sansEchec(() => {
    if (journal?.minuterie) clearTimeout(journal.minuterie);
    journal = null;
  });
}

/** What the journal holds, for tests and diagnostics. */
export function etatDuJournal(): { file: readonly EvenementDuJournal[]; abandonnes: number; reponseVue: boolean } | null {
  return journal ? { file: [...journal.file], abandonnes: journal.abandonnes, reponseVue: journal.reponseVue } : null;
}

export function noterUneReponseDuMoteur(): void {
  if (journal) journal.reponseVue = true;
}

function planifier(etat: EtatDuJournal, delai: number): void {
  if (etat.minuterie !== null || etat.enVol) return;
  etat.minuterie = setTimeout(() => {
    etat.minuterie = null;
    void envoyer(etat);
  }, delai);
}

function mettreEnFile(evenement: EvenementDuJournal): void {
  const etat = journal;
  if (!etat) return;
  if (etat.file.length >= LIMITE_DE_LA_FILE) {
    etat.abandonnes += 1;
    return;
  }
  etat.file.push(evenement);
  planifier(etat, DELAI_DU_PREMIER_ENVOI_MS);
}

function courirContreLaMontre(envoi: Promise<Issue>): Promise<Issue> {
  return new Promise<Issue>((resoudre) => {
    const minuterie = setTimeout(() => resoudre("injoignable"), DELAI_DE_L_ENVOI_MS);
    envoi.then(
      (issue) => {
        clearTimeout(minuterie);
        resoudre(issue);
      },
      () => {
        clearTimeout(minuterie);
        resoudre("injoignable");
      },
    );
  });
}

async function envoyer(etat: EtatDuJournal): Promise<void> {
  try {
    if (journal !== etat || etat.enVol || etat.file.length === 0) return;
    if (etat.minuterie !== null) {
      clearTimeout(etat.minuterie);
      etat.minuterie = null;
    }
    const lot = etat.file.slice(0, LIMITE_DE_LA_FILE);
    etat.enVol = true;
    let issue: Issue;
    try {
      issue = await courirContreLaMontre(Promise.resolve().then(() => etat.reglages.envoyer(lot)));
    } finally {
      etat.enVol = false;
    }
    if (journal !== etat) return;
    if (issue === "injoignable") {
      planifier(etat, DELAI_APRES_INJOIGNABLE_MS);
      return;
    }
    if (issue === "refuse") {
      etat.abandonnes += lot.length;
      const instant = maintenant(etat);
      if (etat.dernierAvertissement === null || instant - etat.dernierAvertissement >= INTERVALLE_DES_AVERTISSEMENTS_MS) {
        etat.dernierAvertissement = instant;
        console.warn(
          `[journal] le moteur a refusé ${lot.length} événement(s) des écrans (moteur trop ancien ?) : abandonnés, ${etat.abandonnes} au total`,
        );
      }
    }
    etat.file.splice(0, lot.length);
    if (etat.file.length > 0) planifier(etat, DELAI_DU_PREMIER_ENVOI_MS);
  } catch {
    // A failing send must not reach the page.
  }
}

function seanceCourante(etat: EtatDuJournal): string | null {
  try {
    return etat.reglages.seance() ?? null;
  } catch {
    return null;
  }
}

export function journaliserLeDemarrage(userAgent: string): void {
  sansEchec(() => {
    const etat = journal;
    if (!etat) return;
    mettreEnFile({
      type: "ecrans_demarres",
      seance: null,
      payload: { ecran: etat.reglages.ecran, version: etat.reglages.version, user_agent: normaliserLeMessage(userAgent) },
    });
  });
}

export function journaliserUnMedia(etape: string, mode: string, attenteMs: number): void {
  sansEchec(() => {
    const etat = journal;
    if (!etat || typeof attenteMs !== "number" || !Number.isFinite(attenteMs)) return;
    mettreEnFile({
      type: "media_affiche",
      seance: seanceCourante(etat),
      payload: { etape, mode, attente_ms: Math.max(0, Math.round(attenteMs)) },
    });
  });
}

export function journaliserUneErreur(genre: Genre, message: string, route: string, statut: number | null): void {
  sansEchec(() => {
    const etat = journal;
    if (!etat) return;
    if (statut === 0 && !etat.reponseVue) return;
    const texte = normaliserLeMessage(String(message));
    if (erreurAIgnorer(texte)) return;
    const routeNormalisee = normaliserLaRoute(String(route));
    const cle = `${genre}|${routeNormalisee}|${statut ?? ""}|${texte}`;
    const instant = maintenant(etat);
    const precedent = etat.dernieresErreurs.get(cle);
    if (precedent !== undefined && instant - precedent < FENETRE_DES_DOUBLONS_MS) return;
    etat.dernieresErreurs.delete(cle);
    etat.dernieresErreurs.set(cle, instant);
    while (etat.dernieresErreurs.size > ERREURS_RETENUES) {
      const plusAncienne = etat.dernieresErreurs.keys().next().value as string;
      etat.dernieresErreurs.delete(plusAncienne);
    }
    mettreEnFile({
      type: "erreur_ecran",
      seance: seanceCourante(etat),
      payload: { ecran: etat.reglages.ecran, genre, message: texte, route: routeNormalisee, statut },
    });
  });
}

function cheminCourant(): string {
  try {
    return typeof window !== "undefined" ? window.location.pathname || "/" : "/";
  } catch {
    return "/";
  }
}

export function journaliserUneErreurDeRendu(erreur: unknown): void {
  sansEchec(() => journaliserUneErreur("rendu", messageDe(erreur), cheminCourant(), null));
}

/** A failed call is worth a record when the engine is unreachable or failed on its own. */
export function appelAJournaliser(statut: number, code: string | undefined): boolean {
  if (statut === 0) return true;
  return statut >= 500 && statut !== 502 && statut !== 503 && statut !== 504 && code === undefined;
}

export function journaliserUnAppel(appel: {
  methode: string;
  adresse: string;
  statut: number;
  code?: string;
  message: string;
}): void {
  sansEchec(() => {
    if (normaliserLaRoute(appel.adresse).endsWith("/journal/ecrans")) return;
    if (!appelAJournaliser(appel.statut, appel.code)) return;
    journaliserUneErreur(
      "appel",
      `${appel.methode.toUpperCase()} ${appel.code ?? appel.message}`,
      appel.adresse,
      appel.statut,
    );
  });
}

export interface DescriptionDUnRejet {
  message: string;
  statut: number | null;
}

/** Listens to the window's uncaught errors and rejections; answers what removes both. */
export function brancherLesErreursDeLaFenetre(
  fenetre: Window,
  options: { decrireUnRejet?: (raison: unknown) => DescriptionDUnRejet | null } = {},
): () => void {
  const surErreur = (evenement: ErrorEvent) => {
    sansEchec(() => {
      const message = evenement.message || messageDe(evenement.error);
      journaliserUneErreur("script", message + suffixeDeFichier(evenement.filename, evenement.lineno), cheminDe(fenetre), null);
    });
  };
  const surRejet = (evenement: PromiseRejectionEvent) => {
    sansEchec(() => {
      const description = options.decrireUnRejet
        ? options.decrireUnRejet(evenement.reason)
        : { message: messageDe(evenement.reason), statut: null };
      if (description === null) return;
      journaliserUneErreur("promesse", description.message, cheminDe(fenetre), description.statut);
    });
  };
  fenetre.addEventListener("error", surErreur);
  fenetre.addEventListener("unhandledrejection", surRejet);
  return () => {
    fenetre.removeEventListener("error", surErreur);
    fenetre.removeEventListener("unhandledrejection", surRejet);
  };
}

function cheminDe(fenetre: Window): string {
  try {
    return fenetre.location.pathname || "/";
  } catch {
    return "/";
  }
}
