// A medium shown full screen above everything; a touch outside it, or on the cross, closes it.
import { X } from "lucide-react";
import { useEffect } from "react";

import { avecAlpha } from "../kit/avecAlpha";

export interface VueAgrandieProps {
  src: string;
  type?: "image" | "video";
  alt?: string;
  onClose: () => void;
  backgroundColor: string;
  accentColor: string;
  textColor: string;
  /** True while the video plays, false on pause or end. */
  onLecture?: (enLecture: boolean) => void;
}

export function VueAgrandie({ src, type = "image", alt = "", onClose, backgroundColor, accentColor, textColor, onLecture }: VueAgrandieProps) {
  useEffect(() => () => onLecture?.(false), [onLecture]);
  const cadre = { maxWidth: "90vw", maxHeight: "85vh", borderRadius: 16, border: `2px solid ${avecAlpha(accentColor, 0.25)}` };
  return (
    <div
      data-testid="vue-agrandie"
      className="fixed inset-0 z-[60] flex items-center justify-center"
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
        <img src={src} alt={alt} className="object-contain" style={cadre} onClick={(e) => e.stopPropagation()} />
      )}
      <button
        type="button"
        aria-label="×"
        data-testid="fermer-la-vue-agrandie"
        className="absolute top-6 right-6 flex items-center justify-center rounded-full"
        style={{ width: 56, height: 56, background: avecAlpha(textColor, 0.125), color: textColor }}
        onClick={onClose}
      >
        <X size={28} />
      </button>
    </div>
  );
}
