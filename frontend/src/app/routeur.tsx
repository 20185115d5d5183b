// The application's routes. The start-up pages and the guest screens plug in here; until
// they do, every route shows the start-up wait.
import { createBrowserRouter, type RouteObject } from "react-router";
import { useTranslation } from "react-i18next";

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
      { path: "*", element: <AttenteDuDemarrage /> },
    ],
  },
];

export function creerLeRouteur() {
  return createBrowserRouter(ROUTES);
}
