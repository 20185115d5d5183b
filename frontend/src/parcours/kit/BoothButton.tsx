// The guests' button: three variants in the screen's colours, sizes at the booth's button scale.
import type { CSSProperties, MouseEventHandler, ReactNode } from "react";

import { avecAlpha } from "./avecAlpha";
import { Spinner } from "./Chargements";
import { classes } from "./classes";
import { longueurALEchelle } from "./mesures";

export type VarianteDuBouton = "primary" | "secondary" | "ghost";
export type TailleDuBouton = "sm" | "md" | "lg" | "xl";

const TAILLES: Record<TailleDuBouton, [string, string, string]> = {
  sm: ["1rem", "0.5rem", "0.875rem"],
  md: ["1.5rem", "0.75rem", "1rem"],
  lg: ["2rem", "1rem", "1.125rem"],
  xl: ["2.75rem", "1.25rem", "1.5rem"],
};

interface Teintes {
  fond: string;
  fondSurvol: string;
  texte: string;
  texteSurvol: string;
  bordure: string;
  bordureSurvol: string;
  ombre: string;
  ombreSurvol: string;
}

/** The variant's colours at rest and on hover. */
export function teintesDuBouton(variante: VarianteDuBouton, accent: string, texte: string, texteDuPrimaire = "#FFFFFF"): Teintes {
  switch (variante) {
    case "primary":
      return {
        fond: accent,
        fondSurvol: accent,
        texte: texteDuPrimaire,
        texteSurvol: texteDuPrimaire,
        bordure: "transparent",
        bordureSurvol: "transparent",
        ombre: `0 4px 20px ${avecAlpha(accent, 0.25)}`,
        ombreSurvol: `0 6px 30px ${avecAlpha(accent, 0.376)}`,
      };
    case "secondary":
      return {
        fond: avecAlpha(accent, 0.125),
        fondSurvol: avecAlpha(accent, 0.19),
        texte,
        texteSurvol: texte,
        bordure: avecAlpha(accent, 0.25),
        bordureSurvol: avecAlpha(accent, 0.376),
        ombre: "none",
        ombreSurvol: "none",
      };
    case "ghost":
      return {
        fond: avecAlpha(texte, 0.063),
        fondSurvol: avecAlpha(texte, 0.125),
        texte: avecAlpha(texte, 0.8),
        texteSurvol: texte,
        bordure: avecAlpha(texte, 0.19),
        bordureSurvol: avecAlpha(texte, 0.314),
        ombre: "none",
        ombreSurvol: "none",
      };
  }
}

export interface BoothButtonProps {
  variant?: VarianteDuBouton;
  accentColor?: string;
  textColor?: string;
  size?: TailleDuBouton;
  disabled?: boolean;
  loading?: boolean;
  primaryTextColor?: string;
  onClick?: MouseEventHandler<HTMLButtonElement>;
  type?: "button" | "submit";
  className?: string;
  style?: CSSProperties;
  children?: ReactNode;
  "data-testid"?: string;
}

export function BoothButton({
  variant = "primary",
  accentColor = "#8b5cf6",
  textColor = "#FFFFFF",
  size = "lg",
  disabled = false,
  loading = false,
  primaryTextColor,
  onClick,
  type = "button",
  className,
  style,
  children,
  "data-testid": testId,
}: BoothButtonProps) {
  const t = teintesDuBouton(variant, accentColor, textColor, primaryTextColor);
  const [enLigne, enBloc, texte] = TAILLES[size];
  const inactif = disabled || loading;
  return (
    <button
      type={type}
      data-testid={testId}
      disabled={inactif}
      aria-busy={loading || undefined}
      onClick={inactif ? undefined : onClick}
      className={classes(
        "booth-button inline-flex items-center justify-center gap-2 rounded-[0.75rem] font-medium transition-all duration-300",
        // Colours through variables, so that the hover classes can win over the resting ones.
        "bg-(--fond) text-(--texte) shadow-(--ombre)",
        variant !== "primary" && "border border-(--bordure)",
        inactif
          ? "cursor-not-allowed opacity-50"
          : "hover:bg-(--fond-survol) hover:text-(--texte-survol) hover:border-(--bordure-survol) hover:shadow-(--ombre-survol)",
        !inactif && variant === "primary" && "hover:scale-[1.03]",
        className,
      )}
      style={
        {
          paddingInline: longueurALEchelle(enLigne),
          paddingBlock: longueurALEchelle(enBloc),
          fontSize: longueurALEchelle(texte),
          "--fond": t.fond,
          "--texte": t.texte,
          "--bordure": t.bordure,
          "--ombre": t.ombre,
          "--fond-survol": t.fondSurvol,
          "--texte-survol": t.texteSurvol,
          "--bordure-survol": t.bordureSurvol,
          "--ombre-survol": t.ombreSurvol,
          ...style,
        } as CSSProperties
      }
    >
      {loading ? <Spinner color={t.texte} size={size === "lg" || size === "xl" ? "md" : "sm"} /> : children}
    </button>
  );
}
