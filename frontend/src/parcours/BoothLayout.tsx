// The element of "/booth" for as long as the guest journey is shown: every guest screen in the
// booth frame, the camera live view kept connected and shown on the capture route, the PC
// kept awake, full screen when configured, and a fresh session in the event's language at
// each return to the idle screen.
import { useEffect, useRef } from "react";
import { Outlet, useLocation } from "react-router";

import { garderLaBorneEveillee } from "../socle/pont/commandes";
import { estEnConfiguration, setFullscreen } from "../socle/pont/fenetres";
import { useRuntimeConfig } from "../moteur/configuration/useRuntimeConfig";
import { routeAvecLeDirect, useEnLigne, useEventsSocket, useVueEnDirect } from "../moteur/direct";
import { useReglagesDeDemarrage } from "../moteur/reglagesDeDemarrage";
import { useSessionStore } from "../moteur/sessionStore";
import { CadreDuBooth } from "./cadre/CadreDuBooth";
import { BoiteDeLaVueEnDirect } from "./BoiteDeLaVueEnDirect";

export const ROUTE_D_ACCUEIL_DU_BOOTH = "/booth/idle";

/** A language the event offers for a guest language that it does not (or null to keep it). */
export function langueCorrigee(langue: string, offertes: readonly string[], parDefaut: string): string | null {
  const propre = langue.trim();
  if (offertes.length === 0 || offertes.includes(propre)) return null;
  const defaut = parDefaut.trim();
  return offertes.includes(defaut) ? defaut : (offertes[0] ?? null);
}

function useLangueDuParcours(aLAccueil: boolean) {
  const { isSuccess, isPlaceholderData, isFetching, boothMode, availableLanguages, defaultLanguage } = useRuntimeConfig();
  const langue = useSessionStore((etat) => etat.language);
  const setLanguage = useSessionStore((etat) => etat.setLanguage);
  const stable = isSuccess && !isPlaceholderData && !isFetching;
  const codes = availableLanguages.map((l) => l.code).join("\u0000");

  // Each arrival at the idle screen asks for the event's language again, once the record is there.
  const langueARemettre = useRef(false);
  useEffect(() => {
    if (aLAccueil) langueARemettre.current = true;
  }, [aLAccueil]);
  useEffect(() => {
    if (!langueARemettre.current || !aLAccueil || !stable) return;
    langueARemettre.current = false;
    if (boothMode !== "custom" && langue !== "") setLanguage("");
  }, [aLAccueil, stable, boothMode, langue, setLanguage]);

  // A language the event does not offer (or none) becomes its default one.
  useEffect(() => {
    if (!stable || boothMode === "custom") return;
    const corrigee = langueCorrigee(langue, codes === "" ? [] : codes.split("\u0000"), defaultLanguage);
    if (corrigee !== null && corrigee !== langue) setLanguage(corrigee);
  }, [stable, boothMode, codes, langue, defaultLanguage, setLanguage]);
}

export function BoothLayout() {
  const { pathname } = useLocation();
  const aLAccueil = pathname === ROUTE_D_ACCUEIL_DU_BOOTH;
  const captureMode = useSessionStore((etat) => etat.captureMode);

  useEffect(() => {
    garderLaBorneEveillee(true);
    return () => garderLaBorneEveillee(false);
  }, []);

  const { data: reglages } = useReglagesDeDemarrage();
  const pleinEcran = reglages?.fullscreen === true;
  useEffect(() => {
    if (!pleinEcran || estEnConfiguration()) return;
    void setFullscreen(true).then((fait) => {
      if (fait) console.log("[BoothLayout] Plein écran activé");
    });
  }, [pleinEcran]);

  useEffect(() => {
    if (aLAccueil) useSessionStore.getState().reset();
  }, [aLAccueil]);
  useLangueDuParcours(aLAccueil);

  // Connected for the whole journey, streaming only on the capture routes.
  const { visible, armingKey } = useVueEnDirect({ active: routeAvecLeDirect(pathname) });
  useEventsSocket();
  const enLigne = useEnLigne();

  return (
    <CadreDuBooth
      enLigne={enLigne}
      liveView={(couleurs) => (
        <BoiteDeLaVueEnDirect
          visible={visible}
          couleurs={couleurs}
          ratioAttendu={captureMode === "video_hd" || captureMode === "question_box" ? 16 / 9 : null}
          armement={armingKey}
        />
      )}
    >
      <Outlet />
    </CadreDuBooth>
  );
}
