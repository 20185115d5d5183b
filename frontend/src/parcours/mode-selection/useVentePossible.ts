// The sale state as the mode screen reads it: whether the event can sell now, for the
// badges, and the means of payment, which the payment screen shows while it loads.
import { useQuery } from "@tanstack/react-query";
import { api } from "@pelmorane/port-moteur";

import { lireLaVentePossible, type VentePossible } from "../../commerce-et-effets/offre/offre";
import { noterLesMoyens } from "../../commerce-et-effets/paiement/derniersMoyens";

/** Asked once per visit while the event sells; "inconnue" when the engine cannot say. */
export function useVentePossible(actif: boolean): VentePossible | null {
  const { data, isError } = useQuery({
    queryKey: ["commerce-etat-des-modes"],
    queryFn: async () => {
      const etat = await api.commerce.etat();
      noterLesMoyens(etat);
      return etat;
    },
    enabled: actif,
    staleTime: 0,
    gcTime: 0,
    retry: false,
  });
  if (!actif) return null;
  if (isError) return "inconnue";
  return data === undefined ? null : lireLaVentePossible(data);
}
