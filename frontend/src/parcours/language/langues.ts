// The languages' names on the language tiles, when the engine gives none.
import type { LangueOfferte } from "../../moteur/configuration/configurationActive";

export const NOMS_NATIFS: Readonly<Record<string, string>> = {
  fr: "Français",
  en: "English",
  es: "Español",
  de: "Deutsch",
  it: "Italiano",
  pt: "Português",
  nl: "Nederlands",
  ar: "العربية",
  zh: "中文",
  ja: "日本語",
  ko: "한국어",
  ru: "Русский",
};

/** The engine's native name, else the table's, else the engine's name, else the code in capitals. */
export function libelleDeLaLangue(langue: Pick<LangueOfferte, "code" | "name" | "native_name">): string {
  const propre = (v: string | undefined) => (v && v.trim() !== "" ? v : undefined);
  return propre(langue.native_name) ?? NOMS_NATIFS[langue.code] ?? propre(langue.name) ?? langue.code.toUpperCase();
}

/** A flag given as an address is shown as that picture; any other text draws the code's flag. */
export function drapeauEnImage(drapeau: string): boolean {
  return drapeau.startsWith("http");
}
