// The video question against a stand-in engine: "No", "Yes" in the online mode, a refused
// confirmation the guest answers again, a screen without a job that sends nothing, and the
// screen's time-out (its bar driven by a fake clock and fake animation frames).
import { cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError, apiClient } from "@pelmorane/port-moteur";

import { SESSION_INITIALE, useSessionStore } from "../../moteur/sessionStore";
import { monterUnEcran } from "../kit/monterUnEcran";
import { EcranDeConfirmationVideo } from "./EcranDeConfirmationVideo";

let options: Record<string, unknown>;
let delai: number;
let confirmation: () => Promise<unknown>;
let postes: { chemin: string; corps: unknown }[];

function monter() {
  return monterUnEcran("/booth/video-confirm", <EcranDeConfirmationVideo />, {
    "/booth/processing": "traitement",
    "/booth/results": "résultats",
    "/booth/email": "e-mail",
    "/booth/idle": "accueil",
  });
}

beforeEach(() => {
  options = {};
  delai = 60;
  postes = [];
  confirmation = async () => ({ ok: true });
  vi.spyOn(apiClient, "get").mockImplementation(async (chemin: string) => {
    if (chemin.startsWith("/runtime/active"))
      return {
        data: {
          config: { language: "fr", screens: [{ screen_id: "video_confirmation", options, timeout_seconds: delai }] },
          available_languages: [{ code: "fr" }],
          default_language: "fr",
        },
      };
    if (chemin === "/generation/job-7/result")
      return { data: { photo_original_url: "/api/v1/session/photos/output/prise.jpg", photo_transformed_url: "/api/v1/session/photos/output/creation.jpg" } };
    throw new Error("route inattendue " + chemin);
  });
  vi.spyOn(apiClient, "post").mockImplementation(async (chemin: string, corps?: unknown) => {
    postes.push({ chemin, corps });
    if (chemin.endsWith("/confirm-video")) return { data: await confirmation() };
    // The engine's answer to the move to the results that the page cannot use: its own goal.
    if (chemin === "/runtime/next-screen") return { data: {} };
    return { data: { ok: true } };
  });
  useSessionStore.setState({ ...SESSION_INITIALE, language: "fr", currentJobId: "job-7", transformedPhotoUrl: null });
  for (const methode of ["log", "warn", "error"] as const) vi.spyOn(console, methode).mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const confirmations = () => postes.filter((p) => p.chemin.endsWith("/confirm-video"));

describe("confirmation de la vidéo", () => {
  it.each([
    ["« Non »", {}, "bouton-non", "résultats", null],
    ["« Oui » en ligne", { video_en_ligne: "online_after_photo" }, "bouton-oui", "e-mail", "demandee"],
  ] as const)("%s : la vidéo n'est pas faite ici, les adresses du résultat gardées, puis l'écran suivant", async (_cas, opts, bouton, suivant, voeu) => {
    options = opts;
    monter();
    fireEvent.click(await screen.findByTestId(bouton));
    await screen.findByText(suivant);
    expect(confirmations()).toEqual([{ chemin: "/generation/job-7/confirm-video", corps: { confirm: false } }]);
    const s = useSessionStore.getState();
    expect(s.capturedPhotoUrl).toMatch(/\/photos\/output\/prise\.jpg$/);
    expect(s.transformedPhotoUrl).toMatch(/\/photos\/output\/creation\.jpg$/);
    expect(s.videoEnLigne).toBe(voeu);
  });

  it("« Oui » sur place : le traitement reprend en phase vidéo, sans rien confirmer d'ici", async () => {
    monter();
    fireEvent.click(await screen.findByTestId("bouton-oui"));
    await screen.findByText("traitement");
    expect(useSessionStore.getState().generationPhase).toBe("video");
    expect(confirmations()).toEqual([]);
  });

  it("une confirmation refusée : le message et sa référence, et l'invité répond à nouveau", async () => {
    confirmation = async () => {
      throw new ApiError({ status: 500, message: "refusée", code: "GENERATION-042" });
    };
    monter();
    fireEvent.click(await screen.findByTestId("bouton-non"));
    const alerte = await screen.findByRole("alert");
    expect(alerte.textContent).toContain("GENERATION-042");
    expect(screen.queryByText("résultats")).toBeNull();
    await waitFor(() => expect(screen.getByTestId("bouton-non").hasAttribute("disabled")).toBe(false));

    confirmation = async () => ({ ok: true });
    fireEvent.click(screen.getByTestId("bouton-non"));
    await screen.findByText("résultats");
    expect(confirmations()).toHaveLength(2);
  });

  it("la séance oublie le travail après l'arrivée : les réponses visent encore le sien", async () => {
    monter();
    const non = await screen.findByTestId("bouton-non");
    useSessionStore.getState().setCurrentJobId(null);
    fireEvent.click(non);
    await screen.findByText("résultats");
    expect(confirmations().map((p) => p.chemin)).toEqual(["/generation/job-7/confirm-video"]);
  });

  it.each([
    ["« oui » par défaut : la vidéo se fait, le traitement reprend en phase vidéo", "yes", "job-7", "traitement", []],
    ["« non » par défaut : la vidéo est refusée, puis les résultats", undefined, "job-7", "résultats", ["/generation/job-7/confirm-video"]],
    ["sans travail : rien ne part, l'invité revient à l'accueil", "yes", null, "accueil", []],
  ] as const)("fin du délai, %s", async (_cas, parDefaut, travail, suivant, confirmees) => {
    options = parDefaut ? { default_choice: parDefaut } : {};
    delai = 5;
    useSessionStore.setState({ currentJobId: travail });
    // The bar reads the wall clock at each animation frame: both are driven here; the
    // engine's stand-in and the waits of the test keep the real timers.
    vi.useFakeTimers({ toFake: ["Date", "requestAnimationFrame", "cancelAnimationFrame"] });
    monter();
    await screen.findByTestId("barre-du-delai");
    await vi.advanceTimersByTimeAsync(4_500);
    expect(screen.getByTestId("ecran-confirmation-video")).toBeTruthy();
    await vi.advanceTimersByTimeAsync(1_000);
    await screen.findByText(suivant);
    expect(confirmations().map((p) => p.chemin)).toEqual(confirmees);
    expect(useSessionStore.getState().generationPhase).toBe(suivant === "traitement" ? "video" : null);
  });

  it("sans travail : aucune réponse ne part ni ne quitte l'écran", async () => {
    useSessionStore.setState({ currentJobId: null });
    monter();
    fireEvent.click(await screen.findByTestId("bouton-non"));
    fireEvent.click(screen.getByTestId("bouton-oui"));
    // An answer reaches the engine within its touch: none left, and the screen is not busy.
    expect(screen.getByTestId("bouton-oui").hasAttribute("disabled")).toBe(false);
    expect(postes).toEqual([]);
    expect(screen.getByTestId("ecran-confirmation-video")).toBeTruthy();
    expect(useSessionStore.getState().generationPhase).toBeNull();
  });
});
