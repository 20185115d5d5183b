// The exit lock, on every route: a button in the top-right corner where the exit settings
// allow it, else a hidden long press there; and the first say on a close request of the
// kiosk window, which warns about guest sessions not uploaded yet.
import { useEffect, useRef, useState } from "react";
import { useLocation, useNavigate } from "react-router";
import { useTranslation } from "react-i18next";
import { useQuery } from "@tanstack/react-query";
import { apiClient } from "@pelmorane/port-moteur";

import { passerEnConfiguration } from "../../socle/pont/fenetres";
import { intercepterLaSortie, quitterLApplication } from "../../socle/pont/sortie";
import { useRuntimeConfig } from "../../moteur/configuration/useRuntimeConfig";
import { useReglagesDeDemarrage } from "../../moteur/reglagesDeDemarrage";
import { LockScreenModal } from "./LockScreenModal";
import { lirePhotosEnAttente } from "./pin";
import {
  DUREE_DE_L_APPUI_LONG_MS,
  boutonVisible,
  dansLeCoin,
  ilResteDesPhotos,
  leCodeConfigureAussi,
  reglagesEffectifs,
  tropDeplace,
} from "./reglesDuVerrou";
import "./verrou.css";

function useCodeDeLEvenement(eventId: string | null): string {
  const requete = useQuery({
    queryKey: ["event-detail", eventId],
    queryFn: async () => (await apiClient.get<Record<string, unknown>>(`/events/${encodeURIComponent(eventId ?? "")}`)).data,
    staleTime: 60_000,
    enabled: eventId !== null,
  });
  const code = requete.data?.event_code;
  return eventId !== null && typeof code === "string" ? code : "";
}

export function VerrouDeSortie({ lire = lirePhotosEnAttente }: { lire?: () => Promise<number | null> }) {
  const { t } = useTranslation("startup");
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const demarrage = useReglagesDeDemarrage();
  const { config } = useRuntimeConfig();
  const duParcours = config?.sortie_du_booth;
  const duDemarrage = demarrage.data?.sortie_du_booth;
  const reglages = reglagesEffectifs(pathname, duParcours, duDemarrage);
  const eventId = typeof config?.event_id === "string" && config.event_id !== "" ? config.event_id : null;
  const codeCourant = useCodeDeLEvenement(eventId);

  const [ouvert, setOuvert] = useState(false);
  const [avertissement, setAvertissement] = useState(0);
  const avertissementActif = useRef(false);
  const lectureEnCours = useRef(false);
  const visible = boutonVisible(reglages.cadenas, pathname);

  const fermer = () => {
    setOuvert(false);
    setAvertissement(0);
    avertissementActif.current = false;
  };

  // The close request of the kiosk window comes here first.
  useEffect(
    () =>
      intercepterLaSortie(() => {
        if (avertissementActif.current) {
          void quitterLApplication();
          return;
        }
        if (lectureEnCours.current) return;
        lectureEnCours.current = true;
        void lire()
          .then((compte) => {
            if (ilResteDesPhotos(compte)) {
              avertissementActif.current = true;
              setAvertissement(compte ?? 0);
              setOuvert(true);
            } else {
              void quitterLApplication();
            }
          })
          .finally(() => {
            lectureEnCours.current = false;
          });
      }),
    [lire],
  );

  // The hidden long press in the corner, where the button is not shown.
  useEffect(() => {
    if (visible) return;
    let appui: { x: number; y: number; minuterie: ReturnType<typeof setTimeout> } | null = null;
    const arreter = () => {
      if (appui) clearTimeout(appui.minuterie);
      appui = null;
    };
    const presse = (e: PointerEvent) => {
      if (!dansLeCoin(e.clientX, e.clientY, window.innerWidth)) return;
      arreter();
      appui = { x: e.clientX, y: e.clientY, minuterie: setTimeout(() => {
        appui = null;
        setOuvert(true);
      }, DUREE_DE_L_APPUI_LONG_MS) };
    };
    const bouge = (e: PointerEvent) => {
      if (appui && tropDeplace(appui, e.clientX, e.clientY)) arreter();
    };
    window.addEventListener("pointerdown", presse, true);
    window.addEventListener("pointermove", bouge, true);
    window.addEventListener("pointerup", arreter, true);
    window.addEventListener("pointercancel", arreter, true);
    return () => {
      arreter();
      window.removeEventListener("pointerdown", presse, true);
      window.removeEventListener("pointermove", bouge, true);
      window.removeEventListener("pointerup", arreter, true);
      window.removeEventListener("pointercancel", arreter, true);
    };
  }, [visible]);

  const configurer = (acces: "admin" | "client") => {
    fermer();
    void navigate("/startup/configuration");
    void passerEnConfiguration(eventId, acces);
  };

  const quitter = () => {
    const explicite = !avertissementActif.current;
    fermer();
    void quitterLApplication({ explicite });
  };

  return (
    <>
      {visible && (
        <button
          type="button"
          className="verrou-de-sortie__bouton"
          title={t("commun.verrou")}
          aria-label={t("commun.verrou")}
          data-testid="bouton-du-verrou"
          onClick={() => setOuvert(true)}
        >
          <span className="verrou-de-sortie__disque" aria-hidden="true">
            🔒
          </span>
        </button>
      )}
      <LockScreenModal
        isOpen={ouvert}
        onClose={fermer}
        onPinSuccess={() => configurer("admin")}
        onConfigureEvent={() => configurer("client")}
        onQuitApp={quitter}
        lirePhotosEnAttente={lire}
        avertissement={avertissement}
        allowExitByEventCode={reglages.quitter_avec_le_code}
        eventCodeAllowsConfig={leCodeConfigureAussi(pathname, duParcours, duDemarrage)}
        currentEventCode={codeCourant}
      />
    </>
  );
}
