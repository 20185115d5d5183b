// The page's own translation instance (not the library's global one), with both tables
// compiled in. Operator screens read it in the operator language; guest screens get a
// function fixed to the guest's language (useSystemTexts).
import i18next, { type i18n } from "i18next";
import { initReactI18next } from "react-i18next";

import { en } from "./en";
import { fr } from "./fr";
import { langueInitiale } from "./langues";

export const ESPACES_DE_NOMS = Object.keys(fr) as (keyof typeof fr)[];

export function creerLInstance(langue: string = langueInitiale()): i18n {
  const instance = i18next.createInstance();
  void instance.use(initReactI18next).init({
    resources: { fr, en },
    lng: langue,
    fallbackLng: "en",
    ns: ESPACES_DE_NOMS,
    defaultNS: "startup",
    // React escapes what it displays; texts keep the values as they are.
    interpolation: { escapeValue: false },
    returnNull: false,
    initAsync: false,
  });
  return instance;
}
