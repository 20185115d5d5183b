// The survey's answer widgets: the keyboard-less field, the single choice and the rating.
import type { CSSProperties } from "react";

import { saisieMaison } from "../../operateur/saisieMaison";
import { avecAlpha } from "../kit/avecAlpha";
import { longueurALEchelle } from "../kit/mesures";
import type { OptionDeChoix } from "./questionnaire";

export function ChampDeQuestion({
  id,
  valeur,
  changer,
  affichee,
  placeholder,
  actif,
  etat,
  accentColor,
  textColor,
  onFocus,
  label,
}: {
  id: string;
  valeur: string;
  changer: (valeur: string) => void;
  /** What the field shows, when it differs from the value (a date in its format). */
  affichee?: string;
  placeholder?: string;
  actif: boolean;
  /** Checked answer: right, wrong, or not checked (empty). */
  etat: "valide" | "invalide" | "vide";
  accentColor: string;
  textColor: string;
  onFocus: () => void;
  label: string;
}) {
  const bordure =
    etat === "valide" ? "#22c55e" : etat === "invalide" ? "#ef4444" : actif ? accentColor : avecAlpha(textColor, 0.145);
  const proprietes = saisieMaison({ valeur, changer });
  return (
    <div className="relative w-full" style={{ maxWidth: longueurALEchelle("560px") }}>
      <input
        {...proprietes}
        value={affichee ?? valeur}
        id={`champ-${id}`}
        data-testid={`champ-${id}`}
        aria-label={label}
        aria-invalid={etat === "invalide"}
        placeholder={placeholder}
        onFocus={onFocus}
        onClick={onFocus}
        className="w-full text-center outline-none"
        style={{
          fontSize: longueurALEchelle("22px"),
          borderRadius: longueurALEchelle("14px"),
          padding: `${longueurALEchelle("12px")} ${longueurALEchelle("40px")} ${longueurALEchelle("12px")} ${longueurALEchelle("16px")}`,
          background: avecAlpha(textColor, 0.03),
          border: `2px solid ${actif && etat === "invalide" ? "#ef4444" : actif && etat !== "valide" ? accentColor : bordure}`,
          color: textColor,
        }}
      />
      {etat !== "vide" ? (
        <span
          aria-hidden="true"
          className="absolute top-1/2 -translate-y-1/2 font-bold"
          style={{ right: longueurALEchelle("14px"), color: etat === "valide" ? "#22c55e" : "#ef4444" }}
        >
          {etat === "valide" ? "✓" : "✕"}
        </span>
      ) : null}
    </div>
  );
}

const styleDuChoix = (choisi: boolean, accent: string, texte: string): CSSProperties => ({
  padding: `${longueurALEchelle("1rem")} ${longueurALEchelle("1.5rem")}`,
  borderRadius: longueurALEchelle("16px"),
  fontSize: longueurALEchelle("1.125rem"),
  border: `2px solid ${choisi ? accent : avecAlpha(texte, 0.145)}`,
  background: choisi ? avecAlpha(accent, 0.125) : avecAlpha(texte, 0.03),
  color: choisi ? accent : texte,
  boxShadow: choisi ? `0 0 20px ${avecAlpha(accent, 0.25)}` : undefined,
});

export function ChoixUnique({
  id,
  options,
  valeur,
  changer,
  accentColor,
  textColor,
  label,
}: {
  id: string;
  options: readonly OptionDeChoix[];
  valeur: unknown;
  changer: (valeur: string | null) => void;
  accentColor: string;
  textColor: string;
  label: string;
}) {
  return (
    <div role="radiogroup" aria-label={label} className="flex flex-wrap justify-center gap-3" data-testid={`choix-${id}`}>
      {options.map((option) => {
        const choisi = valeur === option.id;
        return (
          <button
            key={option.id}
            type="button"
            role="radio"
            aria-checked={choisi}
            className="transition-transform active:scale-95"
            style={{ minWidth: longueurALEchelle("160px"), ...styleDuChoix(choisi, accentColor, textColor) }}
            // Touching the chosen option clears the answer.
            onClick={() => changer(choisi ? null : option.id)}
          >
            {option.label || option.id}
          </button>
        );
      })}
    </div>
  );
}

export function Notation({
  id,
  echelle,
  valeur,
  changer,
  accentColor,
  textColor,
}: {
  id: string;
  echelle: 5 | 10;
  valeur: unknown;
  changer: (valeur: number | null) => void;
  accentColor: string;
  textColor: string;
}) {
  const note = typeof valeur === "number" ? valeur : 0;
  const notes = Array.from({ length: echelle }, (_v, i) => i + 1);
  return (
    <div className="flex flex-wrap justify-center gap-2" data-testid={`note-${id}`}>
      {notes.map((n) => {
        const choisie = note === n;
        const etiquette = `${n}/${echelle}`;
        const basculer = () => changer(choisie ? null : n);
        if (echelle === 5)
          return (
            <button key={n} type="button" aria-label={etiquette} aria-pressed={choisie} onClick={basculer} className="transition-transform active:scale-90">
              <svg viewBox="0 0 24 24" style={{ width: longueurALEchelle("56px"), height: longueurALEchelle("56px") }} aria-hidden="true">
                <path
                  d="M12 2.5l2.9 6.1 6.6.8-4.9 4.6 1.3 6.6L12 17.3l-5.9 3.3 1.3-6.6-4.9-4.6 6.6-.8z"
                  fill={n <= note ? accentColor : avecAlpha(textColor, 0.25)}
                  style={n <= note ? { filter: `drop-shadow(0 0 12px ${avecAlpha(accentColor, 0.376)})` } : undefined}
                />
              </svg>
            </button>
          );
        return (
          <button
            key={n}
            type="button"
            aria-label={etiquette}
            aria-pressed={choisie}
            onClick={basculer}
            className="font-semibold transition-transform active:scale-95"
            style={{
              ...styleDuChoix(choisie, accentColor, textColor),
              width: longueurALEchelle("64px"),
              height: longueurALEchelle("64px"),
              padding: 0,
              fontSize: longueurALEchelle("1.25rem"),
            }}
          >
            {n}
          </button>
        );
      })}
    </div>
  );
}
