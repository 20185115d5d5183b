// The router's error screen: waits, then takes the kiosk back to its home screen.
import { useEffect, useRef, useState } from "react";
import { useLocation, useNavigate } from "react-router";

import { useSystemTexts } from "../../socle/textes/useSystemTexts";
import { estUneRouteDuBooth, ROUTE_D_ACCUEIL } from "./revenirALAccueil";
import { delaiSuivant, historiqueDeLaPage, noterLeRetour, type HistoriqueDesErreurs } from "./delaisDeLaRouteDErreur";

export function RouteDErreur({ historique = historiqueDeLaPage }: { historique?: HistoriqueDesErreurs }) {
  const t = useSystemTexts("boothSystem");
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const [restant, setRestant] = useState(() => delaiSuivant(historique, Date.now()));

  // The countdown itself lives with its interval; the state only shows it. At its end the
  // kiosk goes home, and when the screen fails again the next countdown is longer.
  const compte = useRef(restant);
  useEffect(() => {
    const intervalle = setInterval(() => {
      compte.current -= 1;
      if (compte.current <= 0) {
        noterLeRetour(historique, Date.now());
        void navigate(estUneRouteDuBooth(pathname) ? ROUTE_D_ACCUEIL : "/", { replace: true });
        compte.current = delaiSuivant(historique, Date.now());
      }
      setRestant(compte.current);
    }, 1_000);
    return () => clearInterval(intervalle);
  }, [historique, navigate, pathname]);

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
