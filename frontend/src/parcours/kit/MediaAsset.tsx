// An engine asset that may be a picture or a video: tried as a picture first, shown as a
// muted inline video when the picture fails.
import { useState, type CSSProperties } from "react";

import { adresseDuMedia } from "@pelmorane/port-moteur";

export interface MediaAssetProps {
  src: string;
  alt?: string;
  loop?: boolean;
  onEnded?: () => void;
  className?: string;
  style?: CSSProperties;
}

export function MediaAsset({ src, alt = "", loop = true, onEnded, className, style }: MediaAssetProps) {
  const adresse = adresseDuMedia(src);
  // The address that failed as a picture; a new address is tried as a picture again.
  const [enVideo, setEnVideo] = useState<string | null>(null);
  if (enVideo === adresse)
    return (
      <video
        data-testid="media-video"
        src={adresse}
        autoPlay
        muted
        playsInline
        loop={loop}
        onEnded={onEnded}
        className={className}
        style={style}
      />
    );
  return <img data-testid="media-image" src={adresse} alt={alt} onError={() => setEnVideo(adresse)} className={className} style={style} />;
}
