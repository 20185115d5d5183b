// The guests' e-mail keyboard, drawn in the screen's colours at the booth's button scale.
import type { CSSProperties } from "react";

import { avecAlpha } from "./avecAlpha";
import { longueurALEchelle } from "./mesures";

export type DispositionDuClavier = "azerty" | "qwerty" | "qwertz";

const CHIFFRES = [..."1234567890"];

export const RANGEES: Record<DispositionDuClavier, string[][]> = {
  azerty: [CHIFFRES, [..."azertyuiop"], [..."qsdfghjklm"], [".", "-", "_", ..."wxcvbn", "@", "⌫"]],
  qwerty: [CHIFFRES, [..."qwertyuiop"], [..."asdfghjkl"], [".", "-", "_", ..."zxcvbnm", "@", "⌫"]],
  qwertz: [CHIFFRES, [..."qwertzuiop"], [..."asdfghjkl"], [".", "-", "_", ..."yxcvbnm", "@", "⌫"]],
};

const LARGEUR = "((100% - 60px) / 10)";

function styleDeLaTouche(touche: string, accent: string, texte: string): CSSProperties {
  const commun: CSSProperties = {
    height: `clamp(${longueurALEchelle("48px")}, ${longueurALEchelle("7vh")}, ${longueurALEchelle("68px")})`,
    borderRadius: longueurALEchelle("12px"),
    border: `1px solid ${avecAlpha(texte, 0.082)}`,
    fontSize: longueurALEchelle("22px"),
    width: `calc${LARGEUR}`,
  };
  if (touche === "⌫")
    return { ...commun, width: `calc(${LARGEUR} * 1.5)`, background: avecAlpha(accent, 0.145), color: accent, fontSize: longueurALEchelle("26px"), fontWeight: 700 };
  if (touche === "@")
    return { ...commun, width: `calc(${LARGEUR} * 1.2)`, background: avecAlpha(accent, 0.125), color: accent, fontSize: longueurALEchelle("24px"), fontWeight: 700 };
  if (touche === "." || touche === "-" || touche === "_") return { ...commun, background: avecAlpha(texte, 0.082), color: texte };
  return { ...commun, background: avecAlpha(texte, 0.063), color: texte };
}

export function ClavierEmail({
  layout = "azerty",
  accentColor,
  textColor,
  disabled = false,
  onKeyPress,
}: {
  layout?: DispositionDuClavier;
  accentColor: string;
  textColor: string;
  disabled?: boolean;
  onKeyPress: (touche: string) => void;
}) {
  return (
    <div className="flex w-full flex-col items-center" style={{ gap: longueurALEchelle("7px") }} data-testid="clavier-email">
      {RANGEES[layout].map((rangee, i) => (
        <div key={i} className="flex w-full justify-center" style={{ gap: longueurALEchelle("6px") }}>
          {rangee.map((touche) => (
            <button
              key={touche}
              type="button"
              tabIndex={-1}
              disabled={disabled}
              className="flex items-center justify-center transition-transform active:scale-[0.93] disabled:opacity-50"
              style={styleDeLaTouche(touche, accentColor, textColor)}
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => onKeyPress(touche)}
            >
              {touche}
            </button>
          ))}
        </div>
      ))}
    </div>
  );
}
