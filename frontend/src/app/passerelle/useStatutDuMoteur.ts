// Follows the engine status that the shell publishes: the event first, the command's reply
// only when no event came before it.
import { useEffect, useReducer } from "react";
import { invoke } from "@pelmorane/vantor-api/core";

import { dansVantor } from "../../socle/pont/presence";
import { STATUT_PRET_REUTILISE, etatInitial, lireUnStatut, suivreLeStatut, type EtatDeLaPasserelle } from "./suivreLeStatut";
import type { StatutDuMoteur } from "../../socle/pont/commandes";

type Action = { type: "evenement"; statut: StatutDuMoteur } | { type: "premier"; statut: StatutDuMoteur };

function reduire(etat: EtatDeLaPasserelle, action: Action): EtatDeLaPasserelle {
  if (action.type === "premier" && etat.status !== null) return etat;
  return suivreLeStatut(etat, action.statut);
}

export function useStatutDuMoteur(): EtatDeLaPasserelle {
  const [etat, envoyer] = useReducer(reduire, undefined, () => etatInitial(dansVantor()));
  useEffect(() => {
    if (!dansVantor()) return;
    // Each mounting has its own flag, so that a remount never revives the listener before it.
    let monte = true;
    let arret: (() => Promise<void>) | null = null;
    const inscription = import("@pelmorane/vantor-api/event")
      .then(({ listen }) =>
        listen<unknown>("backend-status", (evenement) => {
          const statut = lireUnStatut(evenement.payload);
          if (monte && statut) envoyer({ type: "evenement", statut });
        }),
      )
      .then(
        (fonction) => {
          arret = fonction;
        },
        (erreur: unknown) => {
          console.warn("[BackendGate] écoute de backend-status impossible :", erreur);
        },
      )
      .then(() => {
        if (!monte) return;
        invoke("backend_status").then(
          (reponse) => {
            const statut = lireUnStatut(reponse);
            if (monte && statut) envoyer({ type: "premier", statut });
          },
          () => {
            // No such command (or no shell behind the globals): run against the engine alone.
            if (monte) envoyer({ type: "premier", statut: STATUT_PRET_REUTILISE });
          },
        );
      });
    return () => {
      monte = false;
      void inscription.then(() => arret?.().catch(() => {}));
    };
  }, []);

  return etat;
}
