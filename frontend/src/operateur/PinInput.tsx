// The operators' PIN: one cell per digit.
import { useEffect, useRef, useState, type ClipboardEvent, type KeyboardEvent } from "react";
import { clsx } from "clsx";

import { chiffresSeuls, dernierChiffre, ecrireALaPosition, effetDeLaToucheDeCellule } from "./regles";
import { saisieMaison as lierSansClavier } from "./saisieMaison";

export type PinInputProps = {
  length?: number;
  value: string;
  onChange: (valeur: string) => void;
  error?: boolean;
  disabled?: boolean;
  masked?: boolean;
  autoFocus?: boolean;
  "aria-label"?: string;
  /** The cells refuse the system keyboard; on-screen keys and a physical keyboard type. */
  saisieMaison?: boolean;
};

export function PinInput({
  length = 4,
  value,
  onChange,
  error = false,
  disabled = false,
  masked = true,
  autoFocus = false,
  "aria-label": libelle = "Code PIN",
  saisieMaison = false,
}: PinInputProps) {
  const cellules = useRef<(HTMLInputElement | null)[]>([]);
  const [focalisee, setFocalisee] = useState<number | null>(null);
  const valeurInitialeVide = useRef(value === "");

  useEffect(() => {
    if (autoFocus && valeurInitialeVide.current) cellules.current[0]?.focus();
  }, [autoFocus]);

  const aller = (k: number) => cellules.current[Math.max(0, Math.min(length - 1, k))]?.focus();

  const surTouche = (k: number) => (e: KeyboardEvent<HTMLInputElement>) => {
    const effet = effetDeLaToucheDeCellule(e.key, value, k, length, false);
    if (effet === null) return;
    e.preventDefault();
    if (effet.valeur !== undefined) onChange(effet.valeur);
    if (effet.cellule !== undefined) aller(effet.cellule);
  };

  const surCollage = (e: ClipboardEvent<HTMLInputElement>) => {
    e.preventDefault();
    const chiffres = chiffresSeuls(e.clipboardData.getData("text"), length);
    if (chiffres === "") return;
    onChange(chiffres);
    aller(chiffres.length);
  };

  return (
    <div role="group" aria-label={libelle} className={clsx("pin-input", error && "pin-input-error", disabled && "pin-input-disabled")}>
      {Array.from({ length }, (_, k) => {
        const chiffre = value[k] ?? "";
        const communs = {
          ref: (el: HTMLInputElement | null) => {
            cellules.current[k] = el;
          },
          type: masked ? "password" : "text",
          "aria-label": `Chiffre ${k + 1} sur ${length}`,
          disabled,
          autoComplete: "off",
          className: clsx("pin-input-digit", chiffre && "pin-input-digit-filled", focalisee === k && "pin-input-digit-focused"),
          onFocus: () => setFocalisee(k),
          onBlur: () => setFocalisee((f) => (f === k ? null : f)),
        };
        if (saisieMaison) {
          const liaison = lierSansClavier({ valeur: value, changer: (v) => onChange(chiffresSeuls(v, length)) });
          return <input key={k} {...communs} {...liaison} value={chiffre} />;
        }
        return (
          <input
            key={k}
            {...communs}
            inputMode="numeric"
            value={chiffre}
            onKeyDown={surTouche(k)}
            onPaste={surCollage}
            onChange={(e) => {
              const tape = dernierChiffre(e.target.value);
              if (tape === null) return;
              onChange(ecrireALaPosition(value, k, tape, length));
              aller(k + 1);
            }}
          />
        );
      })}
    </div>
  );
}
