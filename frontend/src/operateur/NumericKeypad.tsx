// The drawn numeric keypad (PIN, event code, survey numbers). Its keys never take the focus,
// so that the field being typed into keeps it; a physical keyboard acts on it too.
import { useEffect, useRef, type CSSProperties } from "react";
import { Delete } from "lucide-react";
import { clsx } from "clsx";

export type NumericKeypadProps = {
  onDigit: (chiffre: string) => void;
  onBackspace: () => void;
  signe?: { libelle: string; onClick: () => void };
  disabled?: boolean;
  /** A key press anywhere in the window, outside an input or text area, acts on the keypad. */
  ecouteGlobale?: boolean;
  textColor?: string;
  libelles?: { pave?: string; effacer?: string };
};

const CHIFFRES = ["1", "2", "3", "4", "5", "6", "7", "8", "9"];

const garderLeFocus = (e: { preventDefault: () => void }) => e.preventDefault();

export function NumericKeypad({ onDigit, onBackspace, signe, disabled = false, ecouteGlobale = true, textColor, libelles }: NumericKeypadProps) {
  // The latest actions, read by the window listener without re-subscribing at each render.
  const actions = useRef({ onDigit, onBackspace, signe });
  useEffect(() => {
    actions.current = { onDigit, onBackspace, signe };
  });

  useEffect(() => {
    if (disabled || !ecouteGlobale) return;
    const surTouche = (e: KeyboardEvent) => {
      const cible = e.target;
      if (cible instanceof HTMLInputElement || cible instanceof HTMLTextAreaElement) return;
      if (/^[0-9]$/.test(e.key)) {
        e.preventDefault();
        actions.current.onDigit(e.key);
      } else if (e.key === "-" && actions.current.signe) {
        e.preventDefault();
        actions.current.signe.onClick();
      } else if (e.key === "Backspace") {
        e.preventDefault();
        actions.current.onBackspace();
      }
    };
    window.addEventListener("keydown", surTouche);
    return () => window.removeEventListener("keydown", surTouche);
  }, [disabled, ecouteGlobale]);

  const touche = (chiffre: string) => (
    <button
      key={chiffre}
      type="button"
      tabIndex={-1}
      disabled={disabled}
      className="numeric-keypad__key numeric-keypad__key--digit"
      onMouseDown={garderLeFocus}
      onClick={() => onDigit(chiffre)}
    >
      {chiffre}
    </button>
  );

  return (
    <div
      role="group"
      aria-label={libelles?.pave}
      className={clsx("numeric-keypad", disabled && "numeric-keypad--disabled")}
      style={textColor ? ({ "--numeric-keypad-texte": textColor } as CSSProperties) : undefined}
    >
      {CHIFFRES.map(touche)}
      {signe ? (
        <button type="button" tabIndex={-1} disabled={disabled} aria-label={signe.libelle} className="numeric-keypad__key" onMouseDown={garderLeFocus} onClick={signe.onClick}>
          ±
        </button>
      ) : (
        <span className="numeric-keypad__key numeric-keypad__key--empty" aria-hidden="true" />
      )}
      {touche("0")}
      <button
        type="button"
        tabIndex={-1}
        disabled={disabled}
        aria-label={libelles?.effacer ?? "⌫"}
        className="numeric-keypad__key numeric-keypad__key--backspace"
        onMouseDown={garderLeFocus}
        onClick={onBackspace}
      >
        <Delete size={26} aria-hidden="true" />
      </button>
    </div>
  );
}
