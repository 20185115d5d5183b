// The PIN entry of the lock dialogs: four dots, a hidden numeric field that keeps the focus
// for a physical keyboard, and the drawn keypad.
import { useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { clsx } from "clsx";

import { NumericKeypad } from "../NumericKeypad";
import { LONGUEUR_DU_PIN, chiffresDuPin } from "./reglesDuVerrou";

export type SaisieDuPinProps = {
  valeur: string;
  onChange: (valeur: string) => void;
  disabled: boolean;
  secoue: boolean;
};

export function SaisieDuPin({ valeur, onChange, disabled, secoue }: SaisieDuPinProps) {
  const { t } = useTranslation("startup");
  const champ = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (!disabled) champ.current?.focus();
  }, [disabled]);
  return (
    <div className="saisie-du-pin">
      <div className={clsx("saisie-du-pin__points", secoue && "saisie-du-pin__points--secoue")} aria-hidden="true" data-testid="points-du-pin">
        {Array.from({ length: LONGUEUR_DU_PIN }, (_, k) => (
          <span key={k} className={clsx("saisie-du-pin__point", k < valeur.length && "saisie-du-pin__point--plein")} />
        ))}
      </div>
      <input
        ref={champ}
        className="saisie-du-pin__champ"
        type="password"
        inputMode="numeric"
        autoComplete="off"
        aria-label={t("pin.subtitle")}
        data-testid="champ-du-pin"
        disabled={disabled}
        value={valeur}
        onChange={(e) => onChange(chiffresDuPin(e.target.value))}
      />
      <NumericKeypad
        disabled={disabled}
        ecouteGlobale={false}
        onDigit={(chiffre) => onChange(chiffresDuPin(valeur + chiffre))}
        onBackspace={() => onChange(valeur.slice(0, -1))}
        libelles={{ pave: t("commun.pave"), effacer: t("commun.effacer") }}
      />
    </div>
  );
}
