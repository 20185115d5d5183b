// The printer's counter as the results and print screens read it: once per visit of the
// screen, and marked not ready after a refusal so that printing stays hidden for the visit.
import { useQuery } from "@tanstack/react-query";
import { useCallback, useState } from "react";

import {
  impressionMasquee,
  lireLeCompteurDImpressions,
  marquerImprimanteNonPrete,
  type CompteurDImpressions,
} from "../cadre/compteurDImpressions";

export function useEtatDImpression(actif: boolean) {
  const { data } = useQuery({
    queryKey: ["print-counter-ecran"],
    queryFn: async (): Promise<CompteurDImpressions | null> => {
      try {
        return await lireLeCompteurDImpressions();
      } catch (erreur) {
        console.warn("[Impression] compteur illisible, impression laissée visible:", erreur);
        return null;
      }
    },
    enabled: actif,
    staleTime: 0,
    gcTime: 0,
    retry: false,
  });
  const [nonPrete, setNonPrete] = useState(false);
  const compteur = nonPrete ? marquerImprimanteNonPrete(data ?? null) : (data ?? null);
  const marquerNonPrete = useCallback(() => setNonPrete(true), []);
  return { compteur, masquee: impressionMasquee(compteur), marquerNonPrete };
}
