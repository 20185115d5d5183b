// The properties that turn a text input into a keyboard-less field: the system keyboard
// never opens over the kiosk page, while a physical keyboard, when one is plugged in, still
// types into the value its owner holds.
import type { ClipboardEvent, KeyboardEvent } from "react";

import { valeurApresLaTouche } from "./regles";

export type SaisieMaison = {
  valeur: string;
  /** Receives the whole new value; the owner filters it (digits only, a length...). */
  changer: (valeur: string) => void;
};

export function saisieMaison(
  { valeur, changer }: SaisieMaison,
  propre?: { onKeyDown?: (e: KeyboardEvent<HTMLInputElement>) => void },
) {
  return {
    readOnly: true,
    inputMode: "none" as const,
    value: valeur,
    onKeyDown: (e: KeyboardEvent<HTMLInputElement>) => {
      propre?.onKeyDown?.(e);
      if (e.defaultPrevented) return;
      const suivante = valeurApresLaTouche(valeur, e);
      if (suivante === null) return;
      e.preventDefault();
      changer(suivante);
    },
    onPaste: (e: ClipboardEvent<HTMLInputElement>) => {
      e.preventDefault();
      const colle = e.clipboardData.getData("text").trim();
      if (colle !== "") changer(valeur + colle);
    },
  };
}
