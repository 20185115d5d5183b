// The drawn keyboard of the event code when it holds letters: the alphabet, the erase key,
// the digits; its keys never take the focus.
import { clsx } from "clsx";

export type ClavierDuCodeProps = {
  onChar: (caractere: string) => void;
  onBackspace: () => void;
  onEspace?: () => void;
  disabled?: boolean;
  libelles?: { clavier?: string; effacer?: string; espace?: string };
};

const LETTRES = [..."ABCDEFGHIJKLMNOPQRSTUVWXYZ"];
const CHIFFRES = [..."1234567890"];

const garderLeFocus = (e: { preventDefault: () => void }) => e.preventDefault();

export function ClavierDuCode({ onChar, onBackspace, onEspace, disabled = false, libelles }: ClavierDuCodeProps) {
  const touche = (caractere: string, chiffre: boolean) => (
    <button
      key={caractere}
      type="button"
      tabIndex={-1}
      disabled={disabled}
      className={clsx("clavier-du-code__key", chiffre && "clavier-du-code__key--chiffre")}
      onMouseDown={garderLeFocus}
      onClick={() => onChar(caractere)}
    >
      {caractere}
    </button>
  );
  return (
    <div role="group" aria-label={libelles?.clavier} className="clavier-du-code">
      {LETTRES.map((l) => touche(l, false))}
      <button
        type="button"
        tabIndex={-1}
        disabled={disabled}
        aria-label={libelles?.effacer ?? "⌫"}
        className="clavier-du-code__key clavier-du-code__key--effacer"
        onMouseDown={garderLeFocus}
        onClick={onBackspace}
      >
        ⌫
      </button>
      {CHIFFRES.map((c) => touche(c, true))}
      {onEspace && (
        <button
          type="button"
          tabIndex={-1}
          disabled={disabled}
          aria-label={libelles?.espace ?? "␣"}
          className="clavier-du-code__key clavier-du-code__key--espace"
          onMouseDown={garderLeFocus}
          onClick={onEspace}
        >
          ␣
        </button>
      )}
    </div>
  );
}
