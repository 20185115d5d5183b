// Guest system texts: a lookup fixed to the guest's language, reduced to French or English,
// that never changes the operator language.
import type { Namespace } from "i18next";
import { useTranslation } from "react-i18next";

import { useSessionStore } from "../../moteur/sessionStore";

/** "fr" or "en" from the first non-empty of the guest's languages; English otherwise. */
export function langueSysteme(...candidates: (string | null | undefined)[]): "fr" | "en" {
  for (const candidate of candidates) {
    const propre = (candidate ?? "").trim().toLowerCase();
    if (propre === "") continue;
    const primaire = propre.split(/[-_]/, 1)[0];
    return primaire === "fr" ? "fr" : "en";
  }
  return "en";
}

export function useSystemTexts<N extends Namespace>(espace: N, langueDuCadre?: string | null) {
  const langueDeSession = useSessionStore((etat) => etat.language);
  const { i18n } = useTranslation(espace);
  return i18n.getFixedT(langueSysteme(langueDeSession, langueDuCadre), espace);
}
