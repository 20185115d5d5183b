// The engine's change events: a changed event set-up drops every cached runtime
// configuration, and the camera tells when it records without a preview. Subscribed again on
// every connection, so that an engine restart loses nothing.
import { useEffect } from "react";
import { useQueryClient } from "@tanstack/react-query";

import { useLiveViewStore } from "./liveViewStore";
import { ADRESSE_DES_EVENEMENTS, ouvrirUneSocket } from "./sockets";

export const EVENEMENTS_SUIVIS = [
  "preset.changed",
  "config.changed",
  "runtime.changed",
  "camera.recording_no_preview",
  "camera.connected",
] as const;

const CHANGEMENTS_DE_CONFIGURATION = new Set(["preset.changed", "config.changed", "runtime.changed"]);

export interface ReactionsAuxEvenements {
  invaliderLaConfiguration: () => void;
  setRecordingNoPreview: (sansApercu: boolean) => void;
  markCameraConnected: () => void;
}

type Objet = Record<string, unknown>;
const estUnObjet = (v: unknown): v is Objet => typeof v === "object" && v !== null && !Array.isArray(v);

export function traiterUnEvenement(texte: string, reactions: ReactionsAuxEvenements): void {
  let message: unknown;
  try {
    message = JSON.parse(texte);
  } catch (erreur) {
    console.warn("[EventsWS] Erreur parsing message:", erreur);
    return;
  }
  if (!estUnObjet(message) || message.type !== "event" || typeof message.event !== "string") return;
  const { event } = message;
  const data = estUnObjet(message.data) ? message.data : {};
  if (CHANGEMENTS_DE_CONFIGURATION.has(event)) {
    reactions.invaliderLaConfiguration();
    console.log("[EventsWS] Cache runtime invalidé (event: %s, action: %s)", event, data.action ?? data.reason);
  } else if (event === "camera.recording_no_preview") {
    reactions.setRecordingNoPreview(true);
    console.log("[EventsWS] Aperçu indisponible pendant l'enregistrement (source: %s)", data.source);
  } else if (event === "camera.connected") {
    reactions.setRecordingNoPreview(false);
    reactions.markCameraConnected();
  }
}

/** Opens the events socket; answers how to close it. */
export function ouvrirLesEvenements(
  adresse: string,
  reactions: ReactionsAuxEvenements,
  Base: typeof WebSocket = WebSocket,
): () => void {
  console.log("[EventsWS] Connexion à", adresse);
  const { socket } = ouvrirUneSocket(adresse, Base);
  socket.onopen = () => {
    console.log("[EventsWS] Connecté");
    socket.send(JSON.stringify({ type: "command", command: "subscribe", events: EVENEMENTS_SUIVIS }));
  };
  socket.onmessage = (evenement: MessageEvent<unknown>) => {
    if (typeof evenement.data === "string") traiterUnEvenement(evenement.data, reactions);
  };
  socket.onclose = (evenement) => console.log("[EventsWS] Déconnecté (code: %d)", evenement.code);
  socket.onerror = () => console.warn("[EventsWS] Erreur de connexion");
  return () => {
    console.log("[EventsWS] Fermeture...");
    socket.close(1000, "Composant démonté");
  };
}

/** The events socket, open while the calling component is mounted. */
export function useEventsSocket(): void {
  const client = useQueryClient();
  useEffect(
    () =>
      ouvrirLesEvenements(ADRESSE_DES_EVENEMENTS, {
        invaliderLaConfiguration: () => void client.invalidateQueries({ queryKey: ["runtime-config"] }),
        setRecordingNoPreview: (sansApercu) => useLiveViewStore.getState().setRecordingNoPreview(sansApercu),
        markCameraConnected: () => useLiveViewStore.getState().markCameraConnected(),
      }),
    [client],
  );
}
