// The texts of a refused print, for every print request of the page, by the error's code.
import { estUneApiError } from "@pelmorane/port-moteur";

import { messageDErreur } from "./messageDErreur";

export const CLES_DES_ERREURS_D_IMPRESSION: Readonly<Record<string, string>> = {
  "DELIVERY-MAX-COPIES": "errors.print.limitReached",
  "DELIVERY-007": "errors.print.notConfigured",
  MASK_INCOMPATIBLE_WITH_LOADED_PAPER: "errors.print.paperIncompatible",
  "DELIVERY-QUOTA-REACHED": "errors.print.quotaReached",
};

export function messageDErreurDImpression(erreur: unknown, traduire: (cle: string) => string): { message: string; code?: string } {
  return messageDErreur(erreur, traduire, CLES_DES_ERREURS_D_IMPRESSION, traduire("errors.print.unavailable"));
}

/** A new print request id, so that the engine knows a retry of the same order. */
export function nouvelIdDeDemande(aleatoire: () => number = Math.random, maintenant: () => number = Date.now): string {
  try {
    if (typeof crypto !== "undefined" && typeof crypto.randomUUID === "function") return crypto.randomUUID();
  } catch {
    // Made below without the browser's generator.
  }
  const suffixe = Array.from({ length: 8 }, () => Math.floor(aleatoire() * 36).toString(36)).join("");
  return `imp-${maintenant()}-${suffixe}`;
}

/**
 * A refused print of the souvenirs that the guest is not told about: the engine already
 * printed that order (a retry it recognised), or the prints must be bought first. Null for
 * any other refusal.
 */
export function refusDesSouvenirs(erreur: unknown): "deja_traitee" | "a_payer" | null {
  if (!estUneApiError(erreur)) return null;
  if (erreur.code === "DELIVERY-PRINT-DEJA-TRAITEE") return "deja_traitee";
  if (erreur.code === "COMMERCE-PAIEMENT-REQUIS" && erreur.details?.raison === "tirages") return "a_payer";
  return null;
}
