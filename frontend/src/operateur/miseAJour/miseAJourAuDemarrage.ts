// The page's one update flow and its start-up offer, over the shell's bridge and updater.
import { invoke } from "@pelmorane/vantor-api/core";
import { check } from "@pelmorane/vantor-api/updater";

import { dansVantor } from "../../socle/pont/presence";
import { creerLaMiseAJourAuDemarrage, creerLeFluxDeMiseAJour } from "./fluxDeMiseAJour";

export const fluxDeMiseAJour = creerLeFluxDeMiseAJour({
  check,
  invoke,
  dansVantor,
  telechargementDuLanceur: {
    version: async () => {
      const version = await invoke<unknown>("mise_a_jour_telechargee");
      return typeof version === "string" ? version : null;
    },
    installer: async (version: string) => {
      await invoke("installer_la_mise_a_jour_telechargee", { version });
    },
  },
});

export const {
  verifierLaMiseAJourAuDemarrage,
  typeDeLaMiseAJourProposee,
  miseAJourProposee,
  abandonnerLaMiseAJour,
  installerLaMiseAJourProposee,
} = creerLaMiseAJourAuDemarrage(fluxDeMiseAJour, invoke);

/**
 * Asks the shell to start the engine again after an install that stopped it and did not end
 * the program; the engine gate shows the restart until the engine is ready. A shell that
 * stopped nothing does nothing.
 */
export async function reprendreLeMoteur(): Promise<void> {
  if (!dansVantor()) return;
  try {
    await invoke("backend_retry");
  } catch (erreur) {
    console.warn("[MiseAJour] moteur non relancé après l'échec de l'installation :", erreur);
  }
}
