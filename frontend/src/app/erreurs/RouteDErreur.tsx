// The router's error screen: waits, then takes the kiosk back to its home screen.
import { useEffect, useState } from "react";
import { useLocation, useNavigate } from "react-router";

import { useSystemTexts } from "../textes/useSystemTexts";
import { estUneRouteDuBooth, ROUTE_D_ACCUEIL } from "./revenirALAccueil";
import { delaiSuivant, historiqueDeLaPage, noterLeRetour, type HistoriqueDesErreurs } from "./delaisDeLaRouteDErreur";

export function RouteDErreur({ historique = historiqueDeLaPage }: { historique?: HistoriqueDesErreurs }) {
  const t = useSystemTexts("boothSystem");
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const [restant, setRestant] = useState(() => delaiSuivant(historique, Date.now()));

  useEffect(() => {
    const intervalle = setInterval(() => setRestant((r) => r - 1), 1_000);
    return () => clearInterval(intervalle);
  }, []);

  useEffect(() => {
    if (restant > 0) return;
    noterLeRetour(historique, Date.now());
    void navigate(estUneRouteDuBooth(pathname) ? ROUTE_D_ACCUEIL : "/", { replace: true });
    // Still here (the screen fails again): the next countdown is longer.
    setRestant(delaiSuivant(historique, Date.now()));
  }, [restant, historique, navigate, pathname]);

  return (
    <div className="route-d-erreur" role="alert" data-testid="route-d-erreur">
      <h1 className="route-d-erreur__titre">{t("errors.retourALAccueil.title")}</h1>
      <p className="route-d-erreur__texte">
        {restant >= 60
          ? t("errors.retourALAccueil.messageMinutes", { minutes: Math.ceil(restant / 60) })
          : t("errors.retourALAccueil.message", { secondes: restant })}
      </p>
    </div>
  );
}
