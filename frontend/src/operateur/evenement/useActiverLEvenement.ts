// Makes the chosen event the engine's active one, then goes to its hardware check.
import { useCallback } from "react";
import { useNavigate } from "react-router";
import { useQueryClient } from "@tanstack/react-query";

import { invaliderLaConfiguration } from "../../moteur/configuration/useRuntimeConfig";
import { moteurDuCode, type MoteurDuCode } from "./choix";

/** Answers whether the activation went through; a refusal leaves the operator on the page. */
export function useActiverLEvenement(moteur: Pick<MoteurDuCode, "activer"> = moteurDuCode) {
  const navigate = useNavigate();
  const client = useQueryClient();
  return useCallback(
    async (id: string): Promise<boolean> => {
      try {
        await moteur.activer(id);
      } catch (erreur) {
        console.error("[EventStartup] Activation de l'événement impossible:", erreur);
        return false;
      }
      void invaliderLaConfiguration(client);
      void navigate(`/startup/hardware-check?eventId=${encodeURIComponent(id)}`);
      return true;
    },
    [client, moteur, navigate],
  );
}
