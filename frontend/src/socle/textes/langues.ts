// Which operator language the page starts in and which one it remembers.

export const CLE_DE_LA_LANGUE = "i18nextLng";
export const LANGUES_DES_TABLES = ["fr", "en"] as const;
export type LangueDesTables = (typeof LANGUES_DES_TABLES)[number];

export function estUneLangueDesTables(valeur: unknown): valeur is LangueDesTables {
  return valeur === "fr" || valeur === "en";
}

function lireLaLangueRetenue(stockage: Storage | undefined): string | null {
  try {
    return stockage?.getItem(CLE_DE_LA_LANGUE) ?? null;
  } catch {
    return null;
  }
}

/** The remembered language, else the browser's primary subtag, else English. */
export function langueInitiale(
  stockage: Storage | undefined = globalThis.localStorage,
  langueDuNavigateur: string | undefined = globalThis.navigator?.language,
): LangueDesTables {
  const retenue = lireLaLangueRetenue(stockage);
  if (estUneLangueDesTables(retenue)) return retenue;
  const primaire = (langueDuNavigateur ?? "").split("-")[0];
  if (estUneLangueDesTables(primaire)) return primaire;
  return "en";
}

/** Remembers the operator language when the tables have it; a failed write is no matter. */
export function retenirLaLangue(langue: string, stockage: Storage | undefined = globalThis.localStorage): void {
  if (!estUneLangueDesTables(langue)) return;
  try {
    stockage?.setItem(CLE_DE_LA_LANGUE, langue);
  } catch {
    // Storage full or refused: the next start falls back to the browser's language.
  }
}
