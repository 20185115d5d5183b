import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { EVENEMENTS_SUIVIS, ouvrirLesEvenements, type ReactionsAuxEvenements } from "./useEventsSocket";
import { SocketFactice, connexionSuivante } from "./socketFactice";

let reactions: { [K in keyof ReactionsAuxEvenements]: ReturnType<typeof vi.fn> };
let fermer: () => void;


beforeEach(() => {
  vi.useFakeTimers();
  SocketFactice.oublier();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  reactions = { invaliderLaConfiguration: vi.fn(), setRecordingNoPreview: vi.fn(), markCameraConnected: vi.fn() };
  fermer = ouvrirLesEvenements("ws://localhost:17420/ws/events", reactions, SocketFactice as unknown as typeof WebSocket);
});

afterEach(() => {
  fermer();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("socket des événements", () => {
  it("s'abonne à chaque ouverture, aussi après un redémarrage du moteur ; se ferme avec 1000 au démontage", async () => {
    const premiere = await connexionSuivante(0);
    premiere.ouvrir();
    const abonnement = { type: "command", command: "subscribe", events: [...EVENEMENTS_SUIVIS] };
    expect(premiere.envoyes.map((e) => JSON.parse(e) as unknown)).toEqual([abonnement]);
    premiere.terminer(1006);
    const seconde = await connexionSuivante(1);
    seconde.ouvrir();
    expect(seconde.envoyes.map((e) => JSON.parse(e) as unknown)).toEqual([abonnement]);
    fermer();
    expect(seconde.fermeture).toEqual({ code: 1000, reason: "Composant démonté" });
  });

  it("chaque événement sa réaction ; le reste est ignoré sans rien casser", async () => {
    const socket = await connexionSuivante(0);
    socket.ouvrir();
    socket.recevoir("pas du json");
    socket.recevoirDuJson({ type: "subscribed", events: [] });
    socket.recevoirDuJson({ type: "event", event: 12 });
    socket.recevoirDuJson({ type: "event", event: "autre.chose" });
    expect(Object.values(reactions).every((r) => r.mock.calls.length === 0)).toBe(true);
    expect(console.warn).toHaveBeenCalledWith("[EventsWS] Erreur parsing message:", expect.any(SyntaxError));

    for (const event of ["preset.changed", "config.changed", "runtime.changed"])
      socket.recevoirDuJson({ type: "event", event, data: { reason: "demo" } });
    expect(reactions.invaliderLaConfiguration).toHaveBeenCalledTimes(3);
    expect(console.log).toHaveBeenCalledWith("[EventsWS] Cache runtime invalidé (event: %s, action: %s)", "runtime.changed", "demo");

    socket.recevoirDuJson({ type: "event", event: "camera.recording_no_preview", data: "pas un objet" });
    expect(reactions.setRecordingNoPreview).toHaveBeenLastCalledWith(true);
    socket.recevoirDuJson({ type: "event", event: "camera.connected" });
    expect(reactions.setRecordingNoPreview).toHaveBeenLastCalledWith(false);
    expect(reactions.markCameraConnected).toHaveBeenCalledTimes(1);
  });
});
