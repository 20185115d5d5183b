// The navigation of every guest screen: the engine's next and previous screens, the end of
// the journey, the journey time-out that sends an idle guest home, and the fall-backs when
// the engine cannot answer.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useLocation, useNavigate, type NavigateOptions } from "react-router";
import { toast } from "sonner";

import { useSystemTexts } from "../../socle/textes/useSystemTexts";
import { useSessionStore } from "../sessionStore";
import { delaiParDefaut, ecranDeLaRoute, estUnEcran, routeDeLEcran, type ScreenId } from "../configuration/ecrans";
import { useScreenTimeout } from "../configuration/useScreenConfig";
import {
  FIN_ACCEPTEE,
  PAUSE_APRES_ECHEC_MS,
  REPLI_DE_FIN,
  REPLI_DES_RESULTATS,
  RESULTATS_ACCEPTES,
  SANS_RETOUR,
  choisirLaCibleGardee,
  demanderLEcranSuivant,
  type Direction,
} from "./ecranSuivant";

const attendre = (ms: number) => new Promise<void>((resoudre) => setTimeout(resoudre, ms));

/** Touches that show a guest is still there. */
const SIGNES_DE_VIE = ["touchstart", "click", "keydown"] as const;

export function useBoothNavigation() {
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const ecran = ecranDeLaRoute(pathname);
  const t = useSystemTexts("boothSystem");
  const reinitialiser = useSessionStore((etat) => etat.reset);
  const delaiConfigure = useScreenTimeout(ecran);

  const enCours = useRef(false);
  const monte = useRef(false);
  useEffect(() => {
    monte.current = true;
    return () => {
      monte.current = false;
    };
  }, []);

  // Each guest screen takes the place of the one before in the history: the guest has no
  // browser back, and the web engine's list of same-page entries (navigation.entries())
  // otherwise gains one per screen for as long as the page lives, a few per guest.
  const goTo = useCallback(
    (cible: string, options?: NavigateOptions) => {
      const route = routeDeLEcran(cible);
      if (route) void navigate(route, { replace: true, ...options });
    },
    [navigate],
  );

  const goToIdle = useCallback(() => goTo("idle"), [goTo]);

  const restartSession = useCallback(() => {
    reinitialiser();
    goTo("idle");
  }, [reinitialiser, goTo]);

  const deplacementSimple = useCallback(
    async (direction: Direction, options?: NavigateOptions) => {
      if (enCours.current) return;
      enCours.current = true;
      try {
        let cible: unknown;
        try {
          cible = await demanderLEcranSuivant(ecran, direction);
        } catch (erreur) {
          console.error("[Booth] next-screen failed:", erreur);
          toast.error(t("errors.navigation.failed"));
          await attendre(PAUSE_APRES_ECHEC_MS);
          cible = "idle";
        }
        if (estUnEcran(cible) && routeDeLEcran(cible)) goTo(cible, options);
        else console.warn(`[Booth] ${direction} : écran inconnu du parcours (${String(cible)}), le client reste sur ${ecran}`);
      } finally {
        enCours.current = false;
      }
    },
    [ecran, goTo, t],
  );

  const deplacementGarde = useCallback(
    async (direction: Direction, acceptees: ReadonlySet<string>, repli: ScreenId, but: ScreenId) => {
      if (enCours.current) return;
      enCours.current = true;
      let choix: ScreenId;
      try {
        choix = await choisirLaCibleGardee(() => demanderLEcranSuivant(ecran, direction), direction, acceptees, repli);
      } finally {
        enCours.current = false;
      }
      if (!monte.current) {
        console.warn(`[Booth] ${direction} : écran quitté avant la réponse du moteur, aucune navigation`);
        return;
      }
      goTo(choix === repli ? but : choix);
    },
    [ecran, goTo],
  );

  const canGoBack = !SANS_RETOUR.has(ecran);
  const goNext = useCallback(() => deplacementSimple("next"), [deplacementSimple]);
  const goBack = useCallback(async () => {
    if (!canGoBack) return;
    await deplacementSimple("previous", { state: { navDirection: "previous" } });
  }, [canGoBack, deplacementSimple]);
  const goToEnd = useCallback(
    () => deplacementGarde("finish", FIN_ACCEPTEE, REPLI_DE_FIN, REPLI_DE_FIN),
    [deplacementGarde],
  );
  const goToResults = useCallback(
    (goal: ScreenId = REPLI_DES_RESULTATS) => deplacementGarde("to_results", RESULTATS_ACCEPTES, REPLI_DES_RESULTATS, goal),
    [deplacementGarde],
  );

  // Journey timer: a screen whose default is "never" never times out, whatever the engine says.
  const [suspendu, setSuspendu] = useState(false);
  const delai = delaiParDefaut(ecran) === 0 ? 0 : delaiConfigure;
  useEffect(() => {
    if (suspendu || delai <= 0) return;
    const duree = delai * 1_000;
    let minuterie = setTimeout(restartSession, duree);
    const rearmer = () => {
      clearTimeout(minuterie);
      minuterie = setTimeout(restartSession, duree);
    };
    for (const signe of SIGNES_DE_VIE) window.addEventListener(signe, rearmer, { capture: true, passive: true });
    return () => {
      clearTimeout(minuterie);
      for (const signe of SIGNES_DE_VIE) window.removeEventListener(signe, rearmer, { capture: true });
    };
  }, [ecran, delai, suspendu, restartSession]);

  const suspendTimeout = useCallback((actif: boolean) => setSuspendu(actif), []);

  return useMemo(
    () => ({ goNext, goBack, goTo, goToIdle, goToEnd, goToResults, restartSession, canGoBack, suspendTimeout, ecran }),
    [goNext, goBack, goTo, goToIdle, goToEnd, goToResults, restartSession, canGoBack, suspendTimeout, ecran],
  );
}

export type BoothNavigation = ReturnType<typeof useBoothNavigation>;
