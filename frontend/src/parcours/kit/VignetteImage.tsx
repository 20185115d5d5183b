// A picture tile of the theme and background screens: a square picture that grows under the
// finger, its name and description under it, and a disc when the choice makes a video.
import { Video } from "lucide-react";

import { avecAlpha } from "./avecAlpha";

export interface VignetteImageProps {
  image: string;
  nom?: string;
  description?: string;
  cote?: number;
  accentColor: string;
  textColor: string;
  hasVideo?: boolean;
  videoIconColor?: string;
  disabled?: boolean;
  onClick: () => void;
  testId?: string;
  indexDEntree: number;
}

export function VignetteImage({
  image,
  nom,
  description,
  cote,
  accentColor,
  textColor,
  hasVideo = false,
  videoIconColor,
  disabled = false,
  onClick,
  testId,
  indexDEntree,
}: VignetteImageProps) {
  return (
    <button
      type="button"
      disabled={disabled}
      onClick={onClick}
      data-testid={testId}
      className="group animate-scale-in mx-auto flex flex-col items-center outline-offset-4 transition-transform duration-300 hover:scale-[1.03] focus-visible:outline-2 active:scale-[0.98] disabled:pointer-events-none disabled:opacity-50"
      style={{ width: cote ?? "min(90%, 300px)", outlineColor: accentColor, animationDelay: `${150 + 50 * indexDEntree}ms` }}
    >
      <span
        className="relative block aspect-square w-full overflow-hidden transition-shadow duration-300 group-hover:shadow-2xl"
        style={{ borderRadius: "0.75rem", border: "2px solid transparent" }}
      >
        {image ? (
          <img
            src={image}
            alt={nom ?? ""}
            width={512}
            height={512}
            loading="lazy"
            className="h-full w-full object-cover transition-transform duration-500 group-hover:scale-105"
            style={{ imageRendering: "auto" }}
          />
        ) : (
          <span className="block h-full w-full" style={{ background: avecAlpha(accentColor, 0.125) }} />
        )}
        <span
          className="pointer-events-none absolute inset-x-0 bottom-0 h-full translate-y-full transition-transform duration-500 group-hover:translate-y-0"
          style={{ background: `linear-gradient(to top, ${avecAlpha(accentColor, 0.25)}, transparent)` }}
        />
        {hasVideo ? (
          <span
            data-testid="pastille-video-ia"
            className="absolute flex aspect-square items-center justify-center rounded-full"
            style={{ width: "13%", right: "4%", bottom: "4%", background: accentColor, boxShadow: "0 2px 2px rgba(0, 0, 0, 0.45)" }}
          >
            <Video aria-hidden="true" style={{ width: "60%", height: "60%", color: videoIconColor }} />
          </span>
        ) : null}
      </span>
      {nom !== undefined ? (
        <span className="mt-3 w-full truncate text-center font-medium" style={{ color: textColor }}>
          {nom}
        </span>
      ) : null}
      {nom !== undefined && description ? (
        <span className="w-full truncate text-center text-xs" style={{ color: avecAlpha(textColor, 0.44) }}>
          {description}
        </span>
      ) : null}
    </button>
  );
}
