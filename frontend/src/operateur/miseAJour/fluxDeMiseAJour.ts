// The shell's update as the page drives it at start-up: the check, the shell's say on a
// non-mandatory update, then download (or the shell's own kept package), a quiet engine, the
// engine stopped and the install. Every step after the update lock gives the lock back on
// failure, so that guests and the background update can go on. A lock that cannot be given
// back, or a restart that is refused, is never passed off as success: the attempt rejects,
// and the screen shows it as a failed download.
import type { DownloadEvent, Update } from "@pelmorane/vantor-api/updater";

export const LIMITE_DE_LA_VERIFICATION_MS = 10_000;
export const LIMITE_DU_TELECHARGEMENT_MS = 900_000;
export const INTERVALLE_DU_CONTROLE_MS = 5_000;
export const SEUIL_DE_RALENTISSEMENT_MS = 60_000;
export const LIMITE_DE_LA_DECISION_DU_LANCEUR_MS = 15_000;

/** The update handle as the flow uses it (the framework's `Update`). */
export type MiseAJourBrute = Pick<Update, "version" | "body" | "rawJson" | "download" | "install" | "close">;

export type OffreDeMiseAJour = {
  version: string;
  notes: string | null;
  isMandatory: boolean;
  raw: MiseAJourBrute;
};

export type GenreDeLOffre = "obligatoire" | "automatique";

export type ResultatDeLaMiseAJour = { ok: true } | { ok: false; reason: string };

export type RappelsDeLaMiseAJour = {
  progress: (pourcent: number | null) => void;
  stalled: (ralenti: boolean) => void;
  phase: (phase: "downloading" | "installing") => void;
};

type Invoquer = <T = unknown>(commande: string, args?: Record<string, unknown>) => Promise<T>;

export type ServicesDuFlux = {
  check: (options: { timeout: number }) => Promise<MiseAJourBrute | null>;
  invoke: Invoquer;
  dansVantor: () => boolean;
  telechargementDuLanceur: { version: () => Promise<string | null>; installer: (version: string) => Promise<void> };
  maintenant?: () => number;
};

/** Settles with the promise, or with `repli` once `ms` have passed. */
export function course<T, R>(promesse: Promise<T>, ms: number, repli: R): Promise<T | R> {
  return new Promise((fini, echoue) => {
    const delai = setTimeout(() => fini(repli), ms);
    promesse.then(
      (valeur) => {
        clearTimeout(delai);
        fini(valeur);
      },
      (erreur: unknown) => {
        clearTimeout(delai);
        echoue(erreur instanceof Error ? erreur : new Error(String(erreur)));
      },
    );
  });
}

function liberer(brute: MiseAJourBrute | null | undefined): void {
  if (!brute) return;
  try {
    brute.close().catch(() => {});
  } catch {
    // Releasing is best effort: the shell frees its handles with the page anyway.
  }
}

export function enOffre(brute: MiseAJourBrute): OffreDeMiseAJour {
  return {
    version: brute.version,
    notes: typeof brute.body === "string" ? brute.body : null,
    isMandatory: brute.rawJson?.is_mandatory === true,
    raw: brute,
  };
}

export function creerLeFluxDeMiseAJour(services: ServicesDuFlux) {
  const maintenant = services.maintenant ?? Date.now;

  async function verifier(): Promise<MiseAJourBrute | null> {
    try {
      return await services.check({ timeout: LIMITE_DE_LA_VERIFICATION_MS });
    } catch {
      return null;
    }
  }

  async function checkForUpdate(): Promise<OffreDeMiseAJour | null> {
    if (!services.dansVantor()) return null;
    const brute = await verifier();
    return brute ? enOffre(brute) : null;
  }

  function discardUpdate(offre: OffreDeMiseAJour | null | undefined): void {
    liberer(offre?.raw);
  }

  async function relacherLeVerrou(): Promise<void> {
    await services.invoke("release_update_lock");
  }

  async function runUpdate(offre: OffreDeMiseAJour, rappels: RappelsDeLaMiseAJour): Promise<ResultatDeLaMiseAJour> {
    try {
      await services.invoke("acquire_update_lock");
    } catch (erreur) {
      return { ok: false, reason: String(erreur) };
    }

    const fraiche = await verifier();
    const lacher = () => {
      liberer(offre.raw);
      if (fraiche !== offre.raw) liberer(fraiche);
    };
    const echec = async (reason: string): Promise<ResultatDeLaMiseAJour> => {
      try {
        await relacherLeVerrou();
      } finally {
        lacher();
      }
      return { ok: false, reason };
    };
    if (!fraiche) return echec("gone");

    const gardee = await services.telechargementDuLanceur.version().catch(() => null);
    const reutiliser = gardee !== null && gardee === fraiche.version;

    let dernierProgres = maintenant();
    let recus = 0;
    let total: number | null = null;
    const controle = setInterval(() => rappels.stalled(maintenant() - dernierProgres > SEUIL_DE_RALENTISSEMENT_MS), INTERVALLE_DU_CONTROLE_MS);

    rappels.phase("downloading");
    if (!reutiliser) {
      try {
        await fraiche.download(
          (evenement: DownloadEvent) => {
            if (evenement.event === "Started") {
              const longueur = evenement.data.contentLength;
              total = typeof longueur === "number" && longueur > 0 ? longueur : null;
            } else if (evenement.event === "Progress") {
              recus += evenement.data.chunkLength;
              dernierProgres = maintenant();
              rappels.progress(total ? Math.round((recus / total) * 100) : null);
            }
          },
          { timeout: LIMITE_DU_TELECHARGEMENT_MS },
        );
      } catch {
        clearInterval(controle);
        return echec("download_failed");
      }
    }
    clearInterval(controle);

    const calme = await services.invoke<boolean>("backend_is_quiet_now").catch(() => false);
    if (calme !== true) return echec("busy_backend");

    rappels.phase("installing");
    try {
      await services.invoke("shutdown_backend_for_update");
      if (reutiliser) await services.telechargementDuLanceur.installer(fraiche.version);
      else await fraiche.install();
    } catch (erreur) {
      console.error("[MiseAJour] arrêt du moteur ou installation en échec : relance de l'application", erreur);
      try {
        await services.invoke("restart_app_for_recovery");
      } catch (refus) {
        // No restart is coming: the lock goes back first, so that guests and the background
        // update are not shut out, then the attempt ends as a failed one.
        console.error("[MiseAJour] relance de l'application refusée", refus);
        try {
          await relacherLeVerrou();
        } finally {
          lacher();
        }
        throw refus instanceof Error ? refus : new Error(String(refus));
      }
    }
    return { ok: true };
  }

  return { checkForUpdate, runUpdate, discardUpdate };
}

export type FluxDeMiseAJour = ReturnType<typeof creerLeFluxDeMiseAJour>;

/** The start-up's offer, computed once and shared for the page's life. */
export function creerLaMiseAJourAuDemarrage(flux: FluxDeMiseAJour, invoke: Invoquer) {
  let promesse: Promise<OffreDeMiseAJour | null> | null = null;
  let offre: OffreDeMiseAJour | null = null;
  let genre: GenreDeLOffre | null = null;
  let abandonnee = false;

  async function calculer(): Promise<OffreDeMiseAJour | null> {
    const verification = flux.checkForUpdate().catch(() => null);
    const trouvee = await course(verification, LIMITE_DE_LA_VERIFICATION_MS, "delai" as const);
    if (trouvee === "delai") {
      // Too late for this start: an offer that still comes is let go.
      void verification.then((tard) => flux.discardUpdate(tard));
      return null;
    }
    if (!trouvee) return null;
    if (trouvee.isMandatory) {
      offre = trouvee;
      genre = "obligatoire";
      return trouvee;
    }
    const demandee = await course(
      invoke<unknown>("mise_a_jour_au_demarrage").catch(() => null),
      LIMITE_DE_LA_DECISION_DU_LANCEUR_MS,
      null,
    );
    if (typeof demandee === "string" && demandee === trouvee.version) {
      offre = trouvee;
      genre = "automatique";
      return trouvee;
    }
    flux.discardUpdate(trouvee);
    return null;
  }

  return {
    verifierLaMiseAJourAuDemarrage: (): Promise<OffreDeMiseAJour | null> => {
      if (abandonnee) return Promise.resolve(null);
      promesse ??= calculer();
      return promesse;
    },
    typeDeLaMiseAJourProposee: (): GenreDeLOffre | null => genre,
    miseAJourProposee: (): OffreDeMiseAJour | null => offre,
    abandonnerLaMiseAJour: (): void => {
      flux.discardUpdate(offre);
      offre = null;
      genre = null;
      abandonnee = true;
    },
    installerLaMiseAJourProposee: (proposee: OffreDeMiseAJour, rappels: RappelsDeLaMiseAJour) => flux.runUpdate(proposee, rappels),
  };
}
