// The application's routes: the start-up guard at "/", the operators' start-up pages under
// "/startup" and the guest journey under "/booth".
import { createBrowserRouter, isRouteErrorResponse, type RouteObject } from "react-router";
import { journaliserUneErreurDeRendu } from "@pelmorane/port-moteur/journal";

import { RootLayout, StartupLayout } from "../operateur/demarrage/dispositions";
import { StartupGuard } from "../operateur/demarrage/StartupGuard";
import { EcranDeMiseAJour } from "../operateur/miseAJour/EcranDeMiseAJour";
import { PageProvisoire } from "../operateur/provisoire/PageProvisoire";
import { ROUTE_DU_BOOTH } from "../parcours/routesDuBooth";
import { RouteDErreur } from "./erreurs/RouteDErreur";

export const ROUTES: RouteObject[] = [
  {
    path: "/",
    element: <RootLayout />,
    errorElement: <RouteDErreur />,
    children: [
      { index: true, element: <StartupGuard /> },
      {
        path: "startup",
        element: <StartupLayout />,
        children: [
          { path: "event-code", element: <PageProvisoire page="event-code" /> },
          { path: "event-grid", element: <PageProvisoire page="event-grid" /> },
          { path: "hardware-check", element: <PageProvisoire page="hardware-check" /> },
          { path: "localisation", element: <PageProvisoire page="localisation" /> },
          { path: "mise-a-jour", element: <EcranDeMiseAJour /> },
          { path: "configuration", element: <PageProvisoire page="configuration" /> },
        ],
      },
      ROUTE_DU_BOOTH,
    ],
  },
];

export function creerLeRouteur() {
  return createBrowserRouter(ROUTES);
}

/**
 * The router's error handler: a screen that failed goes to the journal as a render error; an
 * HTTP-like answer of a route (no such page, a loader's refusal) is the route's own business.
 */
export function signalerUneErreurDuRouteur(erreur: unknown): void {
  if (!isRouteErrorResponse(erreur)) journaliserUneErreurDeRendu(erreur);
}
