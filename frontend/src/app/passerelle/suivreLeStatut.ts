// What the gate keeps of the engine statuses it receives.
import type { StatutDuMoteur } from "../../socle/pont/commandes";

export interface EtatDeLaPasserelle {
  status: StatutDuMoteur | null;
  /** A ready engine was lost; true until it is ready again. */
  moteurPerdu: boolean;
}

export const STATUT_PRET_REUTILISE: StatutDuMoteur = { state: "ready", reused: true };

export function etatInitial(dansLaCoque: boolean): EtatDeLaPasserelle {
  return dansLaCoque ? { status: null, moteurPerdu: false } : { status: STATUT_PRET_REUTILISE, moteurPerdu: false };
}

export function suivreLeStatut(precedent: EtatDeLaPasserelle, recu: StatutDuMoteur): EtatDeLaPasserelle {
  if (recu.state === "ready") return { status: recu, moteurPerdu: false };
  return { status: recu, moteurPerdu: precedent.moteurPerdu || precedent.status?.state === "ready" };
}

/** A payload from the shell, accepted only when it is a status record. */
export function lireUnStatut(valeur: unknown): StatutDuMoteur | null {
  if (typeof valeur !== "object" || valeur === null) return null;
  const etat = (valeur as { state?: unknown }).state;
  return etat === "starting" || etat === "ready" || etat === "failed" ? (valeur as StatutDuMoteur) : null;
}
