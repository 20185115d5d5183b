// The survey's text keyboard: digits or accents, the letters of the event's layout, the
// capitals key for one letter, the accent key and the space bar.
import { useState, type CSSProperties } from "react";

import { avecAlpha } from "../kit/avecAlpha";
import { longueurALEchelle } from "../kit/mesures";
import { TOUCHE_ACCENTS, TOUCHE_EFFACER, TOUCHE_ESPACE, TOUCHE_MAJUSCULE, rangeesDuClavierTexte, type DispositionDuTexte } from "./questionnaire";

const LARGEUR = "((100% - 60px) / 10)";

export interface ClavierTexteProps {
  layout: DispositionDuTexte;
  accentColor: string;
  textColor: string;
  disabled?: boolean;
  /** A character to append, or "⌫". */
  onKeyPress: (touche: string) => void;
  libelles: { effacer: string; majuscule: string; accents: string; espace: string };
}

function largeurDeLaTouche(touche: string, nombreDansLaRangee: number): string {
  if (touche === TOUCHE_ESPACE) return `calc(${LARGEUR} * 6)`;
  if (touche === TOUCHE_EFFACER || touche === TOUCHE_MAJUSCULE || touche === TOUCHE_ACCENTS) return `calc(${LARGEUR} * 1.5)`;
  // A long row (the accents) shares the width equally.
  if (nombreDansLaRangee > 12) return `calc((100% - ${(nombreDansLaRangee - 1) * 6}px) / ${nombreDansLaRangee})`;
  return `calc${LARGEUR}`;
}

export function ClavierTexte({ layout, accentColor, textColor, disabled = false, onKeyPress, libelles }: ClavierTexteProps) {
  const [majuscule, setMajuscule] = useState(false);
  const [accents, setAccents] = useState(false);
  const rangees = rangeesDuClavierTexte(layout, accents);

  const appuyer = (touche: string) => {
    if (touche === TOUCHE_MAJUSCULE) return setMajuscule((m) => !m);
    if (touche === TOUCHE_ACCENTS) return setAccents((a) => !a);
    if (touche === TOUCHE_EFFACER) return onKeyPress(TOUCHE_EFFACER);
    if (touche === TOUCHE_ESPACE) return onKeyPress(" ");
    onKeyPress(majuscule ? touche.toUpperCase() : touche);
    // Capitals hold for one letter.
    if (majuscule) setMajuscule(false);
  };

  const style = (touche: string, nombre: number): CSSProperties => {
    const commun: CSSProperties = {
      height: `clamp(${longueurALEchelle("48px")}, ${longueurALEchelle("7vh")}, ${longueurALEchelle("68px")})`,
      borderRadius: longueurALEchelle("12px"),
      border: `1px solid ${avecAlpha(textColor, 0.082)}`,
      fontSize: longueurALEchelle("22px"),
      width: largeurDeLaTouche(touche, nombre),
      background: avecAlpha(textColor, 0.063),
      color: textColor,
    };
    if (touche === TOUCHE_EFFACER)
      return { ...commun, background: avecAlpha(accentColor, 0.145), color: accentColor, fontSize: longueurALEchelle("26px"), fontWeight: 700 };
    if (touche === TOUCHE_MAJUSCULE || touche === TOUCHE_ACCENTS) {
      const allume = touche === TOUCHE_MAJUSCULE ? majuscule : accents;
      return {
        ...commun,
        fontWeight: 700,
        fontSize: longueurALEchelle("20px"),
        background: allume ? avecAlpha(accentColor, 0.145) : avecAlpha(textColor, 0.082),
        color: allume ? accentColor : textColor,
      };
    }
    return commun;
  };

  const nomAccessible = (touche: string) =>
    touche === TOUCHE_EFFACER
      ? libelles.effacer
      : touche === TOUCHE_MAJUSCULE
        ? libelles.majuscule
        : touche === TOUCHE_ACCENTS
          ? libelles.accents
          : touche === TOUCHE_ESPACE
            ? libelles.espace
            : undefined;

  return (
    <div className="flex w-full flex-col items-center" style={{ gap: longueurALEchelle("7px") }} data-testid="clavier-texte">
      {rangees.map((rangee, i) => (
        <div key={i} className="flex w-full justify-center" style={{ gap: "6px" }}>
          {rangee.map((touche) => (
            <button
              key={touche}
              type="button"
              tabIndex={-1}
              disabled={disabled}
              aria-label={nomAccessible(touche)}
              aria-pressed={touche === TOUCHE_MAJUSCULE ? majuscule : touche === TOUCHE_ACCENTS ? accents : undefined}
              data-touche={touche}
              className="flex items-center justify-center transition-transform active:scale-[0.93] disabled:opacity-50"
              style={style(touche, rangee.length)}
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => appuyer(touche)}
            >
              {touche === TOUCHE_ESPACE ? "" : majuscule && touche.length === 1 ? touche.toUpperCase() : touche}
            </button>
          ))}
        </div>
      ))}
    </div>
  );
}
