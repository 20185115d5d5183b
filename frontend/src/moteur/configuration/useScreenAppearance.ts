// The colours, font and logo a screen draws with, and the web font it needs.
import { useEffect } from "react";

import { APPARENCE_INTEGREE, texteNonVide, type EcranResolu } from "./configurationActive";
import { chargerLaPolice, idDeLaPoliceDEcran } from "./policesWeb";

export interface ApparenceDEcran {
  backgroundColor: string;
  textColor: string;
  fontFamily: string;
  accentColor: string;
  logoUrl: string | null;
  logoMode: string;
}

export function apparenceDe(bundle: Pick<EcranResolu, "background_color" | "text_color" | "font_family" | "accent_color" | "logo_url" | "options">): ApparenceDEcran {
  return {
    backgroundColor: texteNonVide(bundle.background_color) ?? APPARENCE_INTEGREE.backgroundColor,
    textColor: texteNonVide(bundle.text_color) ?? APPARENCE_INTEGREE.textColor,
    fontFamily: texteNonVide(bundle.font_family) ?? APPARENCE_INTEGREE.fontFamily,
    accentColor: texteNonVide(bundle.accent_color) ?? APPARENCE_INTEGREE.accentColor,
    logoUrl: texteNonVide(bundle.logo_url) ?? null,
    logoMode: texteNonVide(bundle.options.logo_mode) ?? "default",
  };
}

export function useScreenAppearance(bundle: EcranResolu): ApparenceDEcran {
  const apparence = apparenceDe(bundle);
  const { fontFamily } = apparence;
  useEffect(() => {
    if (chargerLaPolice(fontFamily, idDeLaPoliceDEcran(fontFamily)))
      console.log("[useScreenAppearance] Google Font chargée: " + fontFamily);
  }, [fontFamily]);
  return apparence;
}
