// One offer's reading of the sale state (the donation, the souvenirs), kept per session so
// that a view mounted again in the same session starts from the last value.
import { useCallback, useEffect, useRef, useState } from "react";
import { create } from "zustand";

import { api } from "@pelmorane/port-moteur";

import { useSessionStore } from "../moteur/sessionStore";
import { noterLesMoyens } from "./paiement/derniersMoyens";
import type { EtatDeLaVente } from "./paiement/enregistrements";

interface Memoire {
  valeurs: Record<string, { session: string | null; valeur: unknown }>;
}

const useMemoire = create<Memoire>()(() => ({ valeurs: {} }));

export interface LectureDuCommerce<T> {
  /** None until a first reading (or the cached one of this session). */
  valeur: T | null;
  /** Read at least once since it became active. */
  aJour: boolean;
  /**
   * A reading asked for with `relire` has not arrived yet: the value may still offer what
   * was just bought, so buying waits for the new one.
   */
  relectureEnCours: boolean;
  relire: () => void;
}

/**
 * Reads GET /commerce/etat while active: when it becomes active, when the session changes
 * and when asked; a failed read gives the extractor's value of nothing.
 */
export function useLectureDuCommerce<T>(
  cle: string,
  extraire: (etat: EtatDeLaVente | null) => T,
  actif: boolean,
): LectureDuCommerce<T> {
  const session = useSessionStore((s) => s.sessionId);
  const memorisee = useMemoire((m) => m.valeurs[cle]);
  const [aJour, setAJour] = useState(false);
  const [demande, setDemande] = useState(0);
  const [lue, setLue] = useState(0);
  const extracteur = useRef(extraire);
  useEffect(() => {
    extracteur.current = extraire;
  });

  useEffect(() => {
    if (!actif) return;
    let vivant = true;
    api.commerce.etat().then(
      (etat) => {
        if (!vivant) return;
        noterLesMoyens(etat);
        memoriser(cle, session, extracteur.current(etat));
        setAJour(true);
        setLue((n) => Math.max(n, demande));
      },
      () => {
        if (!vivant) return;
        memoriser(cle, session, extracteur.current(null));
        setAJour(true);
        setLue((n) => Math.max(n, demande));
      },
    );
    return () => {
      vivant = false;
    };
  }, [actif, cle, session, demande]);

  // Up to date again only after a reading of this activation.
  const [actifPrecedent, setActifPrecedent] = useState(actif);
  if (actif !== actifPrecedent) {
    setActifPrecedent(actif);
    if (!actif) setAJour(false);
  }

  const relire = useCallback(() => setDemande((n) => n + 1), []);
  const valeur = memorisee && memorisee.session === session ? (memorisee.valeur as T) : null;
  return { valeur, aJour, relectureEnCours: actif && lue < demande, relire };
}

function memoriser(cle: string, session: string | null, valeur: unknown): void {
  useMemoire.setState((m) => ({ valeurs: { ...m.valeurs, [cle]: { session, valeur } } }));
}
