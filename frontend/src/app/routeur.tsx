// The application's routes: the guest journey under "/booth"; the start-up pages plug in
// here, and until they do every other route shows the start-up wait.
import { createBrowserRouter, isRouteErrorResponse, type RouteObject } from "react-router";
import { useTranslation } from "react-i18next";
import { journaliserUneErreurDeRendu } from "@pelmorane/port-moteur/journal";

import { ROUTE_DU_BOOTH } from "../parcours/routesDuBooth";
import { RouteDErreur } from "./erreurs/RouteDErreur";

function AttenteDuDemarrage() {
  const { t } = useTranslation("startup");
  return (
    <div className="startup-layout" data-testid="route-prete">
      <div className="startup-content">
        <p className="startup-content__attente">{t("guard.loading")}</p>
      </div>
    </div>
  );
}

export const ROUTES: RouteObject[] = [
  {
    path: "/",
    errorElement: <RouteDErreur />,
    children: [
      { index: true, element: <AttenteDuDemarrage /> },
      ROUTE_DU_BOOTH,
      { path: "*", element: <AttenteDuDemarrage /> },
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
