// The shell's commands and events as the page uses them. Each caller turns a failing or
// missing shell into its stated fall-back, so that a guest is never blocked by it.
import { invoke } from "@pelmorane/vantor-api/core";

import { dansVantor, isVantor } from "./presence";

type Invoquer = <T = unknown>(commande: string, args?: Record<string, unknown>) => Promise<T>;

/** Engine status record published by the shell (event `backend-status`, reply of `backend_status`). */
export type StatutDuMoteur =
  | { state: "starting"; attempt?: number; elapsed_ms?: number }
  | { state: "ready"; reused?: boolean }
  | { state: "failed"; reason?: string | null; reason_code?: string | null; log_path?: string | null };

/** Whether a guest journey may start: false only when an update holds the gate. */
export async function prendreUnJetonDeParcours(invoquer: Invoquer = invoke): Promise<boolean> {
  if (!dansVantor()) return true;
  try {
    return (await invoquer<boolean>("try_acquire_parcours_token")) !== false;
  } catch {
    // A shell that cannot answer must not keep guests out.
    return true;
  }
}

export async function reconcilierLeJetonDeParcours(invoquer: Invoquer = invoke): Promise<void> {
  if (!dansVantor()) return;
  try {
    await invoquer("reconcile_parcours_token");
  } catch {
    // Reconciling is best effort.
  }
}

/** Follows `update-maintenance`; answers what stops listening. */
export function ecouterLaMaintenance(rappel: (active: boolean) => void): () => void {
  if (!dansVantor()) return () => {};
  let arret: (() => Promise<void>) | null = null;
  let arrete = false;
  const inscription = import("@pelmorane/vantor-api/event")
    .then(({ listen }) =>
      listen<{ active?: unknown }>("update-maintenance", (evenement) => {
        if (!arrete) rappel(evenement.payload?.active === true);
      }),
    )
    .then(
      (fonction) => {
        arret = fonction;
      },
      () => {
        // Without the event, the idle screen simply never hears of a maintenance.
      },
    );
  return () => {
    arrete = true;
    void inscription.then(() => arret?.().catch(() => {}));
  };
}

/** Asks the shell to keep the PC awake (or to let it sleep again). */
export function garderLaBorneEveillee(actif: boolean, invoquer: Invoquer = invoke): void {
  if (!isVantor()) return;
  try {
    invoquer("garder_la_borne_eveillee", { actif }).catch((erreur: unknown) => {
      console.warn("[veille] demande au lanceur refusée (non bloquant) :", erreur);
    });
  } catch (erreur) {
    console.warn("[veille] demande au lanceur impossible (non bloquant) :", erreur);
  }
}

/** Asks the shell to read the PC's position now; a refusal is only noted. */
export async function lireLaPositionMaintenant(invoquer: Invoquer = invoke): Promise<void> {
  try {
    await invoquer("lire_la_position_maintenant");
  } catch (erreur) {
    console.warn("[position] lecture immédiate impossible (hors du .exe, ou lanceur d'avant la 0.8.57)", erreur);
  }
}
