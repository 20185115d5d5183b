// The journey's moves against an engine that answers, refuses or never answers, and the
// journey timer.
import { useEffect } from "react";
import { act, cleanup, screen } from "@testing-library/react";
import type { QueryClient } from "@tanstack/react-query";
import { createMemoryRouter, useLocation } from "react-router";
import { toast } from "sonner";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError, apiClient } from "@pelmorane/port-moteur";

import { SEGMENTS_DU_BOOTH } from "../configuration/ecrans";
import { useSessionStore } from "../sessionStore";
import { useBoothNavigation, type BoothNavigation } from "./useBoothNavigation";
import { clientDEssai, rendreLeRouteur } from "../../socle/essais/rendreLeRouteur";

// The mounted screen's navigation, for the test to drive.
const sonde: { nav: BoothNavigation | null } = { nav: null };
function Sonde() {
  const navigation = useBoothNavigation();
  useEffect(() => {
    sonde.nav = navigation;
  });
  const { pathname, state } = useLocation();
  return <p data-testid="sonde" data-etat={JSON.stringify(state)}>{pathname}</p>;
}

let client: QueryClient;
let configuration: unknown;
let configurationRetenue: Promise<void> | null;

function monter(chemin: string) {
  const routeur = createMemoryRouter(
    [{ path: "/booth", children: SEGMENTS_DU_BOOTH.map(([segment]) => ({ path: segment, element: <Sonde key={segment} /> })) }],
    { initialEntries: [chemin] },
  );
  rendreLeRouteur(routeur, client);
  return routeur;
}

const chemin = () => screen.getByTestId("sonde").textContent;

type Repondeur = (corps: { current_screen: string; direction: string }) => Promise<unknown>;

/** The engine's next-screen answer; a function answers the whole call. */
function moteurQuiRepond(reponse: Repondeur | Record<string, unknown> | null) {
  return vi.spyOn(apiClient, "post").mockImplementation(async (_chemin: string, corps: unknown) => {
    if (typeof reponse === "function") return { data: await reponse(corps as Parameters<Repondeur>[0]) };
    return { data: reponse };
  });
}

const nav = () => {
  if (!sonde.nav) throw new Error("aucun écran monté");
  return sonde.nav;
};

beforeEach(() => {
  client = clientDEssai();
  configuration = { config: { screens: [] } };
  configurationRetenue = null;
  vi.spyOn(apiClient, "get").mockImplementation(async () => {
    if (configurationRetenue) await configurationRetenue;
    return { data: configuration };
  });
  useSessionStore.setState({ language: "fr", captureMode: null });
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  client.clear();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("déplacements simples", () => {
  it("suit le moteur et dit les écrans sautés", async () => {
    const post = moteurQuiRepond({ target_screen: "effects", skipped_screens: ["preview"], reason: "x" });
    const routeur = monter("/booth/capture");
    await act(() => nav().goNext());
    expect(post).toHaveBeenCalledWith("/runtime/next-screen", { current_screen: "capture", direction: "next" });
    expect(console.log).toHaveBeenCalledWith("[Navigation] capture -> effects (skipped: preview - x)");
    expect(chemin()).toBe("/booth/effects");
    // The screen left takes no place in the history: a kiosk page lives for thousands of screens.
    expect(routeur.state.historyAction).toBe("REPLACE");
  });

  it("retour : la demande « previous », et l'état de navigation que l'écran des masques lit", async () => {
    moteurQuiRepond({ target_screen: "mode_selection", skipped_screens: [], reason: "" });
    const routeur = monter("/booth/mask-selection");
    await act(() => nav().goBack());
    expect(chemin()).toBe("/booth/mode-selection");
    expect(JSON.parse(screen.getByTestId("sonde").dataset.etat!)).toEqual({ navDirection: "previous" });
    expect(routeur.state.historyAction).toBe("REPLACE");
    expect(console.log).not.toHaveBeenCalled();
  });

  it.each(["/booth/idle", "/booth/processing", "/booth/printing", "/booth/thank-you"])("pas de retour depuis %s, pas de demande", async (route) => {
    const post = moteurQuiRepond({ target_screen: "capture" });
    monter(route);
    expect(nav().canGoBack).toBe(false);
    await act(() => nav().goBack());
    expect(post).not.toHaveBeenCalled();
    expect(chemin()).toBe(route);
  });

  it("moteur injoignable : erreur journalisée, toast dans la langue de l'invité, 2 s, puis l'accueil", async () => {
    vi.useFakeTimers();
    const erreur = new ApiError({ status: 0, message: "Network Error" });
    moteurQuiRepond(() => Promise.reject(erreur));
    const toastDErreur = vi.spyOn(toast, "error");
    monter("/booth/preview");
    let fini = false;
    act(() => void nav().goNext().then(() => (fini = true)));
    await act(async () => vi.advanceTimersByTimeAsync(1_999));
    expect(console.error).toHaveBeenCalledWith("[Booth] next-screen failed:", erreur);
    expect(toastDErreur).toHaveBeenCalledWith("La navigation a échoué. Retour à l'accueil.");
    expect(chemin()).toBe("/booth/preview");
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(fini).toBe(true);
    expect(chemin()).toBe("/booth/idle");
  });

  it("le toast suit la langue de l'invité : anglais pour « de »", async () => {
    vi.useFakeTimers();
    useSessionStore.setState({ language: "de" });
    moteurQuiRepond(() => Promise.reject(new ApiError({ status: 409, message: "refus", code: "RUNTIME-TRANSITION-ABSENTE" })));
    const toastDErreur = vi.spyOn(toast, "error");
    monter("/booth/capture");
    act(() => void nav().goNext());
    await act(async () => vi.advanceTimersByTimeAsync(2_000));
    expect(toastDErreur).toHaveBeenCalledWith("Navigation failed. Returning to home.");
    expect(chemin()).toBe("/booth/idle");
  });

  it.each([
    ["un écran inconnu", { target_screen: "ecran_fantome" }],
    ["pas de cible", {}],
    ["une cible qui n'est pas un texte", { target_screen: 12 }],
    ["un corps vide", null],
  ])("%s : le client reste où il est", async (_cas, reponse) => {
    moteurQuiRepond(reponse);
    monter("/booth/capture");
    await act(() => nav().goNext());
    expect(chemin()).toBe("/booth/capture");
    expect(console.warn).toHaveBeenCalled();
  });

  it("un second appui pendant la demande est ignoré", async () => {
    let repondre: (v: unknown) => void = () => {};
    const post = moteurQuiRepond(() => new Promise((r) => (repondre = r)));
    monter("/booth/capture");
    let premier: Promise<void> = Promise.resolve();
    act(() => {
      premier = nav().goNext();
      void nav().goNext();
      void nav().goBack();
    });
    expect(post).toHaveBeenCalledTimes(1);
    await act(async () => {
      repondre({ target_screen: "preview" });
      await premier;
    });
    expect(chemin()).toBe("/booth/preview");
  });
});

describe("déplacements gardés", () => {
  it.each([
    ["fin, le moteur dit results", "/booth/thank-you", () => nav().goToEnd(), { target_screen: "results" }],
    ["fin, le moteur dit donation", "/booth/donation", () => nav().goToEnd(), { target_screen: "donation" }],
    ["fin, le moteur dit survey", "/booth/survey", () => nav().goToEnd(), { target_screen: "survey" }],
    ["fin, écran inconnu", "/booth/thank-you", () => nav().goToEnd(), { target_screen: "ecran_fantome" }],
    ["fin, moteur injoignable", "/booth/thank-you", () => nav().goToEnd(), new ApiError({ status: 0, message: "Network Error" })],
    ["vers l'e-mail, le moteur dit results", "/booth/email", () => nav().goToResults("email_input"), { target_screen: "results" }],
    ["vers l'e-mail, le moteur dit survey", "/booth/survey", () => nav().goToResults("email_input"), { target_screen: "survey" }],
    ["vers l'e-mail, le moteur dit thank_you", "/booth/email", () => nav().goToResults("email_input"), { target_screen: "thank_you" }],
    ["vers l'e-mail, moteur injoignable", "/booth/email", () => nav().goToResults("email_input"), new ApiError({ status: 500, message: "x" })],
    ["vers les résultats", "/booth/results", () => nav().goToResults(), { target_screen: "results" }],
  ])("%s → %s", async (_cas, attendu, deplacement, reponse) => {
    const toastDErreur = vi.spyOn(toast, "error");
    moteurQuiRepond(reponse instanceof Error ? () => Promise.reject(reponse) : reponse);
    monter("/booth/video-confirm");
    await act(() => deplacement());
    expect(chemin()).toBe(attendu);
    expect(toastDErreur).not.toHaveBeenCalled();
    if (reponse instanceof Error)
      expect(console.warn).toHaveBeenCalledWith(expect.stringMatching(/^\[Booth\] (finish|to_results) : moteur injoignable, repli sur /), reponse);
  });

  it("un écran quitté avant la réponse du moteur ne navigue nulle part", async () => {
    let repondre: (v: unknown) => void = () => {};
    moteurQuiRepond(() => new Promise((r) => (repondre = r)));
    const routeur = monter("/booth/results");
    let fin: Promise<void> = Promise.resolve();
    act(() => {
      fin = nav().goToEnd();
    });
    await act(() => routeur.navigate("/booth/print-confirm"));
    await act(async () => {
      repondre({ target_screen: "thank_you" });
      await fin;
    });
    expect(chemin()).toBe("/booth/print-confirm");
    expect(console.warn).toHaveBeenCalledWith("[Booth] finish : écran quitté avant la réponse du moteur, aucune navigation");
  });
});

describe("minuterie du parcours", () => {
  const toucher = () => act(() => void window.dispatchEvent(new Event("touchstart")));

  it("30 s touchées toutes les 20 s ne finissent jamais ; laissées seules, la séance recommence", async () => {
    vi.useFakeTimers();
    monter("/booth/language");
    await act(async () => vi.advanceTimersByTimeAsync(0));
    useSessionStore.setState({ captureMode: "gif" });
    for (let i = 0; i < 5; i++) {
      await act(async () => vi.advanceTimersByTimeAsync(20_000));
      toucher();
    }
    expect(chemin()).toBe("/booth/language");
    await act(async () => vi.advanceTimersByTimeAsync(29_999));
    expect(chemin()).toBe("/booth/language");
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(chemin()).toBe("/booth/idle");
    expect(useSessionStore.getState().captureMode).toBeNull();
    expect(useSessionStore.getState().language).toBe("fr");
  });

  it("45 s sur la capture n'arment rien tant que la configuration charge", async () => {
    vi.useFakeTimers();
    let liberer: () => void = () => {};
    configurationRetenue = new Promise((r) => (liberer = r));
    monter("/booth/capture");
    await act(async () => vi.advanceTimersByTimeAsync(100_000));
    expect(chemin()).toBe("/booth/capture");
    await act(async () => {
      liberer();
      await vi.advanceTimersByTimeAsync(0);
    });
    await act(async () => vi.advanceTimersByTimeAsync(44_999));
    expect(chemin()).toBe("/booth/capture");
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(chemin()).toBe("/booth/idle");
  });

  it("un écran sans délai par défaut n'expire jamais, même quand le moteur lui en donne un", async () => {
    vi.useFakeTimers();
    configuration = { config: { screens: [{ screen_id: "processing", timeout_seconds: 10 }] } };
    monter("/booth/processing");
    await act(async () => vi.advanceTimersByTimeAsync(600_000));
    expect(chemin()).toBe("/booth/processing");
  });

  it("le délai du moteur l'emporte ; suspendu, rien ; repris, le délai entier", async () => {
    vi.useFakeTimers();
    configuration = { config: { screens: [{ screen_id: "results", timeout_seconds: 15 }] } };
    monter("/booth/results");
    await act(async () => vi.advanceTimersByTimeAsync(10_000));
    act(() => nav().suspendTimeout(true));
    await act(async () => vi.advanceTimersByTimeAsync(60_000));
    expect(chemin()).toBe("/booth/results");
    act(() => nav().suspendTimeout(false));
    await act(async () => vi.advanceTimersByTimeAsync(14_999));
    expect(chemin()).toBe("/booth/results");
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(chemin()).toBe("/booth/idle");
  });
});
