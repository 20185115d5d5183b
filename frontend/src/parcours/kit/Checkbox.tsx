// The guests' checkbox: a drawn box in the accent before its label, the native one kept
// (invisible) for the keyboard and assistive technologies.
import { useId } from "react";

import { avecAlpha } from "./avecAlpha";
import { longueurALEchelle } from "./mesures";

export interface CheckboxProps {
  label: string;
  checked: boolean;
  required?: boolean;
  enEvidence?: boolean;
  disabled?: boolean;
  onChange: (coche: boolean) => void;
  accentColor?: string;
  textColor?: string;
  mentionObligatoire?: string;
  "data-testid"?: string;
}

export function Checkbox({
  label,
  checked,
  required = false,
  enEvidence = false,
  disabled = false,
  onChange,
  accentColor = "#8b5cf6",
  textColor = "#FFFFFF",
  mentionObligatoire,
  "data-testid": testId,
}: CheckboxProps) {
  const id = useId();
  return (
    <label htmlFor={id} className="flex cursor-pointer items-center text-left" style={{ gap: longueurALEchelle("12px"), opacity: disabled ? 0.5 : 1 }} data-testid={testId}>
      <input
        id={id}
        type="checkbox"
        className="sr-only"
        checked={checked}
        required={required}
        disabled={disabled}
        onChange={(e) => onChange(e.target.checked)}
      />
      <span
        aria-hidden="true"
        className="flex shrink-0 items-center justify-center transition-colors"
        style={{
          width: longueurALEchelle("28px"),
          height: longueurALEchelle("28px"),
          borderRadius: 8,
          border: `2px solid ${accentColor}`,
          background: checked ? accentColor : "transparent",
          boxShadow: enEvidence ? `0 0 0 4px ${avecAlpha(accentColor, 0.25)}` : undefined,
        }}
      >
        {checked ? (
          <svg viewBox="0 0 24 24" fill="none" stroke="#FFFFFF" strokeWidth={3} strokeLinecap="round" strokeLinejoin="round" style={{ width: longueurALEchelle("18px"), height: longueurALEchelle("18px") }}>
            <path d="M5 12l5 5L20 7" />
          </svg>
        ) : null}
      </span>
      <span style={{ fontSize: longueurALEchelle("0.9375rem"), color: checked ? avecAlpha(textColor, 0.6) : textColor }}>
        {label}
        {required && mentionObligatoire ? (
          <span className="font-semibold" style={{ color: accentColor, marginLeft: 6 }}>
            {mentionObligatoire}
          </span>
        ) : null}
      </span>
    </label>
  );
}
