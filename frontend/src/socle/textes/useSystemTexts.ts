// Guest system texts: a lookup fixed to the guest's language, reduced to French or English,
// that never changes the operator language.
import { useMemo } from "react";
import type { Namespace } from "i18next";
import { useTranslation } from "react-i18next";

import { useSessionStore } from "../../moteur/sessionStore";
import { useLangueDuCadre } from "./langueDuCadre";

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

/** The guest's language reduced to French or English: the session's, else the booth frame's. */
export function useLangueDesTextes(langueDuCadre?: string | null): "fr" | "en" {
  const langueDeSession = useSessionStore((etat) => etat.language);
  const duCadre = useLangueDuCadre();
  return langueSysteme(langueDeSession, langueDuCadre ?? duCadre);
}

/**
 * The namespace's lookup in the guest's language: the session's, else the booth frame's (or
 * the one given, for a screen drawn outside the frame).
 */
export function useSystemTexts<N extends Namespace>(espace: N, langueDuCadre?: string | null) {
  const { i18n } = useTranslation(espace);
  const langue = useLangueDesTextes(langueDuCadre);
  return useMemo(() => i18n.getFixedT(langue, espace), [i18n, langue, espace]);
}
