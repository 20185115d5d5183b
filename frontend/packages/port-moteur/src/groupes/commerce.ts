import type { AxiosInstance } from "axios";
import { lire, poster, segment, type Reponse } from "./commun";

/** A receipt was already asked for this payment. */
export const CODE_RECU_DEJA_DEMANDE = "COMMERCE-RECU-DEJA-DEMANDE";

export type EtatDeLaVente = Reponse<{
  droit_acquis?: boolean;
  paiement_en_cours?: unknown;
  moyens?: unknown;
  evenement?: unknown;
  don?: unknown;
}>;
export type Paiement = Reponse<{ paiement_id: string }>;

export function groupeCommerce(client: AxiosInstance) {
  return {
    etat: () => lire<EtatDeLaVente>(client, "/commerce/etat"),
    accueil: () =>
      lire<Reponse<{ paiement_indisponible?: boolean; titre?: string | null; sous_titre?: string | null }>>(
        client,
        "/commerce/accueil",
      ),
    ouvrir: (moyen: string) => poster<Paiement>(client, "/commerce/paiements", { moyen }),
    lire: (paiementId: string) => lire<Paiement>(client, `/commerce/paiements/${segment(paiementId)}`),
    annuler: (paiementId: string) => poster<Paiement>(client, `/commerce/paiements/${segment(paiementId)}/annulation`),
    souvenirs: (body: { moyen: string; numerique: boolean; tirages: number }) =>
      poster<Reponse<{ paiement?: Paiement | null; accorde_localement?: boolean; tirages_accordes?: number }>>(
        client,
        "/commerce/souvenirs",
        body,
      ),
    dons: (body: { moyen: string; montant_minor: number }) =>
      poster<Reponse<{ paiement?: Paiement | null }>>(client, "/commerce/dons", body),
    recu: (paiementId: string, email: string) =>
      poster<Reponse<object>>(client, `/commerce/paiements/${segment(paiementId)}/recu`, { email }),
  };
}
