// The guests' round back button.
import type { CSSProperties } from "react";

import { avecAlpha } from "./avecAlpha";
import { classes } from "./classes";

export interface BoutonRetourProps {
  onClick: () => void;
  label: string;
  textColor?: string;
  disabled?: boolean;
  className?: string;
  style?: CSSProperties;
}

export function BoutonRetour({ onClick, label, textColor = "#FFFFFF", disabled = false, className, style }: BoutonRetourProps) {
  return (
    <button
      type="button"
      onClick={onClick}
      disabled={disabled}
      data-testid="bouton-retour"
      className={classes(
        "flex items-center gap-2.5 px-6 text-base transition-colors duration-200 disabled:opacity-50",
        "rounded-full bg-transparent enabled:hover:bg-(--fond-au-survol)",
        className,
      )}
      style={
        {
          minHeight: 52,
          color: textColor,
          border: `1px solid ${avecAlpha(textColor, 0.35)}`,
          "--fond-au-survol": avecAlpha(textColor, 0.12),
          ...style,
        } as CSSProperties
      }
    >
      <svg viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2} strokeLinecap="round" strokeLinejoin="round" style={{ width: "1.5rem", height: "1.5rem" }} aria-hidden="true">
        <path d="M15 19l-7-7 7-7" />
      </svg>
      <span>{label}</span>
    </button>
  );
}
