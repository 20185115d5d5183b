// The root listener of the back-office's events (launch and refresh of the booth) and of the
// kiosk window's close request. Renders nothing.
import { useEffect } from "react";
import { useNavigate, type NavigateFunction } from "react-router";
import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import { currentWindowLabel } from "@pelmorane/vantor-api/core";
import { listen, type UnlistenFn } from "@pelmorane/vantor-api/event";
import { Window } from "@pelmorane/vantor-api/window";

import {
  backofficeOuvert,
  closeBackoffice,
  noterLaPageDuBackofficeQuiLance,
  noterLeLancementDepuisLeBackoffice,
  passerEnExploitation,
  reparquerLeBooth,
} from "./fenetres";
import { pontInterne } from "./presence";
import { demanderLaSortie, fermetureEnCours, quitterLApplication } from "./sortie";

type Outils = { navigate: NavigateFunction; client: QueryClient; actif: () => boolean };

/** The launch payload, as an object or as its JSON text. */
export function lireLeLancement(charge: unknown): { eventId: unknown; retour: unknown } {
  const objet: unknown = typeof charge === "string" ? JSON.parse(charge) : charge;
  if (typeof objet !== "object" || objet === null) return { eventId: undefined, retour: undefined };
  const { eventId, retour } = objet as Record<string, unknown>;
  return { eventId, retour };
}

export async function lancerLeBooth(charge: unknown, { navigate, client }: Omit<Outils, "actif">): Promise<void> {
  console.log("[VantorEventListener] launch-booth reçu");
  try {
    const { eventId, retour } = lireLeLancement(charge);
    console.log("[VantorEventListener] launch-booth → eventId:", eventId);
    await passerEnExploitation();
    noterLeLancementDepuisLeBackoffice();
    noterLaPageDuBackofficeQuiLance(retour);
    await closeBackoffice();
    await client.invalidateQueries();
    const id = typeof eventId === "string" || typeof eventId === "number" ? String(eventId) : "";
    await navigate(`/startup/hardware-check?eventId=${encodeURIComponent(id)}`);
  } catch (erreur) {
    console.error("[VantorEventListener] Erreur parsing launch-booth:", erreur);
  }
}

/** What a close request of the kiosk window does when the page is not quitting. */
export async function surLaDemandeDeFermeture(navigate: NavigateFunction): Promise<void> {
  if (await backofficeOuvert()) {
    await navigate("/startup/configuration");
    await reparquerLeBooth();
    return;
  }
  if (!demanderLaSortie()) await quitterLApplication();
}

function estLaFenetreDeLaBorne(): boolean {
  try {
    return currentWindowLabel() === "main";
  } catch {
    return false;
  }
}

export function VantorEventListener() {
  const navigate = useNavigate();
  const client = useQueryClient();

  useEffect(() => {
    if (!pontInterne()) {
      console.log("[VantorEventListener] Pas dans Vantor — listeners désactivés");
      return;
    }
    let actif = true;
    const arrets: UnlistenFn[] = [];
    const garder = (nom: string) => (arret: UnlistenFn) => {
      if (!actif) {
        void arret().catch(() => {});
        return;
      }
      arrets.push(arret);
      console.log(`[VantorEventListener] Listener ${nom} enregistré`);
    };

    listen<unknown>("launch-booth", (evenement) => {
      if (actif) void lancerLeBooth(evenement.payload, { navigate, client });
    }).then(garder("launch-booth"), (erreur: unknown) => console.error("[VantorEventListener] launch-booth:", erreur));

    listen("refresh-booth", () => {
      if (!actif) return;
      console.log("[VantorEventListener] refresh-booth reçu → invalidation du cache");
      void client.invalidateQueries();
    }).then(garder("refresh-booth"), (erreur: unknown) => console.error("[VantorEventListener] refresh-booth:", erreur));

    if (estLaFenetreDeLaBorne()) {
      new Window("main")
        .onCloseRequested(async (evenement) => {
          if (!actif || fermetureEnCours()) return;
          evenement.preventDefault();
          await surLaDemandeDeFermeture(navigate);
        })
        .then(
          (arret) => {
            if (!actif) void arret().catch(() => {});
            else arrets.push(arret);
          },
          (erreur: unknown) => console.error("[VantorEventListener] Écoute de la fermeture de la borne impossible :", erreur),
        );
    }

    return () => {
      actif = false;
      for (const arret of arrets.splice(0)) void arret().catch(() => {});
    };
  }, [navigate, client]);

  return null;
}
