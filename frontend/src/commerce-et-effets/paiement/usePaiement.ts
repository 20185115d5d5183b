// The payment controller as a screen uses it: one state machine per screen, active while
// the screen shows it; leaving cancels an unfinished attempt in the background.
import { useEffect, useState, useSyncExternalStore } from "react";

import { api } from "@pelmorane/port-moteur";

import { enregistrerUneFermeture } from "../../moteur/fermeturesEnAttente";
import { noterLesMoyens } from "./derniersMoyens";
import {
  ControleurDePaiement,
  operationsDeLaSeance,
  type AccesAuCommerce,
  type OperationsDOuverture,
} from "./controleurDePaiement";

export const ACCES_AU_COMMERCE: AccesAuCommerce = {
  etat: () => api.commerce.etat(),
  lire: (id) => api.commerce.lire(id),
  annuler: (id) => api.commerce.annuler(id),
  noterLesMoyens,
  annulerEnFond: (id) => {
    const requete = api.commerce.annuler(id).catch(() => {
      console.warn("[Paiement] annulation à l’abandon sans réponse (le moteur la relira au démarrage)");
    });
    enregistrerUneFermeture(requete);
  },
};

export const OPERATIONS_DE_LA_SEANCE: OperationsDOuverture = operationsDeLaSeance((moyen) => api.commerce.ouvrir(moyen));

export function usePaiement(actif: boolean, operations: OperationsDOuverture = OPERATIONS_DE_LA_SEANCE) {
  const [controleur] = useState(() => new ControleurDePaiement(ACCES_AU_COMMERCE, operations));
  controleur.definirLesOperations(operations);
  const instantane = useSyncExternalStore(controleur.abonner, controleur.lireLInstantane);

  useEffect(() => {
    if (!actif) return;
    controleur.activer();
    return () => controleur.desactiver();
  }, [actif, controleur]);

  return {
    ...instantane,
    payer: controleur.payer,
    changerDeMoyen: controleur.changerDeMoyen,
    annuler: controleur.annuler,
    reessayer: controleur.reessayer,
    echeance: controleur.echeance,
  };
}

export type ControleDuPaiement = ReturnType<typeof usePaiement>;
