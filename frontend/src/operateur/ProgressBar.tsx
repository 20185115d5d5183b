// The operators' progress bar (downloads, checks).
import { clsx } from "clsx";

export type VarianteDeBarre = "default" | "success" | "warning" | "error";

export type ProgressBarProps = {
  value: number;
  max?: number;
  showText?: boolean;
  textFormat?: "ratio" | "percentage";
  label?: string;
  size?: "sm" | "default" | "lg";
  variant?: VarianteDeBarre;
  thresholds?: { warning?: number; error?: number };
};

export function pourcentage(value: number, max: number): number {
  if (!(max > 0)) return 0;
  return Math.min(100, (value / max) * 100);
}

/** The variant drawn: the thresholds apply only to the default variant. */
export function varianteDeLaBarre(taux: number, variant: VarianteDeBarre, thresholds?: ProgressBarProps["thresholds"]): VarianteDeBarre {
  if (variant !== "default" || !thresholds) return variant;
  if (thresholds.error !== undefined && taux >= thresholds.error) return "error";
  if (thresholds.warning !== undefined && taux >= thresholds.warning) return "warning";
  return variant;
}

export function texteDeLaBarre({ value, max = 100, textFormat = "ratio", label }: ProgressBarProps): string {
  if (label !== undefined) return label;
  if (textFormat === "percentage") return `${Math.round(pourcentage(value, max))}%`;
  return `${value} / ${max}`;
}

export function ProgressBar(props: ProgressBarProps) {
  const { value, max = 100, showText = false, size = "default", variant = "default", thresholds } = props;
  const taux = pourcentage(value, max);
  return (
    <div className={clsx("progress-bar", `progress-bar-${size}`, `progress-bar-${varianteDeLaBarre(taux, variant, thresholds)}`)}>
      <div className="progress-bar__piste">
        <div
          className="progress-bar__remplissage"
          role="progressbar"
          aria-valuenow={value}
          aria-valuemin={0}
          aria-valuemax={max}
          style={{ width: `${taux}%` }}
        />
      </div>
      {showText && <span className="progress-bar__texte">{texteDeLaBarre(props)}</span>}
    </div>
  );
}
