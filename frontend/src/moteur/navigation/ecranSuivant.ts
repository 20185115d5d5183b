// Which screen comes next is the engine's decision: the page asks, relays the answer, and
// falls back on its own when the engine cannot answer.
import type { AxiosInstance } from "axios";
import { apiClient } from "@pelmorane/port-moteur";

import { estUnEcran, type ScreenId } from "../configuration/ecrans";

export type Direction = "next" | "previous" | "finish" | "to_results";

/** Screens a guest cannot step back from. */
export const SANS_RETOUR: ReadonlySet<string> = new Set<ScreenId>(["idle", "processing", "printing", "thank_you"]);

/** Where the end of a journey may lead, and where it leads when the engine cannot say. */
export const FIN_ACCEPTEE: ReadonlySet<string> = new Set<ScreenId>(["survey", "donation", "thank_you"]);
export const REPLI_DE_FIN: ScreenId = "thank_you";
/** Where the way to the results may lead, and its fall-back. */
export const RESULTATS_ACCEPTES: ReadonlySet<string> = new Set<ScreenId>(["survey", "results"]);
export const REPLI_DES_RESULTATS: ScreenId = "results";

export const PAUSE_APRES_ECHEC_MS = 2_000;

interface ReponseDuMoteur {
  target_screen?: unknown;
  skipped_screens?: unknown;
  reason?: unknown;
}

/** Asks the engine; answers its `target_screen` as given (any type), logs the skipped screens. */
export async function demanderLEcranSuivant(
  courant: string,
  direction: Direction,
  client: AxiosInstance = apiClient,
): Promise<unknown> {
  const { data } = await client.post<ReponseDuMoteur | null>("/runtime/next-screen", { current_screen: courant, direction });
  const reponse: ReponseDuMoteur = typeof data === "object" && data !== null ? data : {};
  const sautes = Array.isArray(reponse.skipped_screens) ? reponse.skipped_screens : [];
  if (sautes.length > 0) {
    const raison = typeof reponse.reason === "string" && reponse.reason !== "" ? ` - ${reponse.reason}` : "";
    console.log(
      `[Navigation] ${courant} -> ${String(reponse.target_screen)} (skipped: ${sautes.map(String).join(", ")}${raison})`,
    );
  }
  return reponse.target_screen;
}

/**
 * The screen a guarded move ends on: the engine's answer when it is one of the accepted
 * targets, the fall-back otherwise (engine unreachable, refusing, or answering elsewhere).
 */
export async function choisirLaCibleGardee(
  demander: () => Promise<unknown>,
  direction: Direction,
  acceptees: ReadonlySet<string>,
  repli: ScreenId,
): Promise<ScreenId> {
  try {
    const cible = await demander();
    if (typeof cible === "string" && acceptees.has(cible) && estUnEcran(cible)) return cible;
    return repli;
  } catch (erreur) {
    console.warn(`[Booth] ${direction} : moteur injoignable, repli sur ${repli}`, erreur);
    return repli;
  }
}
