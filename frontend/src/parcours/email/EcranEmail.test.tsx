// The e-mail screen left alone: its own time-out brings the guest back to the results of the
// session, with nothing sent.
import { act, cleanup, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { apiClient } from "@pelmorane/port-moteur";

import { SESSION_INITIALE, useSessionStore } from "../../moteur/sessionStore";
import { monterUnEcran } from "../kit/monterUnEcran";
import { EcranEmail } from "./EcranEmail";

let envois: string[];

beforeEach(() => {
  envois = [];
  vi.spyOn(apiClient, "get").mockImplementation(async (chemin: string) => {
    if (chemin.startsWith("/runtime/active"))
      return {
        data: {
          config: { language: "fr", screens: [{ screen_id: "email_input", options: {}, timeout_seconds: 1 }] },
          available_languages: [{ code: "fr" }],
          default_language: "fr",
        },
      };
    throw new Error("route inattendue " + chemin);
  });
  vi.spyOn(apiClient, "post").mockImplementation(async (chemin: string) => {
    envois.push(chemin);
    throw new Error("route inattendue " + chemin);
  });
  useSessionStore.setState({ ...SESSION_INITIALE, language: "fr", currentJobId: "travail-1", captureMode: "photo_ia" });
  for (const methode of ["log", "warn", "error"] as const) vi.spyOn(console, methode).mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("écran de l'e-mail", () => {
  it("au délai de l'écran, retour aux résultats avec la séance intacte, rien d'envoyé", async () => {
    vi.useFakeTimers();
    monterUnEcran("/booth/email", <EcranEmail />, { "/booth/results": "résultats", "/booth/idle": "accueil" });
    await vi.waitFor(() => screen.getByTestId("delai-de-l-ecran"));
    // The journey's inactivity timer, of the same length, must not race the screen's own
    // time-out: home, or the results of an emptied session, depending on which came first.
    await act(() => vi.advanceTimersByTimeAsync(1_000));
    await vi.waitFor(() => screen.getByText("résultats"));
    await act(() => vi.advanceTimersByTimeAsync(5_000));
    expect(screen.queryByText("accueil")).toBeNull();
    expect(useSessionStore.getState()).toMatchObject({ currentJobId: "travail-1", captureMode: "photo_ia" });
    expect(envois.filter((chemin) => chemin === "/delivery/email")).toEqual([]);
  });
});
