import { useEffect, useState } from "react";

import type { StatutDuMoteur } from "../../socle/pont/commandes";

/** Seconds spent starting: counts while the status is "starting", back to 0 otherwise. */
export function useCompteurDeSecondes(status: StatutDuMoteur | null): number {
  const demarrage = status?.state === "starting";
  const [compte, setCompte] = useState({ demarrage, secondes: 0 });
  // Entering or leaving "starting" starts the count again from 0, in the render that sees it.
  if (compte.demarrage !== demarrage) setCompte({ demarrage, secondes: 0 });
  useEffect(() => {
    if (!demarrage) return;
    const intervalle = setInterval(() => setCompte((c) => ({ ...c, secondes: c.secondes + 1 })), 1_000);
    return () => clearInterval(intervalle);
    // Each new "starting" record restarts the interval, the count goes on.
  }, [demarrage, status]);
  return demarrage ? compte.secondes : 0;
}
