import { useEffect, useState } from "react";

import type { StatutDuMoteur } from "../pont/commandes";

/** Seconds spent starting: counts while the status is "starting", back to 0 otherwise. */
export function useCompteurDeSecondes(status: StatutDuMoteur | null): number {
  const [secondes, setSecondes] = useState(0);
  const demarrage = status?.state === "starting";
  useEffect(() => {
    if (!demarrage) {
      setSecondes(0);
      return;
    }
    const intervalle = setInterval(() => setSecondes((s) => s + 1), 1_000);
    return () => clearInterval(intervalle);
    // Each new "starting" record restarts the interval, the count goes on.
  }, [demarrage, status]);
  return secondes;
}
