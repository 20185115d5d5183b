// One medium of the results: a photo shown whole, an animated picture, or a video waiting on
// its capture's first frame; touching it opens the enlarged view.
import { useRef, useState, type ReactNode } from "react";
import { ImageOff, Play } from "lucide-react";

import { avecAlpha } from "../kit/avecAlpha";
import { PhotoSurToile } from "../kit/PhotoSurToile";
import { instantDeLImage } from "./boutons";
import type { MediaDuResultat } from "./medias";

export interface CarteDeMediaProps {
  media: MediaDuResultat;
  autoplay: boolean;
  hauteur: string;
  textColor: string;
  accentColor: string;
  onOpen: () => void;
  onAffiche: () => void;
  children?: ReactNode;
}

export function CarteDeMedia({ media, autoplay, hauteur, textColor, accentColor, onOpen, onAffiche, children }: CarteDeMediaProps) {
  const [echec, setEchec] = useState(false);
  const video = useRef<HTMLVideoElement>(null);
  const affiche = useRef(false);
  const signaler = () => {
    if (affiche.current) return;
    affiche.current = true;
    onAffiche();
  };
  const estVideo = media.type === "video";
  const enEchec = () => {
    console.warn("[ResultsScreen] Erreur chargement image:", media.url);
    setEchec(true);
  };
  return (
    <div className="flex flex-col gap-3 rounded-2xl p-3" style={{ background: avecAlpha(textColor, 0.05) }} data-testid={`media-${media.id}`}>
      <button type="button" aria-label={media.label} className="relative flex w-full items-center justify-center overflow-hidden rounded-xl" style={{ height: hauteur }} onClick={onOpen}>
        {echec ? (
          <ImageOff size={48} color={avecAlpha(textColor, 0.4)} aria-hidden="true" />
        ) : estVideo && !media.gifUrl ? (
          <video
            ref={video}
            src={media.url}
            muted
            playsInline
            preload="metadata"
            autoPlay={autoplay}
            loop={autoplay}
            className="h-full w-full object-contain"
            onLoadedMetadata={(e) => {
              const element = e.currentTarget;
              if (!autoplay) element.currentTime = instantDeLImage(media.debutDeLaCapture, element.duration);
              signaler();
            }}
          />
        ) : estVideo ? (
          <img src={media.gifUrl} alt={media.label} className="h-full w-full object-contain" onLoad={signaler} onError={enEchec} />
        ) : (
          <PhotoSurToile src={media.url} alt={media.label} className="h-full w-full object-contain" onLoad={signaler} onError={enEchec} />
        )}
        {estVideo && !echec ? (
          <span className="absolute inset-0 flex items-center justify-center" aria-hidden="true">
            <span className="flex items-center justify-center rounded-full" style={{ width: 64, height: 64, background: avecAlpha(accentColor, 0.8) }}>
              <Play size={30} color="#FFFFFF" />
            </span>
          </span>
        ) : null}
      </button>
      <div className="flex items-center justify-between gap-3 px-1">
        <span style={{ color: avecAlpha(textColor, 0.7) }}>{media.label}</span>
        {children}
      </div>
    </div>
  );
}
