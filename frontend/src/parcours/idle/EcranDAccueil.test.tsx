// The home screen against a stand-in engine and shell: maintenance while an update holds the
// gate, the full-disk notice, hidden texts, and a camera out of order.
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError, apiClient } from "@pelmorane/port-moteur";
import { PontFactice } from "@pelmorane/vantor-api/pontFactice";

import { ETAT_INITIAL_DU_LIVE_VIEW, useLiveViewStore } from "../../moteur/direct";
import { useSessionStore } from "../../moteur/sessionStore";
import { monterUnEcran } from "../kit/monterUnEcran";
import { EcranDAccueil } from "./EcranDAccueil";

let optionsDeLAccueil: Record<string, unknown>;
let reponseDuDebut: () => unknown;
let etatDeLaCamera: unknown;
let postes: string[];
let pont: PontFactice;
let jeton: boolean;

function monter() {
  return monterUnEcran("/booth/idle", <EcranDAccueil />, { "/booth/capture": <p data-testid="capture">capture</p> });
}

/** A touch as a keyboard activation would give it (a click without a pointer). */
const toucher = () => fireEvent.click(screen.getByTestId("idle-root"), { detail: 0 });

beforeEach(() => {
  optionsDeLAccueil = { show_texts: true, enabled_capture_modes: ["gif"] };
  reponseDuDebut = () => ({ session_id: "s-1" });
  etatDeLaCamera = { state: "connected", error_code: null };
  postes = [];
  jeton = true;
  vi.spyOn(apiClient, "get").mockImplementation(async (chemin: string) => {
    if (chemin.startsWith("/runtime/active"))
      return {
        data: {
          config: { language: "fr", screens: [{ screen_id: "idle", texts: { title: "Bienvenue", subtitle: "Touchez" }, options: optionsDeLAccueil }] },
          available_languages: [{ code: "fr" }],
          default_language: "fr",
        },
      };
    if (chemin === "/camera/status") return { data: etatDeLaCamera };
    throw new Error("route inattendue " + chemin);
  });
  vi.spyOn(apiClient, "post").mockImplementation(async (chemin: string) => {
    postes.push(chemin);
    if (chemin === "/session/start") return { data: reponseDuDebut() };
    if (chemin === "/runtime/next-screen") return { data: { target_screen: "capture" } };
    return { data: { ok: true } };
  });
  pont = new PontFactice()
    .repondre("try_acquire_parcours_token", () => jeton)
    .repondre("reconcile_parcours_token", null)
    .repondre("plugin:event|listen", 1)
    .repondre("plugin:event|unlisten", null);
  pont.installer();
  useSessionStore.setState({ language: "fr", sessionId: "ancienne", captureMode: null, tiragesDeLaSeance: 3 });
  useLiveViewStore.setState({ ...ETAT_INITIAL_DU_LIVE_VIEW });
  for (const methode of ["log", "warn", "error"] as const) vi.spyOn(console, methode).mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  PontFactice.retirer();
  vi.restoreAllMocks();
});

describe("écran d'accueil", () => {
  it("nettoie le parcours précédent, puis un toucher envoie le seul mode avant l'écran suivant", async () => {
    const routeur = monter();
    await screen.findByRole("heading", { name: "Bienvenue" });
    expect(useSessionStore.getState()).toMatchObject({ sessionId: null, tiragesDeLaSeance: 0 });
    await waitFor(() => expect(postes).toEqual(["/session/reset", "/camera/start"]));
    toucher();
    await waitFor(() => expect(routeur.state.location.pathname).toBe("/booth/capture"));
    expect(postes.slice(2)).toEqual(["/session/start", "/session/capture-mode", "/runtime/next-screen"]);
    expect(useSessionStore.getState()).toMatchObject({ sessionId: "s-1", captureMode: "gif" });
  });

  it("pendant une mise à jour : « Maintenance in progress » et rien ne démarre, jusqu'à la fin annoncée", async () => {
    jeton = false;
    const routeur = monter();
    await screen.findByRole("heading", { name: "Bienvenue" });
    toucher();
    await screen.findByText("Maintenance in progress");
    expect(postes).not.toContain("/session/start");
    const ecoute = pont.appels.find((a) => a.cmd === "plugin:event|listen" && a.args.event === "update-maintenance");
    expect(ecoute).toBeDefined();
    act(() => pont.rappeler(ecoute!.args.handler as number, { event: "update-maintenance", id: 1, payload: { active: false } }));
    await waitFor(() => expect(screen.queryByText("Maintenance in progress")).toBeNull());
    jeton = true;
    toucher();
    await waitFor(() => expect(routeur.state.location.pathname).toBe("/booth/capture"));
  });

  it("disque plein : l'avis reste, le jeton est rendu au shell, et le toucher suivant réessaie", async () => {
    reponseDuDebut = () => {
      throw new ApiError({ status: 409, message: "plein", code: "SESSION-DISK-FULL" });
    };
    const routeur = monter();
    await screen.findByRole("heading", { name: "Bienvenue" });
    toucher();
    await screen.findByTestId("avis-disque-plein");
    expect(screen.getByText("Espace disque insuffisant : prévenez l'organisateur.")).toBeTruthy();
    expect(pont.appels.filter((a) => a.cmd === "reconcile_parcours_token").length).toBeGreaterThanOrEqual(2);
    expect(routeur.state.location.pathname).toBe("/booth/idle");
    reponseDuDebut = () => ({ session_id: "s-2" });
    toucher();
    await waitFor(() => expect(screen.queryByTestId("avis-disque-plein")).toBeNull());
    await waitFor(() => expect(routeur.state.location.pathname).toBe("/booth/capture"));
  });

  it("show_texts écrit FALSE en capitales : ni titre ni sous-titre", async () => {
    optionsDeLAccueil = { show_texts: "FALSE" };
    monter();
    await screen.findByTestId("touch-hint");
    expect(screen.queryByRole("heading")).toBeNull();
    expect(screen.queryByText("Touchez")).toBeNull();
  });

  it("caméra en panne : l'avis, aucun départ, jusqu'à ce que la caméra réponde", async () => {
    useLiveViewStore.setState({ cameraErrorCode: "CAMERA-033", cameraStatus: "error" });
    etatDeLaCamera = { state: "error", error_code: "CAMERA-033" };
    vi.useFakeTimers();
    try {
      monter();
      await vi.waitFor(() => screen.getByTestId("avis-camera-en-panne"));
      toucher();
      await act(() => vi.advanceTimersByTimeAsync(100));
      expect(postes).not.toContain("/session/start");
      etatDeLaCamera = { state: "connected", error_code: null };
      await act(() => vi.advanceTimersByTimeAsync(5_000));
      await vi.waitFor(() => expect(screen.queryByTestId("avis-camera-en-panne")).toBeNull());
      expect(useLiveViewStore.getState().cameraErrorCode).toBeNull();
      screen.getByTestId("touch-hint");
    } finally {
      vi.useRealTimers();
    }
  });
});
