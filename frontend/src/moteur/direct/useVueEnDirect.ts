// The live view's life as the booth layout sees it: connected while the layout is mounted,
// streaming only where a screen shows it (elsewhere the engine is told to pause and nothing
// is drawn), re-armed each time the guest comes back to it.
import { useEffect, useState } from "react";

import { useLiveViewStore } from "./liveViewStore";

const ROUTES_DU_DIRECT = ["/booth/capture", "/capture"];

/** Whether a route shows the live view: "/booth/capture" and "/capture", with any sub-path. */
export function routeAvecLeDirect(chemin: string): boolean {
  return ROUTES_DU_DIRECT.some((route) => chemin === route || chemin.startsWith(route + "/"));
}

export interface VueEnDirect {
  /** The live-view box is shown: active, and the capture screen is not showing its own picture. */
  visible: boolean;
  /** Grows by one each time the live view becomes active (the display's `armingKey`). */
  armingKey: number;
}

export function useVueEnDirect({ active }: { active: boolean }): VueEnDirect {
  useEffect(() => {
    console.log("[BoothLayout] Connexion WebSocket LiveView...");
    useLiveViewStore.getState().connect();
    return () => {
      console.log("[BoothLayout] Démontage — déconnexion WebSocket LiveView");
      useLiveViewStore.getState().disconnect();
    };
  }, []);

  useEffect(() => {
    const { pause, resume } = useLiveViewStore.getState();
    if (active) resume();
    else pause();
  }, [active]);

  const [armement, setArmement] = useState({ active, cle: active ? 1 : 0 });
  if (armement.active !== active) setArmement({ active, cle: active ? armement.cle + 1 : armement.cle });

  const cacheeParLaCapture = useLiveViewStore((s) => s.isHiddenByCapture);
  return { visible: active && !cacheeParLaCapture, armingKey: armement.cle };
}
