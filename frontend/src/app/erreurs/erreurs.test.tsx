import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createMemoryRouter, RouterProvider } from "react-router";
import { I18nextProvider } from "react-i18next";

import { creerLInstance } from "../../socle/textes/instance";
import { useSessionStore } from "../../moteur/sessionStore";
import { ErrorBoundary } from "../../socle/erreurs/ErrorBoundary";
import { EcranDErreurDeLApplication } from "./EcranDErreurDeLApplication";
import { RouteDErreur } from "./RouteDErreur";
import { delaiSuivant, noterLeRetour, nouvelHistorique } from "./delaisDeLaRouteDErreur";
import { revenirALAccueil } from "./revenirALAccueil";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("délais de la route d'erreur", () => {
  it("5, 30, puis 300 s dans les dix minutes ; 5 s après dix minutes calmes", () => {
    const h = nouvelHistorique();
    const minute = 60_000;
    expect(delaiSuivant(h, 0)).toBe(5);
    noterLeRetour(h, 5_000);
    expect(delaiSuivant(h, 6_000)).toBe(30);
    noterLeRetour(h, 36_000);
    expect(delaiSuivant(h, 37_000)).toBe(300);
    noterLeRetour(h, 340_000);
    expect(delaiSuivant(h, 341_000)).toBe(300);
    expect(delaiSuivant(h, 340_000 + 10 * minute)).toBe(300);
    expect(delaiSuivant(h, 340_000 + 10 * minute + 1)).toBe(5);
  });
});

describe("route d'erreur", () => {
  function Lanceur(): never {
    throw new Error("écran cassé");
  }

  function monter(chemin: string, historique = nouvelHistorique()) {
    const routeur = createMemoryRouter(
      [
        {
          path: "/",
          errorElement: <RouteDErreur historique={historique} />,
          children: [
            { index: true, element: <p>accueil</p> },
            { path: "booth/idle", element: <p>écran d'attente</p> },
            { path: "booth/capture", element: <Lanceur /> },
            { path: "startup/event-code", element: <Lanceur /> },
          ],
        },
      ],
      { initialEntries: [chemin] },
    );
    render(
      <I18nextProvider i18n={creerLInstance("fr")}>
        <RouterProvider router={routeur} />
      </I18nextProvider>,
    );
    return routeur;
  }

  beforeEach(() => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
    useSessionStore.getState().setLanguage("fr");
  });

  it("compte 5 s dans la langue de l'invité puis revient à l'écran d'attente du booth", async () => {
    vi.useFakeTimers();
    const routeur = monter("/booth/capture");
    expect(screen.getByRole("alert").textContent).toBe("Un instant, s'il vous plaît.Retour à l'accueil dans 5 s.");
    await act(async () => vi.advanceTimersByTimeAsync(4_000));
    expect(screen.getByRole("alert").textContent).toContain("dans 1 s.");
    await act(async () => vi.advanceTimersByTimeAsync(1_000));
    expect(routeur.state.location.pathname).toBe("/booth/idle");
    expect(screen.getByText("écran d'attente")).toBeTruthy();
  });

  it("une troisième erreur en dix minutes attend 5 min ; hors du booth, retour à /", async () => {
    vi.useFakeTimers();
    useSessionStore.getState().setLanguage("en-GB");
    const historique = nouvelHistorique();
    noterLeRetour(historique, Date.now());
    noterLeRetour(historique, Date.now());
    const routeur = monter("/startup/event-code", historique);
    expect(screen.getByRole("alert").textContent).toContain("Returning to the home screen in 5 min.");
    await act(async () => vi.advanceTimersByTimeAsync(241_000));
    expect(screen.getByRole("alert").textContent).toContain("in 59 s.");
    await act(async () => vi.advanceTimersByTimeAsync(59_000));
    expect(routeur.state.location.pathname).toBe("/");
    expect(screen.getByText("accueil")).toBeTruthy();
  });
});

describe("revenirALAccueil", () => {
  it.each([
    ["/booth/capture", "/booth/idle"],
    ["/booth", "/booth/idle"],
    ["/booth/idle", null],
    ["/boothx", null],
    ["/startup/event-code", null],
  ])("%s → %s", (chemin, attendu) => {
    const navigate = vi.fn();
    revenirALAccueil({ state: { location: { pathname: chemin } }, navigate });
    if (attendu) expect(navigate).toHaveBeenCalledWith(attendu, { replace: true });
    else expect(navigate).not.toHaveBeenCalled();
  });
});

describe("ErrorBoundary", () => {
  it("montre l'écran d'erreur, prévient onError, et « Try again » rend les enfants", () => {
    const erreurConsole = vi.spyOn(console, "error").mockImplementation(() => {});
    let casse = true;
    function Enfant() {
      if (casse) throw new Error("rendu raté");
      return <p>rétabli</p>;
    }
    const onError = vi.fn();
    render(
      <ErrorBoundary onError={onError} fallback={(_e, _i, reset) => <EcranDErreurDeLApplication reset={reset} />}>
        <Enfant />
      </ErrorBoundary>,
    );
    expect(screen.getByText("The application encountered an error.")).toBeTruthy();
    expect(onError).toHaveBeenCalledWith(expect.objectContaining({ message: "rendu raté" }), expect.anything());
    expect(erreurConsole).toHaveBeenCalledWith("[ErrorBoundary] Caught render error:", expect.any(Error), expect.any(String));
    casse = false;
    fireEvent.click(screen.getByText("Try again"));
    expect(screen.getByText("rétabli")).toBeTruthy();
  });
});
