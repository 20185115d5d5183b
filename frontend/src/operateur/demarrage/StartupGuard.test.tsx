// Where the start-up guard takes the kiosk: the decision's order, then the guard in a router
// over the mode, the update check's answer and whether the page runs inside the shell.
import { act, cleanup, render, screen } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { I18nextProvider } from "react-i18next";
import { createMemoryRouter, RouterProvider, useLocation } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { creerLInstance } from "../../socle/textes/instance";
import { CLE_DES_REGLAGES_DE_DEMARRAGE } from "../../moteur/reglagesDeDemarrage";
import { deciderDuDemarrage, type EtatDeLaMiseAJour } from "./decisionDeDemarrage";
import type { OffreDeMiseAJour } from "./raccords";
import { StartupGuard } from "./StartupGuard";

let avertissements: unknown[][];

beforeEach(() => {
  avertissements = [];
  vi.spyOn(console, "warn").mockImplementation((...args: unknown[]) => void avertissements.push(args));
  vi.spyOn(console, "info").mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("décision de démarrage", () => {
  const pret = (mode: unknown, erreur: unknown = null) => ({ enChargement: false, erreur, mode });
  it.each<[EtatDeLaMiseAJour, ReturnType<typeof pret>, string | null]>([
    ["en_cours", pret("kiosk"), null],
    ["aucune", { enChargement: true, erreur: null, mode: undefined }, null],
    ["obligatoire", { enChargement: true, erreur: null, mode: undefined }, null],
    ["obligatoire", pret(undefined, new Error("500")), "/startup/mise-a-jour"],
    ["obligatoire", pret("admin"), "/startup/configuration"],
    ["aucune", pret(undefined, new Error("500")), "/booth/idle"],
    ["aucune", pret("admin", new Error("500")), "/booth/idle"],
    ["aucune", pret(""), "/booth/idle"],
    ["aucune", pret(null), "/booth/idle"],
    ["aucune", pret(42), "/booth/idle"],
  ])("mise à jour %s, réglages %j → %s", (miseAJour, reglages, route) => {
    expect(deciderDuDemarrage({ miseAJour, reglages })?.route ?? null).toBe(route);
  });

  it("les lignes du journal nomment le chemin pris", () => {
    const erreur = new Error("500");
    expect(deciderDuDemarrage({ miseAJour: "aucune", reglages: pret(undefined, erreur) })?.journal).toEqual([
      "[StartupGuard] Erreur chargement config startup, fallback → /booth/idle",
      erreur,
    ]);
    expect(deciderDuDemarrage({ miseAJour: "aucune", reglages: pret("salon") })?.journal).toEqual(['[StartupGuard] Mode "salon" → /booth/idle']);
    expect(deciderDuDemarrage({ miseAJour: "aucune", reglages: pret("event_list") })?.journal).toEqual([
      '[StartupGuard] Mode "event_list" → /startup/event-grid',
    ]);
  });
});

function Ici() {
  return <p data-testid="ici">{useLocation().pathname}</p>;
}

type Offre = OffreDeMiseAJour | null | "rejet" | "jamais";

function monter({ mode, offre, dansLaCoquille }: { mode: unknown; offre: Offre; dansLaCoquille: boolean }) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  client.setQueryData(CLE_DES_REGLAGES_DE_DEMARRAGE, mode === undefined ? {} : { mode });
  const invalidations = vi.spyOn(client, "invalidateQueries");
  const verifierLaMiseAJour = vi.fn(() =>
    offre === "rejet" ? Promise.reject(new Error("délai")) : offre === "jamais" ? new Promise<null>(() => {}) : Promise.resolve(offre),
  );
  const passerEnConfiguration = vi.fn(() => Promise.resolve());
  const routeur = createMemoryRouter(
    [
      {
        path: "/",
        element: <StartupGuard dansLaCoquille={dansLaCoquille} verifierLaMiseAJour={verifierLaMiseAJour} passerEnConfiguration={passerEnConfiguration} />,
      },
      { path: "*", element: <Ici /> },
    ],
    { initialEntries: ["/"] },
  );
  render(
    <I18nextProvider i18n={creerLInstance()}>
      <QueryClientProvider client={client}>
        <RouterProvider router={routeur} />
      </QueryClientProvider>
    </I18nextProvider>,
  );
  return { routeur, verifierLaMiseAJour, passerEnConfiguration, invalidations };
}

const obligatoire: OffreDeMiseAJour = { genre: "obligatoire", version: "1.0.0" };
const automatique: OffreDeMiseAJour = { genre: "automatique", version: "1.0.0" };

describe("StartupGuard", () => {
  it.each<[unknown, Offre, boolean, string]>([
    ["kiosk", automatique, true, "/startup/mise-a-jour"],
    ["kiosk", automatique, false, "/startup/hardware-check"],
    ["kiosk", null, true, "/startup/hardware-check"],
    ["kiosk", "rejet", true, "/startup/hardware-check"],
    ["admin", obligatoire, true, "/startup/configuration"],
    ["admin", null, false, "/startup/configuration"],
    ["event_code", obligatoire, true, "/startup/mise-a-jour"],
    ["event_code", null, true, "/startup/event-code"],
    ["event_list", obligatoire, false, "/startup/event-grid"],
    ["salon", null, true, "/booth/idle"],
    [undefined, automatique, true, "/startup/mise-a-jour"],
    [undefined, null, false, "/booth/idle"],
  ])("mode %j, offre %j, dans la coquille %s → %s", async (mode, offre, dansLaCoquille, route) => {
    const { routeur, verifierLaMiseAJour, passerEnConfiguration, invalidations } = monter({ mode, offre, dansLaCoquille });
    expect((await screen.findByTestId("ici")).textContent).toBe(route);
    // The guard's entry is replaced: going back never lands on it again.
    expect(routeur.state.historyAction).toBe("REPLACE");
    expect(verifierLaMiseAJour).toHaveBeenCalledTimes(dansLaCoquille ? 1 : 0);
    expect(passerEnConfiguration.mock.calls).toEqual(route === "/startup/configuration" ? [[null, "admin"]] : []);
    const configurationInvalidee = invalidations.mock.calls.some(([filtre]) => filtre?.queryKey?.[0] === "runtime-config");
    expect(configurationInvalidee).toBe(route === "/startup/hardware-check");
    expect(avertissements.length).toBe(1);
  });

  it("attend la vérification de mise à jour : la page d'attente reste, sans navigation", async () => {
    const { routeur } = monter({ mode: "event_list", offre: "jamais", dansLaCoquille: true });
    expect((await screen.findByTestId("garde-de-demarrage")).textContent).toBe("Loading...");
    vi.useFakeTimers();
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(routeur.state.location.pathname).toBe("/");
    expect(avertissements).toEqual([]);
  });
});
