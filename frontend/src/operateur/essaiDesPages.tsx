// What the start-up pages' tests share: an engine answering by method and path through the
// page's one HTTP client, and a page mounted in a router that shows where it navigated.
import type { ReactElement } from "react";
import { createMemoryRouter, useLocation } from "react-router";
import { vi } from "vitest";
import { ApiError, apiClient } from "@pelmorane/port-moteur";

import { CLE_DES_REGLAGES_DE_DEMARRAGE } from "../moteur/reglagesDeDemarrage";
import { clientDEssai, rendreLeRouteur } from "../socle/essais/rendreLeRouteur";

/** Each route's answer: the body, an `ApiError` to reject with, or a function of the request body giving either. */
export type Routes = Record<string, unknown>;

export function refus(status: number, code?: string, message = "") {
  return new ApiError({ status, code, message });
}

/** Routes keyed "GET /events"; an unknown route answers 404. Every call is kept. */
export function moteurDEssai(routes: Routes) {
  const appels: { methode: string; chemin: string; corps: unknown }[] = [];
  const repondre = async (methode: string, chemin: string, corps?: unknown) => {
    appels.push({ methode, chemin, corps });
    const cle = `${methode} ${chemin}`;
    if (!(cle in routes)) throw refus(404, undefined, "Not Found");
    const route = routes[cle];
    const valeur: unknown = typeof route === "function" ? await (route as (c: unknown) => unknown)(corps) : route;
    if (valeur instanceof Error) throw valeur;
    return { data: valeur };
  };
  vi.spyOn(apiClient, "get").mockImplementation((chemin: string) => repondre("GET", chemin));
  vi.spyOn(apiClient, "post").mockImplementation((chemin: string, corps?: unknown) => repondre("POST", chemin, corps));
  vi.spyOn(apiClient, "put").mockImplementation((chemin: string, corps?: unknown) => repondre("PUT", chemin, corps));
  return { appels, chemins: () => appels.map((a) => `${a.methode} ${a.chemin}`) };
}

function Ici() {
  const { pathname, search } = useLocation();
  return <p data-testid="ici">{pathname + search}</p>;
}

export function monterLaPage(page: ReactElement, { chemin, reglages = {} }: { chemin: string; reglages?: Record<string, unknown> }) {
  const client = clientDEssai();
  client.setQueryData(CLE_DES_REGLAGES_DE_DEMARRAGE, reglages);
  const routeur = createMemoryRouter(
    [
      { path: chemin, element: page },
      { path: "*", element: <Ici /> },
    ],
    { initialEntries: ["/avant", chemin], initialIndex: 1 },
  );
  const rendu = rendreLeRouteur(routeur, client);
  return { routeur, ...rendu };
}
