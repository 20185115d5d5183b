// The title block of a guest screen, under the frame's logo.
import { pileDePolices } from "../../moteur/configuration/policesWeb";
import { avecAlpha } from "./avecAlpha";
import { classes } from "./classes";
import { RESERVE_DU_LOGO } from "./mesures";

export interface EnTeteDEcranProps {
  title: string;
  subtitle?: string;
  fontFamily?: string;
  textColor?: string;
  accentColor?: string;
  titleColor?: string;
  animate?: boolean;
  className?: string;
  sousLeLogo?: boolean;
}

export function EnTeteDEcran({
  title,
  subtitle,
  fontFamily,
  textColor = "#FFFFFF",
  accentColor = "#8b5cf6",
  titleColor,
  animate = true,
  className,
  sousLeLogo = true,
}: EnTeteDEcranProps) {
  return (
    <div
      className={classes("pb-4 px-8 text-center", className)}
      style={sousLeLogo ? { paddingTop: RESERVE_DU_LOGO } : undefined}
      data-testid="en-tete-d-ecran"
    >
      <h1
        className={classes("text-2xl lg:text-3xl font-semibold mb-2", animate && "animate-fade-in-up")}
        style={{ fontFamily: pileDePolices(fontFamily), color: titleColor ?? textColor, textShadow: `0 0 60px ${avecAlpha(accentColor, 0.25)}` }}
      >
        {title}
      </h1>
      {subtitle ? (
        <p
          className={classes("text-base lg:text-lg", animate && "animate-fade-in-up")}
          style={{ fontFamily: pileDePolices(fontFamily), color: avecAlpha(textColor, 0.5), animationDelay: animate ? "150ms" : undefined }}
        >
          {subtitle}
        </p>
      ) : null}
    </div>
  );
}
