// The operator language is a setting of the booth kept by the engine; the page asks for it
// at boot (at most 3 s of waiting) and again when the engine is first ready.
import type { i18n } from "i18next";
import { ORIGINE_DU_MOTEUR } from "@pelmorane/port-moteur";

import { retenirLaLangue } from "../socle/textes/langues";

export const ATTENTE_DE_LA_LANGUE_MS = 3_000;
export const ADRESSE_DES_PREFERENCES = `${ORIGINE_DU_MOTEUR}/api/v1/settings/preferences`;

/** Never fails: a missing engine leaves the language as it is. */
export async function lireLaLangueDeLAdministration(instance: i18n, lecture: typeof fetch = fetch): Promise<void> {
  try {
    const reponse = await lecture(ADRESSE_DES_PREFERENCES);
    if (!reponse.ok) return;
    const corps = (await reponse.json()) as { admin_language?: unknown } | null;
    const langue = corps?.admin_language;
    if (typeof langue === "string" && langue !== "" && langue !== instance.language) {
      await instance.changeLanguage(langue);
      console.warn("[i18n] Langue admin chargée depuis le backend: " + langue);
    }
    if (typeof langue === "string") retenirLaLangue(langue);
  } catch {
    console.warn("[i18n] Backend indisponible, langue par défaut: fr");
  }
}

/** Whichever comes first: the engine's answer or the end of the wait. */
export function attendreLaLangueDeLAdministration(
  lecture: Promise<void>,
  attenteMs: number = ATTENTE_DE_LA_LANGUE_MS,
): Promise<void> {
  return new Promise<void>((resoudre) => {
    const minuterie = setTimeout(resoudre, attenteMs);
    void lecture.finally(() => {
      clearTimeout(minuterie);
      resoudre();
    });
  });
}
