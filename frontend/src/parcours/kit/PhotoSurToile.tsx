// A guest's photo drawn on a canvas rather than shown by an image element. The web engine
// keeps every picture an image element ever decoded in its compositor's cache, sized to the
// machine's memory (a quarter of a gigabyte and more), and gives it back only when memory
// runs short: a kiosk showing a new photo to every guest grew by some 180 MiB over 200
// journeys that way. A picture decoded by the page and drawn on a canvas belongs to the
// canvas, and goes with it when the screen is left. Animated pictures (a GIF moves only in
// an image element), addresses the page may not read, and browsers without
// createImageBitmap fall back to an image element, which then tells its own load or error.
import { useEffect, useRef, useState, type CSSProperties } from "react";

export interface PhotoSurToileProps {
  src: string;
  alt?: string;
  className?: string;
  style?: CSSProperties;
  onLoad?: () => void;
  onError?: () => void;
  onClick?: (evenement: React.MouseEvent<HTMLElement>) => void;
  "data-testid"?: string;
}

export type Dessinable = { largeur: number; hauteur: number; source: CanvasImageSource; liberer: () => void };

/** Reads and decodes the picture at `adresse`; none for a picture only an image element shows as it is. */
export type LireUnePhoto = (adresse: string, signal: AbortSignal) => Promise<Dessinable | null>;

// A GIF known by its first bytes, as the image element this replaces knew it, whatever type
// the engine labels it with: drawn on a canvas it would stop on its first frame.
async function estUnGif(octets: Blob): Promise<boolean> {
  if (octets.type === "image/gif") return true;
  const tete = new Uint8Array(await octets.slice(0, 4).arrayBuffer());
  return String.fromCharCode(...tete) === "GIF8";
}

export const lireUnePhotoDuNavigateur: LireUnePhoto = async (adresse, signal) => {
  const reponse = await fetch(adresse, { signal });
  if (!reponse.ok) throw new Error(`photo ${reponse.status}`);
  const octets = await reponse.blob();
  if (await estUnGif(octets)) return null;
  const image = await createImageBitmap(octets);
  return { largeur: image.width, hauteur: image.height, source: image, liberer: () => image.close() };
};

function toileDisponible(): boolean {
  return typeof createImageBitmap === "function" && typeof document !== "undefined" && !!document.createElement("canvas").getContext;
}

export function PhotoSurToile({ lire = lireUnePhotoDuNavigateur, ...props }: PhotoSurToileProps & { lire?: LireUnePhoto }) {
  const { src, alt = "", className, style, onLoad, onError, onClick } = props;
  const toile = useRef<HTMLCanvasElement>(null);
  const rappels = useRef({ onLoad, onError });
  useEffect(() => {
    rappels.current = { onLoad, onError };
  });
  // The address that goes to an image element instead.
  const [enImage, setEnImage] = useState<string | null>(() => (toileDisponible() ? null : src));

  useEffect(() => {
    if (enImage === src) return;
    const element = toile.current;
    const contexte = element?.getContext("2d");
    if (!element || !contexte) {
      setEnImage(src);
      return;
    }
    const controle = new AbortController();
    void (async () => {
      let photo: Dessinable | null = null;
      try {
        photo = await lire(src, controle.signal);
        if (controle.signal.aborted) return;
        if (!photo) {
          setEnImage(src);
          return;
        }
        element.width = photo.largeur;
        element.height = photo.hauteur;
        contexte.drawImage(photo.source, 0, 0);
        rappels.current.onLoad?.();
      } catch (erreur) {
        if (controle.signal.aborted) return;
        // The image element tries again and tells the screen if the picture is truly missing.
        console.warn("[PhotoSurToile] Photo lue par une image :", src, erreur);
        setEnImage(src);
      } finally {
        photo?.liberer();
      }
    })();
    return () => {
      controle.abort();
      // The pixels go now, not when the collector finds the element.
      element.width = 0;
      element.height = 0;
    };
  }, [src, enImage, lire]);

  if (enImage === src)
    return (
      <img
        data-testid={props["data-testid"]}
        src={src}
        alt={alt}
        className={className}
        style={style}
        onLoad={() => onLoad?.()}
        onError={() => onError?.()}
        onClick={onClick}
      />
    );
  return (
    <canvas
      ref={toile}
      data-testid={props["data-testid"]}
      data-src={src}
      // Like a picture with an empty alt: a canvas without a name is left to the eyes.
      role={alt ? "img" : undefined}
      aria-label={alt || undefined}
      aria-hidden={alt ? undefined : true}
      width={0}
      height={0}
      className={className}
      style={style}
      onClick={onClick}
    />
  );
}
