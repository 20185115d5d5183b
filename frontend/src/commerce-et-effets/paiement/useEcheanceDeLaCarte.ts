// The card reader stops waiting after 180 s: the page gives it 20 s more, and a minute more
// while it authorises, before it treats the guest's time as run out.
import { useEffect, useRef } from "react";

import type { EtatDuPaiement } from "./controleurDePaiement";

export const DELAI_DE_LA_CARTE_MS = 200_000;
export const RALLONGE_D_AUTORISATION_MS = 60_000;

export function useEcheanceDeLaCarte(etat: EtatDuPaiement, echeance: () => void, actif: boolean): void {
  const debuts = useRef(new Map<string, number>());
  const declenchees = useRef(new Set<string>());
  const echeanceCourante = useRef(echeance);
  useEffect(() => {
    echeanceCourante.current = echeance;
  }, [echeance]);

  const vue = etat.phase === "ouvert" ? etat.vue : null;
  const id = etat.phase === "ouvert" ? etat.paiement.paiement_id : null;

  useEffect(() => {
    if (!actif || id === null || (vue !== "carte" && vue !== "autorisation")) return;
    if (declenchees.current.has(id)) return;
    let debut = debuts.current.get(id);
    if (debut === undefined) {
      debut = Date.now();
      debuts.current.set(id, debut);
    }
    const fin = debut + DELAI_DE_LA_CARTE_MS + (vue === "autorisation" ? RALLONGE_D_AUTORISATION_MS : 0);
    const minuterie = setTimeout(() => {
      if (declenchees.current.has(id)) return;
      declenchees.current.add(id);
      echeanceCourante.current();
    }, Math.max(0, fin - Date.now()));
    return () => clearTimeout(minuterie);
  }, [actif, id, vue]);
}
