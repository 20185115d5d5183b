// A photo or a video enlarged over the whole screen; a touch outside the media, or on the
// cross, closes it. The preview, video confirmation and results screens share it.
import { X } from "lucide-react";

import { avecAlpha } from "./avecAlpha";
import { PhotoSurToile } from "./PhotoSurToile";

export interface VueAgrandieProps {
  src: string;
  type?: "image" | "video";
  alt?: string;
  onClose: () => void;
  backgroundColor: string;
  accentColor: string;
  textColor: string;
  /** Told true when the video plays, false when it pauses or ends. */
  onLecture?: (enLecture: boolean) => void;
}

export function VueAgrandie({ src, type = "image", alt = "", onClose, backgroundColor, accentColor, textColor, onLecture }: VueAgrandieProps) {
  const cadre = { maxWidth: "90vw", maxHeight: "85vh", borderRadius: 16, border: `2px solid ${avecAlpha(accentColor, 0.25)}` };
  return (
    <div
      data-testid="vue-agrandie"
      role="dialog"
      aria-label={alt}
      className="fixed inset-0 z-[100] flex items-center justify-center"
      style={{ background: avecAlpha(backgroundColor, 0.933) }}
      onClick={onClose}
    >
      {type === "video" ? (
        <video
          src={src}
          autoPlay
          loop
          playsInline
          style={cadre}
          onClick={(e) => e.stopPropagation()}
          onPlay={() => onLecture?.(true)}
          onPause={() => onLecture?.(false)}
          onEnded={() => onLecture?.(false)}
        />
      ) : (
        <PhotoSurToile src={src} alt={alt} className="object-contain" style={cadre} onClick={(e) => e.stopPropagation()} />
      )}
      <button
        type="button"
        data-testid="fermer-la-vue-agrandie"
        aria-label="✕"
        className="absolute right-6 top-6 flex h-12 w-12 items-center justify-center rounded-full"
        style={{ background: avecAlpha(textColor, 0.15), color: textColor }}
        onClick={(e) => {
          e.stopPropagation();
          onClose();
        }}
      >
        <X size={24} aria-hidden="true" />
      </button>
    </div>
  );
}
