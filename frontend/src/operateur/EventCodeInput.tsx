// The event code: six cells, three letters then three digits as the codes are printed, though
// every cell takes a letter or a digit (older codes mix them freely).
import { useEffect, useRef, useState, type ClipboardEvent, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { clsx } from "clsx";

import { Button } from "./Button";
import { LONGUEUR_DU_CODE, caractereDuCode, codeColle, ecrireALaPosition, effetDeLaToucheDeCellule } from "./regles";

// The texts' table has no entry for the group's name (pages give theirs): i18next then
// shows the key itself, as for any key missing from both languages.
const CLE_DU_GROUPE = "form.eventCode.label" as unknown as "form.eventCode.valid";

export type EventCodeInputProps = {
  value: string;
  onChange: (code: string) => void;
  onGenerate?: () => void;
  isGenerating?: boolean;
  isOffline?: boolean;
  error?: boolean;
  errorMessage?: string;
  disabled?: boolean;
  autoFocus?: boolean;
  digitsOnly?: boolean;
  /** The all-digit form of the start-up page: the focus follows the next empty cell. */
  enChiffres?: boolean;
  inputMode?: "none" | "text";
  "aria-label"?: string;
};

export function EventCodeInput({
  value,
  onChange,
  onGenerate,
  isGenerating = false,
  isOffline = false,
  error = false,
  errorMessage,
  disabled = false,
  autoFocus = false,
  digitsOnly = false,
  enChiffres = false,
  inputMode = "text",
  "aria-label": libelle,
}: EventCodeInputProps) {
  const { t } = useTranslation("events");
  const cellules = useRef<(HTMLInputElement | null)[]>([]);
  const [focalisee, setFocalisee] = useState<number | null>(null);
  const toutEnChiffres = digitsOnly || enChiffres;
  const complet = value.length === LONGUEUR_DU_CODE;

  const aller = (k: number) => cellules.current[Math.max(0, Math.min(LONGUEUR_DU_CODE - 1, k))]?.focus();

  useEffect(() => {
    if (autoFocus) cellules.current[enChiffres ? Math.min(value.length, LONGUEUR_DU_CODE - 1) : 0]?.focus();
    // Only at start: later moves follow the typing.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [autoFocus]);

  const taper = (k: number, saisi: string) => {
    const caractere = caractereDuCode(saisi, digitsOnly);
    if (caractere === null) return;
    const suivant = ecrireALaPosition(value, k, caractere, LONGUEUR_DU_CODE);
    onChange(suivant);
    if (suivant.length === LONGUEUR_DU_CODE) aller(LONGUEUR_DU_CODE - 1);
    else aller(enChiffres ? suivant.length : k + 1);
  };

  const surTouche = (k: number) => (e: KeyboardEvent<HTMLInputElement>) => {
    const effet = effetDeLaToucheDeCellule(e.key, value, k, LONGUEUR_DU_CODE, true);
    if (effet !== null) {
      e.preventDefault();
      if (effet.valeur !== undefined) onChange(effet.valeur);
      if (effet.cellule !== undefined) aller(effet.cellule);
    } else if (inputMode === "none" && [...e.key].length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey) {
      e.preventDefault();
      taper(k, e.key);
    }
  };

  const surCollage = (e: ClipboardEvent<HTMLInputElement>) => {
    e.preventDefault();
    const code = codeColle(e.clipboardData.getData("text"), digitsOnly);
    if (code === "") return;
    onChange(code);
    aller(code.length);
  };

  const nomDeCellule = (k: number) => {
    if (toutEnChiffres) return t("form.eventCode.digitN", { n: k + 1 });
    return k < 3 ? t("form.eventCode.letterN", { n: k + 1 }) : t("form.eventCode.digitN", { n: k - 2 });
  };

  return (
    <div
      className={clsx(
        "event-code-input",
        error && "event-code-input--error",
        disabled && "event-code-input--disabled",
        toutEnChiffres && "event-code-input--en-chiffres",
      )}
    >
      <div className="event-code-input__grid" role="group" aria-label={libelle ?? t(CLE_DU_GROUPE)}>
        {Array.from({ length: LONGUEUR_DU_CODE }, (_, k) => {
          const lettre = !toutEnChiffres && k < 3;
          const caractere = value[k] ?? "";
          return (
            <input
              key={k}
              ref={(el) => {
                cellules.current[k] = el;
              }}
              aria-label={nomDeCellule(k)}
              placeholder={lettre ? "A" : "0"}
              inputMode={inputMode === "none" ? "none" : toutEnChiffres ? "numeric" : "text"}
              readOnly={inputMode === "none"}
              autoComplete="off"
              autoCapitalize="characters"
              disabled={disabled}
              value={caractere}
              className={clsx(
                "event-code-input__char",
                lettre ? "event-code-input__char--letter" : "event-code-input__char--digit",
                caractere && "event-code-input__char--filled",
                focalisee === k && "event-code-input__char--focused",
              )}
              onFocus={() => setFocalisee(k)}
              onBlur={() => setFocalisee((f) => (f === k ? null : f))}
              onKeyDown={surTouche(k)}
              onPaste={surCollage}
              onChange={(e) => {
                const saisi = e.target.value;
                const dernier = saisi.at(-1);
                if (dernier !== undefined) taper(k, dernier);
              }}
            />
          );
        })}
        {onGenerate && (
          <Button
            variant="secondary"
            size="sm"
            className="event-code-input__generate"
            title={isOffline ? t("form.eventCode.offlineHint") : undefined}
            disabled={disabled || isGenerating}
            loading={isGenerating}
            onClick={onGenerate}
          >
            {"🎲 " + t("form.eventCode.generate")}
          </Button>
        )}
      </div>
      <div className="event-code-input__status">
        {errorMessage ? (
          <span className="event-code-input__error">{"❌ " + errorMessage}</span>
        ) : (
          complet && !error && <span className="event-code-input__success">{"✅ " + t("form.eventCode.valid")}</span>
        )}
        {isOffline && onGenerate && <span className="event-code-input__warning">{"⚠️ " + t("form.eventCode.offlineWarning")}</span>}
      </div>
    </div>
  );
}

/** Event-code typing from a physical keyboard, for pages whose code has no focused field. */
export function toucheDuCode(code: string, changer: (code: string) => void) {
  return (e: { key: string; ctrlKey: boolean; metaKey: boolean; altKey: boolean; preventDefault: () => void }) => {
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    if (e.key === "Backspace") {
      e.preventDefault();
      changer(code.slice(0, -1));
    } else if (/^[a-z0-9]$/i.test(e.key) && code.length < LONGUEUR_DU_CODE) {
      e.preventDefault();
      changer(code + e.key.toUpperCase());
    }
  };
}
