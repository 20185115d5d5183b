// The page's way of handing a batch to the engine: a plain POST, outside the engine client,
// so that a failing journal call never feeds the journal itself.
import { ORIGINE_DU_MOTEUR } from "../origine";
import { estUneApiError } from "../erreurs";
import { DELAI_DE_L_ENVOI_MS, appelAJournaliser, type DescriptionDUnRejet, type EvenementDuJournal, type Issue } from "./journal";
import { messageDe } from "./normalisation";

export const ADRESSE_DU_JOURNAL = `${ORIGINE_DU_MOTEUR}/api/v1/journal/ecrans`;

export function issueDuStatut(statut: number): Issue {
  if (statut >= 200 && statut <= 299) return "accepte";
  if (statut === 408 || statut === 429 || statut >= 500 || statut <= 0) return "injoignable";
  return "refuse";
}

export function creerLEnvoiAuMoteur(adresse = ADRESSE_DU_JOURNAL): (evenements: EvenementDuJournal[]) => Promise<Issue> {
  return async (evenements) => {
    const abandon = new AbortController();
    const minuterie = setTimeout(() => abandon.abort(), DELAI_DE_L_ENVOI_MS);
    try {
      const reponse = await fetch(adresse, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ events: evenements }),
        signal: abandon.signal,
      });
      return issueDuStatut(reponse.status);
    } catch {
      return "injoignable";
    } finally {
      clearTimeout(minuterie);
    }
  };
}

/**
 * How an unhandled rejection is told: engine errors the page gave up are not worth it, other
 * engine errors only under the call rule, anything else by its message.
 */
export function decrireUnRejet(raison: unknown): DescriptionDUnRejet | null {
  if (estUneApiError(raison)) {
    if (raison.abandonDuClient) return null;
    if (!appelAJournaliser(raison.status, raison.codeValide)) return null;
    return {
      message: `ApiError ${raison.status}${raison.codeValide ? " " + raison.codeValide : ""}`,
      statut: raison.status,
    };
  }
  return { message: messageDe(raison), statut: null };
}
