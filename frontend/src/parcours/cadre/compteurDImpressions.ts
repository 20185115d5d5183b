// The printer's counter as the frame's badge and the print and results screens read it, and
// the decisions they share: whether printing is hidden, how many copies a guest may ask.
import { apiClient, estUneApiError } from "@pelmorane/port-moteur";

import { estUnObjet } from "../../moteur/configuration/configurationActive";

export const CODE_IMPRIMANTE_NON_PRETE = "DELIVERY-PRINTER-NOT-READY";
export const CODE_MAXIMUM_DE_COPIES = "DELIVERY-MAX-COPIES";

export interface CompteurDImpressions {
  remaining: number | null;
  capacity: number | null;
  source: "printer" | "quota" | null;
  imprimante_prete: boolean | null;
  pannes: string[];
  impression_si_panne: "imprimer" | "masquer";
}

export const COMPTEUR_VIDE: CompteurDImpressions = {
  remaining: null,
  capacity: null,
  source: null,
  imprimante_prete: null,
  pannes: [],
  impression_si_panne: "masquer",
};

const nombreOuNul = (valeur: unknown) => (typeof valeur === "number" && Number.isFinite(valeur) ? valeur : null);
const textes = (valeur: unknown): string[] =>
  Array.isArray(valeur) ? valeur.filter((v): v is string => typeof v === "string") : [];

export function lireLeCompteur(reponse: unknown): CompteurDImpressions {
  if (!estUnObjet(reponse)) return { ...COMPTEUR_VIDE, pannes: [] };
  return {
    remaining: nombreOuNul(reponse.remaining),
    capacity: nombreOuNul(reponse.capacity),
    source: reponse.source === "printer" || reponse.source === "quota" ? reponse.source : null,
    imprimante_prete: typeof reponse.imprimante_prete === "boolean" ? reponse.imprimante_prete : null,
    pannes: textes(reponse.pannes),
    impression_si_panne: reponse.impression_si_panne === "imprimer" ? "imprimer" : "masquer",
  };
}

/** GET /delivery/print/counter, read. */
export async function lireLeCompteurDImpressions(): Promise<CompteurDImpressions> {
  return lireLeCompteur((await apiClient.get<unknown>("/delivery/print/counter")).data);
}

/** Printing is hidden while the printer is not ready and the event hides printing then. */
export function impressionMasquee(compteur: CompteurDImpressions | null): boolean {
  return compteur?.imprimante_prete === false && compteur.impression_si_panne === "masquer";
}

function codeDe(erreur: unknown): string | undefined {
  return estUneApiError(erreur) ? erreur.code : undefined;
}

export function estImprimanteNonPrete(erreur: unknown): boolean {
  return codeDe(erreur) === CODE_IMPRIMANTE_NON_PRETE;
}

/** For a "maximum copies reached" refusal: the copies already printed (none when unreadable); null for any other error. */
export function maximumDeCopiesAtteint(erreur: unknown): { dejaImprimees: number | null } | null {
  if (codeDe(erreur) !== CODE_MAXIMUM_DE_COPIES) return null;
  const deja = estUneApiError(erreur) ? erreur.details?.deja_imprimees : undefined;
  return { dejaImprimees: typeof deja === "number" && Number.isInteger(deja) && deja >= 0 ? deja : null };
}

export function marquerImprimanteNonPrete(compteur: CompteurDImpressions | null): CompteurDImpressions {
  return { ...(compteur ?? COMPTEUR_VIDE), imprimante_prete: false, impression_si_panne: "masquer" };
}

/** The printer's faults: `pannes` when there are some, else the texts of `printer_not_ready`. */
export function pannesDeLImprimante(enregistrement: unknown): string[] {
  if (!estUnObjet(enregistrement)) return [];
  const pannes = textes(enregistrement.pannes);
  return pannes.length > 0 ? pannes : textes(enregistrement.printer_not_ready);
}

export function quotaEpuise(compteur: CompteurDImpressions | null): boolean {
  return compteur?.source === "quota" && compteur.remaining === 0;
}

/** How many copies a guest may still ask for: at least 1. */
export function copiesMaximum(
  maxCopies: number,
  dejaImprimees: number,
  credit: number | null,
  compteur: CompteurDImpressions | null,
): number {
  const limites = [maxCopies, Math.max(0, maxCopies - dejaImprimees)];
  if (credit !== null) limites.push(credit);
  if (typeof compteur?.remaining === "number") limites.push(compteur.remaining);
  return Math.max(1, Math.min(...limites));
}
