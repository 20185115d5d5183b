// What the router's error handler sends to the journal: a failing screen, never a route's
// own HTTP-like answer.
import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createMemoryRouter, data, type RouteObject } from "react-router";
import { RouterProvider } from "react-router/dom";
import { arreterLeJournal, demarrerLeJournal, etatDuJournal } from "@pelmorane/port-moteur/journal";

import { signalerUneErreurDuRouteur } from "./routeur";

function EcranCasse(): never {
  throw new Error("écran cassé");
}

const ROUTES_D_ESSAI: RouteObject[] = [
  {
    path: "/",
    errorElement: <p>erreur</p>,
    children: [
      { path: "casse", element: <EcranCasse /> },
      {
        path: "chargement-rate",
        loader: () => {
          throw new Error("lecture impossible");
        },
        element: <p>jamais</p>,
      },
      {
        path: "refuse",
        loader: () => {
          throw data("occupé", { status: 503 });
        },
        element: <p>jamais</p>,
      },
      {
        path: "reponse",
        loader: () => {
          throw new Response("", { status: 404, statusText: "Not Found" });
        },
        element: <p>jamais</p>,
      },
    ],
  },
];

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  demarrerLeJournal({ ecran: "borne", version: "0.9.6", envoyer: () => new Promise(() => {}), seance: () => null });
});

afterEach(() => {
  cleanup();
  arreterLeJournal();
  vi.restoreAllMocks();
});

describe("erreurs du routeur", () => {
  it.each([
    ["/casse", "écran cassé"],
    ["/chargement-rate", "lecture impossible"],
    ["/refuse", null],
    ["/reponse", null],
  ])("%s → %j au journal", async (chemin, message) => {
    const routeur = createMemoryRouter(ROUTES_D_ESSAI, { initialEntries: [chemin] });
    render(<RouterProvider router={routeur} onError={signalerUneErreurDuRouteur} />);
    expect(await screen.findByText("erreur")).toBeTruthy();
    const notees = (etatDuJournal()?.file ?? []).map((e) => (e.type === "erreur_ecran" ? [e.payload.genre, e.payload.message] : null));
    expect(notees).toEqual(message ? [["rendu", message]] : []);
  });
});
