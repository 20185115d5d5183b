import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render } from "@testing-library/react";
import { RouterProvider, createMemoryRouter } from "react-router";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { PontFactice } from "@pelmorane/vantor-api/pontFactice";

import { Coquille } from "./coquilleFactice";
import { openBackoffice, reinitialiserLesFenetres } from "./fenetres";
import { intercepterLaSortie } from "./sortie";
import { VantorEventListener } from "./VantorEventListener";

let coquille: Coquille;

function monter() {
  const client = new QueryClient();
  const invalidations = vi.spyOn(client, "invalidateQueries");
  const routeur = createMemoryRouter([{ path: "*", element: <VantorEventListener /> }], { initialEntries: ["/booth/idle"] });
  const rendu = render(
    <QueryClientProvider client={client}>
      <RouterProvider router={routeur} />
    </QueryClientProvider>,
  );
  return { routeur, invalidations, rendu };
}

const ecoutes = (evenement: string) => coquille.appels("plugin:event|listen").filter((a) => a.event === evenement);

beforeEach(() => {
  reinitialiserLesFenetres();
  coquille = new Coquille();
  coquille.pont.repondre("plugin:process|exit", null);
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  PontFactice.retirer();
  vi.restoreAllMocks();
});

describe("VantorEventListener", () => {
  it.each([
    ["objet", { eventId: "evt-9", retour: "/backoffice/event/ui?x=1" }],
    ["texte JSON", JSON.stringify({ eventId: "evt-9", retour: "/backoffice/event/ui?x=1" })],
  ])("launch-booth (%s) : booth en plein écran, back-office fermé, cache invalidé, vérification du matériel", async (_forme, charge) => {
    await openBackoffice(null, "admin");
    const { routeur, invalidations } = monter();
    await vi.waitFor(() => expect(ecoutes("launch-booth")).toHaveLength(1));
    coquille.diffuser("launch-booth", null, charge);
    await vi.waitFor(() => expect(routeur.state.location.pathname + routeur.state.location.search).toBe("/startup/hardware-check?eventId=evt-9"));
    expect(coquille.appels("plugin:window|set_fullscreen")).toEqual([{ label: "main", value: true }]);
    expect(coquille.appels("plugin:window|destroy")).toEqual([{ label: "backoffice" }]);
    expect(invalidations).toHaveBeenCalledWith();
  });

  it("launch-booth illisible : noté, rien d'autre", async () => {
    const { routeur } = monter();
    await vi.waitFor(() => expect(ecoutes("launch-booth")).toHaveLength(1));
    coquille.diffuser("launch-booth", null, "{pas du json");
    await vi.waitFor(() => expect(console.error).toHaveBeenCalledWith("[VantorEventListener] Erreur parsing launch-booth:", expect.any(SyntaxError)));
    expect(routeur.state.location.pathname).toBe("/booth/idle");
  });

  it("refresh-booth : tout le cache est invalidé", async () => {
    const { invalidations } = monter();
    await vi.waitFor(() => expect(ecoutes("refresh-booth")).toHaveLength(1));
    coquille.diffuser("refresh-booth", null, null);
    expect(invalidations).toHaveBeenCalledWith();
  });

  it("fermeture de la borne pendant la configuration : elle reste, reparquée derrière le back-office", async () => {
    await openBackoffice(null, "admin");
    const { routeur } = monter();
    await vi.waitFor(() => expect(ecoutes("vantor://close-requested")).toEqual([expect.objectContaining({ target: "main" })]));
    coquille.diffuser("vantor://close-requested", "main", null);
    await vi.waitFor(() => expect(routeur.state.location.pathname).toBe("/startup/configuration"));
    await vi.waitFor(() => expect(coquille.appels("plugin:window|hide")).toEqual([{ label: "main" }]));
    expect(coquille.appels("plugin:window|destroy")).toEqual([]);
    expect(coquille.appels("plugin:process|exit")).toEqual([]);
  });

  it("fermeture de la borne sans back-office : le verrou décide, ou l'on quitte sans lui", async () => {
    monter();
    await vi.waitFor(() => expect(ecoutes("vantor://close-requested")).toHaveLength(1));
    const intercepteur = vi.fn();
    const retirer = intercepterLaSortie(intercepteur);
    coquille.diffuser("vantor://close-requested", "main", null);
    await vi.waitFor(() => expect(intercepteur).toHaveBeenCalled());
    retirer();
    coquille.diffuser("vantor://close-requested", "main", null);
    await vi.waitFor(() => expect(coquille.appels("plugin:process|exit")).toEqual([{ code: 0 }]));
    // Quitting: the next close request goes through to the window's destruction.
    coquille.diffuser("vantor://close-requested", "main", null);
    await vi.waitFor(() => expect(coquille.appels("plugin:window|destroy")).toEqual([{ label: "main" }]));
  });

  it("démonté : plus rien n'agit, les écoutes sont rendues", async () => {
    const { rendu, routeur } = monter();
    await vi.waitFor(() => expect(ecoutes("launch-booth")).toHaveLength(1));
    await act(async () => rendu.unmount());
    await vi.waitFor(() => expect(coquille.appels("plugin:event|unlisten").length).toBeGreaterThanOrEqual(3));
    coquille.diffuser("launch-booth", null, { eventId: "x" });
    expect(routeur.state.location.pathname).toBe("/booth/idle");
  });
});
