// What stands where a camera picture or a created picture is not available.
import { Camera, Image, LoaderCircle, Video } from "lucide-react";

import { flouDeFond, useSansFlou } from "../cadre/contextes";
import { avecAlpha } from "./avecAlpha";

const ICONES = { camera: Camera, image: Image, video: Video, processing: LoaderCircle } as const;

export interface PreviewPlaceholderProps {
  accentColor?: string;
  textColor?: string;
  icon?: keyof typeof ICONES;
  label?: string;
  subtitle?: string;
  width?: number | string;
  height?: number | string;
  showBadge?: boolean;
  badgeLabel?: string;
}

export function PreviewPlaceholder({
  accentColor = "#8b5cf6",
  textColor = "#FFFFFF",
  icon = "image",
  label = "Preview Mode",
  subtitle,
  width = "100%",
  height = "100%",
  showBadge = true,
  badgeLabel = "👁 Preview",
}: PreviewPlaceholderProps) {
  const sansFlou = useSansFlou();
  const Icone = ICONES[icon];
  return (
    <div
      data-testid="apercu-indisponible"
      className="relative flex flex-col items-center justify-center gap-4 overflow-hidden rounded-2xl"
      style={{
        width,
        height,
        minHeight: 200,
        background: avecAlpha(accentColor, 0.082),
        border: `1px solid ${avecAlpha(textColor, 0.082)}`,
        boxShadow: "0 4px 20px rgba(0, 0, 0, 0.3)",
        ...flouDeFond(8, sansFlou),
      }}
    >
      {showBadge ? (
        <span
          className="absolute top-3 right-3 rounded-full px-3 py-1 text-xs"
          style={{ background: avecAlpha(accentColor, 0.145), color: avecAlpha(textColor, 0.565), ...flouDeFond(4, sansFlou) }}
        >
          {badgeLabel}
        </span>
      ) : null}
      <div className="flex items-center justify-center rounded-full" style={{ width: 80, height: 80, background: avecAlpha(accentColor, 0.145) }}>
        <Icone size={36} color={accentColor} aria-hidden="true" className={icon === "processing" ? "animate-spin" : undefined} />
      </div>
      <p className="text-lg" style={{ color: avecAlpha(textColor, 0.376) }}>
        {label}
      </p>
      {subtitle ? (
        <p className="text-sm" style={{ color: avecAlpha(textColor, 0.25) }}>
          {subtitle}
        </p>
      ) : null}
    </div>
  );
}
