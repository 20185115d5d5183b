// The booth layout against a stand-in engine and shell: the way in at "/booth", each return to
// the idle screen, the guest language, keep-awake, full screen, the live-view box, and what
// the frame sets on the page while it is shown.
import { act, cleanup, screen, waitFor } from "@testing-library/react";
import { QueryClient } from "@tanstack/react-query";
import { createMemoryRouter, type RouteObject } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { apiClient, langueDeLaRequete } from "@pelmorane/port-moteur";
import { PontFactice } from "@pelmorane/vantor-api/pontFactice";

import { rendreLeRouteur } from "../socle/essais/rendreLeRouteur";
import { imposerLaLangueDuDocument } from "../socle/liaisonsDeLangue";
import { useSessionStore } from "../moteur/sessionStore";
import { ETAT_INITIAL_DU_LIVE_VIEW, useLiveViewStore, type LiveViewStore } from "../moteur/direct";
import { SocketFactice } from "../moteur/direct/socketFactice";
import { langueCorrigee } from "./BoothLayout";
import { ROUTE_DU_BOOTH } from "./routesDuBooth";

interface Moteur {
  runtime: Record<string, unknown>;
  startup: Record<string, unknown>;
  connectivite: Record<string, unknown>;
  demandes: string[];
}
let moteur: Moteur;
let client: QueryClient;
let direct: Pick<LiveViewStore, "connect" | "disconnect" | "pause" | "resume">;

function configuration(langue: string, autres: Record<string, unknown> = {}) {
  return {
    config: { language: langue, screens: [{ screen_id: "idle", texts: { title: langue === "en" ? "Welcome" : "Bienvenue" } }] },
    available_languages: [{ code: "fr" }, { code: "en" }],
    default_language: "fr",
    booth_mode: "multilingual",
    ...autres,
  };
}

function monter(chemin: string, routes: RouteObject[] = [{ path: "/", children: [ROUTE_DU_BOOTH] }]) {
  const routeur = createMemoryRouter(routes, { initialEntries: [chemin] });
  return { routeur, ...rendreLeRouteur(routeur, client) };
}

// The screen drawn in the frame: a built screen or the stand-in, each telling its id.
const ECRAN_AFFICHE = /^(idle-root|ecran-de-capture|ecran-d-apercu)$/;
const ecran = () => screen.getByTestId(ECRAN_AFFICHE).dataset.ecran;

beforeEach(() => {
  client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  moteur = { runtime: {}, startup: { fullscreen: false }, connectivite: { is_online: true }, demandes: [] };
  vi.spyOn(apiClient, "get").mockImplementation(async (chemin: string) => {
    moteur.demandes.push(chemin);
    if (chemin.startsWith("/runtime/active")) {
      const langue = /language=(\w+)/.exec(chemin)?.[1] ?? "";
      return { data: { ...configuration(langue || "fr"), ...moteur.runtime } };
    }
    if (chemin === "/settings/startup") return { data: moteur.startup };
    if (chemin === "/settings/preferences") return { data: { ui_preferences: { background_video_mode: "auto" } } };
    if (chemin === "/delivery/print/counter") return { data: { remaining: 40, capacity: 100 } };
    if (chemin === "/system/connectivity") return { data: moteur.connectivite };
    throw new Error("route inattendue " + chemin);
  });
  useSessionStore.setState({ language: "fr", captureMode: null, sessionId: null });
  for (const methode of ["log", "warn", "error"] as const) vi.spyOn(console, methode).mockImplementation(() => {});
  // The events socket is the test's to play; the live view's store keeps its state without a
  // socket (its own tests cover the socket); the canvas draws nothing.
  SocketFactice.oublier();
  vi.stubGlobal("WebSocket", SocketFactice);
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(() => null);
  direct = {
    connect: vi.fn(),
    disconnect: vi.fn(),
    pause: vi.fn(() => useLiveViewStore.setState({ streamingWanted: false })),
    resume: vi.fn(() => useLiveViewStore.setState({ streamingWanted: true })),
  };
  useLiveViewStore.setState({ ...ETAT_INITIAL_DU_LIVE_VIEW, ...direct });
});

afterEach(() => {
  cleanup();
  client.clear();
  PontFactice.retirer();
  vi.unstubAllGlobals();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("entrée dans le booth", () => {
  it("« /booth » mène à l'écran d'attente sans garder « /booth » dans l'historique, dans le cadre", async () => {
    const { routeur } = monter("/booth");
    await screen.findByTestId(ECRAN_AFFICHE);
    expect(routeur.state.location.pathname).toBe("/booth/idle");
    expect(routeur.state.historyAction).toBe("REPLACE");
    expect(screen.getByTestId("cadre-du-booth").contains(screen.getByTestId(ECRAN_AFFICHE))).toBe(true);
    expect(ecran()).toBe("idle");
    await waitFor(() => expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Bienvenue"));
  });

  it("chaque arrivée à l'écran d'attente remet la séance à zéro, la langue gardée", async () => {
    const { routeur } = monter("/booth/capture");
    await screen.findByTestId(ECRAN_AFFICHE);
    act(() => {
      useSessionStore.getState().setCaptureMode("gif");
      useSessionStore.getState().setSessionId("s1");
    });
    await act(() => routeur.navigate("/booth/idle"));
    expect(useSessionStore.getState()).toMatchObject({ captureMode: null, sessionId: null });
    // The language goes back to the event's default on the way, and ends there.
    await waitFor(() => expect(useSessionStore.getState().language).toBe("fr"));
  });
});

describe("langue de l'invité", () => {
  it("un parcours anglais qui revient à l'accueil d'une borne multilingue repart en français", async () => {
    useSessionStore.setState({ language: "en" });
    const { routeur } = monter("/booth/results");
    await screen.findByTestId("cadre-du-booth");
    await waitFor(() => expect(moteur.demandes).toContain("/runtime/active?language=en"));
    await act(() => routeur.navigate("/booth/idle"));
    await waitFor(() => expect(useSessionStore.getState().language).toBe("fr"));
    await waitFor(() => expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Bienvenue"));
    expect(document.documentElement.lang).toBe("fr");
  });

  it("dans une borne personnalisée la langue reste", async () => {
    moteur.runtime = { booth_mode: "custom" };
    useSessionStore.setState({ language: "en" });
    const { routeur } = monter("/booth/results");
    await screen.findByTestId("cadre-du-booth");
    await act(() => routeur.navigate("/booth/idle"));
    await waitFor(() => expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Welcome"));
    expect(useSessionStore.getState().language).toBe("en");
  });

  it("une langue que l'événement n'offre pas devient sa langue par défaut, même hors de l'accueil", async () => {
    useSessionStore.setState({ language: "de" });
    monter("/booth/capture");
    await waitFor(() => expect(useSessionStore.getState().language).toBe("fr"));
  });

  it.each([
    ["en", ["fr", "en"], "fr", null],
    [" en ", ["fr", "en"], "fr", null],
    ["", ["fr", "en"], "fr", "fr"],
    ["de", ["fr", "en"], "it", "fr"],
    ["de", ["fr", "en"], " en ", "en"],
    ["de", [], "fr", null],
  ])("langue %j parmi %j (défaut %j) → %j", (langue, offertes, defaut, attendu) => {
    expect(langueCorrigee(langue, offertes, defaut)).toBe(attendu);
  });
});

describe("avec le programme", () => {
  it("garde la borne éveillée tant que le booth est là, et passe en plein écran quand le réglage le dit", async () => {
    moteur.startup = { fullscreen: true };
    const pont = new PontFactice().repondre("garder_la_borne_eveillee", null).repondre("plugin:window|set_fullscreen", null);
    pont.installer();
    const { unmount } = monter("/booth/idle");
    await screen.findByTestId(ECRAN_AFFICHE);
    await waitFor(() => expect(pont.appels.map((a) => a.cmd)).toContain("plugin:window|set_fullscreen"));
    expect(pont.appels.find((a) => a.cmd === "plugin:window|set_fullscreen")?.args).toEqual({ label: "main", value: true });
    await waitFor(() => expect(console.log).toHaveBeenCalledWith("[BoothLayout] Plein écran activé"));
    unmount();
    expect(pont.appels.filter((a) => a.cmd === "garder_la_borne_eveillee").map((a) => a.args)).toEqual([{ actif: true }, { actif: false }]);
  });

  it("ni plein écran quand le réglage ne le demande pas, ni arrêt du booth quand le programme refuse", async () => {
    const pont = new PontFactice().repondre("garder_la_borne_eveillee", new Error("refus"));
    pont.installer();
    monter("/booth/idle");
    await screen.findByTestId(ECRAN_AFFICHE);
    await waitFor(() => expect(moteur.demandes).toContain("/settings/startup"));
    await waitFor(() => expect(console.warn).toHaveBeenCalledWith("[veille] demande au lanceur refusée (non bloquant) :", "refus"));
    expect(pont.appels.map((a) => a.cmd)).not.toContain("plugin:window|set_fullscreen");
    expect(screen.getByTestId(ECRAN_AFFICHE)).toBeTruthy();
  });
});

describe("vue en direct et cadre", () => {
  const connexion = (chemin: string) => SocketFactice.connexions.filter((c) => c.url.endsWith(chemin)).at(-1);

  it("le direct connecté pour tout le parcours : en pause hors de la capture, repris sur elle, déconnecté en partant", async () => {
    const { routeur, unmount } = monter("/booth/idle");
    await screen.findByTestId(ECRAN_AFFICHE);
    // The display connects too when it mounts (a no-op on a connected store): only the moves count here.
    expect(direct.connect).toHaveBeenCalled();
    const appels = () =>
      (["pause", "resume", "disconnect"] as const).flatMap((nom) =>
        vi.mocked(direct[nom]).mock.invocationCallOrder.map((ordre) => [ordre, nom] as const),
      )
        .sort((a, b) => a[0] - b[0])
        .map(([, nom]) => nom);
    expect(appels()).toEqual(["pause"]);
    const boite = screen.getByTestId("boite-de-la-vue");
    expect([boite.style.opacity, boite.style.zIndex, boite.style.pointerEvents]).toEqual(["0", "-10", "none"]);

    await act(() => routeur.navigate("/booth/capture"));
    expect(appels()).toEqual(["pause", "resume"]);
    expect(screen.getByTestId("boite-de-la-vue")).toBe(boite);
    expect([boite.style.opacity, boite.style.zIndex, boite.style.pointerEvents]).toEqual(["1", "5", "auto"]);
    expect(boite.style.top).toBe("var(--haut-du-cadre, calc(50vh + max(-30vh, -300px)))");
    expect(boite.contains(screen.getByTestId("vue-en-direct"))).toBe(true);
    // The capture screen may hide the box while it shows its own picture.
    act(() => useLiveViewStore.getState().setHiddenByCapture(true));
    expect(boite.style.opacity).toBe("0");
    act(() => useLiveViewStore.getState().setHiddenByCapture(false));

    await act(() => routeur.navigate("/booth/preview"));
    expect(appels()).toEqual(["pause", "resume", "pause"]);

    // The events socket subscribes to the engine's changes while the layout is there.
    await waitFor(() => expect(connexion("/ws/events")).toBeDefined());
    const evenements = connexion("/ws/events");
    act(() => evenements!.ouvrir());
    expect(JSON.parse(evenements!.envoyes[0]!)).toMatchObject({ command: "subscribe" });
    unmount();
    expect(appels().at(-1)).toBe("disconnect");
    expect(evenements!.fermeture).toEqual({ code: 1000, reason: "Composant démonté" });
  });

  it("un changement de l'événement annoncé par le moteur relit la configuration de l'écran", async () => {
    monter("/booth/idle");
    await waitFor(() => expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Bienvenue"));
    await waitFor(() => expect(connexion("/ws/events")).toBeDefined());
    const evenements = connexion("/ws/events");
    act(() => evenements!.ouvrir());
    moteur.runtime = { config: { language: "fr", screens: [{ screen_id: "idle", texts: { title: "Nouveau titre" } }] } };
    act(() => evenements!.recevoirDuJson({ type: "event", event: "runtime.changed", data: { action: "demo" } }));
    await waitFor(() => expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Nouveau titre"));
  });

  it("le badge de connexion suit l'état que le moteur annonce", async () => {
    moteur.runtime = { config: { ...configuration("fr").config, connectivity_badge_enabled: true } };
    moteur.connectivite = { is_online: false };
    monter("/booth/idle");
    await waitFor(() => expect(screen.getByTestId("badge-de-connexion").title).toBe("Hors-ligne"));
  });

  it("pendant qu'il est là, le cadre pose échelles, géométrie et langues ; il les rend en partant", async () => {
    moteur.runtime = { config: { ...configuration("en").config, global_text_size: "grand", global_button_size: 115, global_accent_color: "#ff0000" } };
    imposerLaLangueDuDocument(null);
    document.documentElement.lang = "fr";
    useSessionStore.setState({ language: "en" });
    const { unmount } = monter("/booth/capture");
    await screen.findByTestId(ECRAN_AFFICHE);
    const racine = document.documentElement;
    await waitFor(() => expect(racine.style.fontSize).toBe("120%"));
    expect(racine.style.getPropertyValue("--echelle-bouton")).toBe("1.3225");
    expect(racine.style.getPropertyValue("--accent-evenement")).toBe("#ff0000");
    expect(racine.style.getPropertyValue("--reserve-du-logo")).toMatch(/^max\(min\(7rem, 112px\)/);
    expect(racine.lang).toBe("en");
    expect(langueDeLaRequete("/commerce/etat")).toBe("en");
    unmount();
    expect(racine.style.fontSize).toBe("");
    expect(racine.style.getPropertyValue("--echelle-bouton")).toBe("");
    expect(racine.style.getPropertyValue("--haut-du-cadre")).toBe("");
    expect(langueDeLaRequete("/commerce/etat")).not.toBe("en");
  });
});
