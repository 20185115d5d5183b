// The runtime record per guest language: one request per language, the previous record on
// screen while the next loads, a re-read that bypasses the cache; and the screens' web fonts.
import type { ReactNode } from "react";
import { act, cleanup, renderHook, waitFor } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError, apiClient } from "@pelmorane/port-moteur";

import { useSessionStore } from "../sessionStore";
import { oublierLesPolicesChargees } from "./policesWeb";
import { resoudreLEcran } from "./configurationActive";
import { useScreenAppearance } from "./useScreenAppearance";
import { useScreenConfig } from "./useScreenConfig";
import { invaliderLaConfiguration, useRuntimeConfig } from "./useRuntimeConfig";

function reponse(langue: string) {
  return {
    config: {
      language: langue,
      screens: [{ screen_id: "idle", texts: { title: langue === "en" ? "Welcome" : "Bienvenue" }, timeout_seconds: 0 }],
    },
    available_languages: [{ code: "fr" }, { code: "en" }],
    default_language: "fr",
  };
}

let client: QueryClient;
const enveloppe = ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;

/** The engine's answers, held until the test lets them go. */
function moteurRetenu() {
  const attentes: { chemin: string; rendre: () => void }[] = [];
  const get = vi.spyOn(apiClient, "get").mockImplementation(
    (chemin: string) =>
      new Promise((resoudre) => {
        const langue = /language=([^&]*)/.exec(chemin)?.[1] ?? "fr";
        attentes.push({ chemin, rendre: () => resoudre({ data: reponse(decodeURIComponent(langue)) }) });
      }),
  );
  return { get, attentes, toutRendre: () => attentes.splice(0).forEach((a) => a.rendre()) };
}

beforeEach(() => {
  client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  useSessionStore.setState({ language: "" });
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  client.clear();
  vi.restoreAllMocks();
  document.head.querySelectorAll("link").forEach((l) => l.remove());
  oublierLesPolicesChargees();
});

describe("configuration par langue de l'invité", () => {
  it("une requête par langue, l'ancienne configuration gardée pendant que la nouvelle arrive", async () => {
    const moteur = moteurRetenu();
    const { result } = renderHook(() => ({ ecran: useScreenConfig("idle"), runtime: useRuntimeConfig() }), { wrapper: enveloppe });
    expect(result.current.ecran.isLoading).toBe(true);
    // Before any guest language, the built-in texts read English.
    expect(result.current.ecran.texts.title).toBe("Welcome");
    await act(async () => moteur.toutRendre());
    await waitFor(() => expect(result.current.ecran.isLoading).toBe(false));
    expect(moteur.get.mock.calls.map((appel) => appel[0])).toEqual(["/runtime/active"]);

    act(() => useSessionStore.getState().setLanguage("en"));
    expect(result.current.runtime.isPlaceholderData).toBe(true);
    expect(result.current.runtime.config?.language).toBe("fr");
    await act(async () => moteur.toutRendre());
    await waitFor(() => expect(result.current.ecran.texts.title).toBe("Welcome"));
    expect(result.current.runtime.isPlaceholderData).toBe(false);

    // Back to a language already read: from the cache, no request.
    act(() => useSessionStore.getState().setLanguage(""));
    expect(result.current.ecran.texts.title).toBe("Bienvenue");
    expect(moteur.get.mock.calls.map((appel) => appel[0])).toEqual(["/runtime/active", "/runtime/active?language=en"]);
  });

  it("l'invalidation relit la langue affichée ; relire passe outre le cache et rejette quand le moteur échoue", async () => {
    const get = vi.spyOn(apiClient, "get").mockImplementation(async (chemin: string) => ({ data: reponse(chemin.includes("en") ? "en" : "fr") }));
    act(() => useSessionStore.getState().setLanguage("en"));
    const { result } = renderHook(() => useRuntimeConfig(), { wrapper: enveloppe });
    await waitFor(() => expect(result.current.isSuccess).toBe(true));
    await act(() => invaliderLaConfiguration(client));
    expect(get).toHaveBeenCalledTimes(2);

    const relu = await act(() => result.current.relire());
    expect(relu?.config?.language).toBe("en");
    expect(get).toHaveBeenCalledTimes(3);

    get.mockRejectedValueOnce(new ApiError({ status: 0, message: "injoignable" }));
    await expect(result.current.relire()).rejects.toThrow("injoignable");
    expect(get).toHaveBeenCalledTimes(4);
    expect(result.current.config?.language).toBe("en");
  });

  it("une langue gardée en stockage ne sort pas de la valeur du paramètre", async () => {
    const get = vi.spyOn(apiClient, "get").mockResolvedValue({ data: null });
    act(() => useSessionStore.getState().setLanguage("fr&event=autre#x"));
    const { result } = renderHook(() => useRuntimeConfig(), { wrapper: enveloppe });
    await waitFor(() => expect(result.current.isSuccess).toBe(true));
    expect(get.mock.calls[0]?.[0]).toBe("/runtime/active?language=fr%26event%3Dautre%23x");
    // A reply without a body: every default.
    expect(result.current.config).toBeNull();
    expect(result.current.availableLanguages.map((l) => l.code)).toEqual(["fr", "en"]);
  });

  it("une réponse en partie illisible le dit une fois, avec les champs écartés", async () => {
    vi.spyOn(apiClient, "get").mockResolvedValue({ data: { config: { screens: [{ screen_id: "idle", texts: "Bienvenue" }] } } });
    const avertissement = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { result } = renderHook(() => useScreenConfig("idle"), { wrapper: enveloppe });
    await waitFor(() => expect(result.current.isLoading).toBe(false));
    act(() => useSessionStore.getState().setLanguage("fr"));
    expect(result.current.texts.title).toBe("Bienvenue");
    expect(avertissement).toHaveBeenCalledTimes(1);
    expect(avertissement.mock.calls[0]?.[1]).toBe("config.screens[0].texts");
  });
});

describe("polices web des écrans", () => {
  const avecLaPolice = (police: string) => resoudreLEcran("idle", { screen_id: "idle", font_family: police }, null);

  it("une police du système ne charge rien ; une autre ajoute un lien, une seule fois", () => {
    const journal = vi.spyOn(console, "log").mockImplementation(() => {});
    renderHook(() => useScreenAppearance(avecLaPolice("Arial")));
    renderHook(() => useScreenAppearance(avecLaPolice("Times New Roman")));
    expect(document.head.querySelectorAll("link")).toHaveLength(0);

    const { result } = renderHook(() => useScreenAppearance(avecLaPolice("Open  Sans")));
    renderHook(() => useScreenAppearance(avecLaPolice("Open  Sans")));
    const liens = document.head.querySelectorAll("link");
    expect(liens).toHaveLength(1);
    expect(liens[0]?.id).toBe("google-font-Open-Sans");
    expect(liens[0]?.rel).toBe("stylesheet");
    expect(liens[0]?.getAttribute("href")).toBe(
      "https://fonts.googleapis.com/css2?family=Open%20%20Sans:wght@400;500;600;700&display=swap",
    );
    expect(journal.mock.calls).toEqual([["[useScreenAppearance] Google Font chargée: Open  Sans"]]);
    expect(result.current).toEqual({
      backgroundColor: "#0F172A",
      textColor: "#FFFFFF",
      fontFamily: "Open  Sans",
      accentColor: "#8b5cf6",
      logoUrl: null,
      logoMode: "default",
    });
  });

  it("un lien déjà là avec le même id compte pour chargé", () => {
    const existant = document.createElement("link");
    existant.id = "google-font-Lobster";
    document.head.appendChild(existant);
    renderHook(() => useScreenAppearance(avecLaPolice("Lobster")));
    expect(document.head.querySelectorAll("link")).toHaveLength(1);
  });
});
