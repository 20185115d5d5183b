// The application's routes: the start-up guard at "/", the operators' start-up pages under
// "/startup" and the guest journey under "/booth".
import { createBrowserRouter, isRouteErrorResponse, type RouteObject } from "react-router";
import { journaliserUneErreurDeRendu } from "@pelmorane/port-moteur/journal";

import { ConfigurationPage } from "../operateur/configuration/ConfigurationPage";
import { RootLayout, StartupLayout } from "../operateur/demarrage/dispositions";
import { StartupGuard } from "../operateur/demarrage/StartupGuard";
import { EcranDeMiseAJour } from "../operateur/miseAJour/EcranDeMiseAJour";
import { EventCodePage } from "../operateur/evenement/EventCodePage";
import { EventGridPage } from "../operateur/evenement/EventGridPage";
import { LocalisationPage } from "../operateur/localisation/LocalisationPage";
import { HardwareCheckPage } from "../operateur/materiel/HardwareCheckPage";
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
          { path: "event-code", element: <EventCodePage /> },
          { path: "event-grid", element: <EventGridPage /> },
          { path: "hardware-check", element: <HardwareCheckPage /> },
          { path: "localisation", element: <LocalisationPage /> },
          { path: "mise-a-jour", element: <EcranDeMiseAJour /> },
          { path: "configuration", element: <ConfigurationPage /> },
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
