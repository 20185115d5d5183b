// One mask as a miniature of the print: the event's example photos in its zones, the mask
// picture over them, and its name under it.
import { useState } from "react";

import { avecAlpha, melangeDeCouleurs } from "../kit/avecAlpha";
import { nomSansExtension, photoDeLaZone, type ZonesDuMasque } from "./masques";

export const DEGRADE_D_ATTENTE = "radial-gradient(ellipse at 35% 30%, #f4f3f0, #e6e5e0 65%, #dadbd5)";

export interface MaskCardProps {
  id: string;
  name?: string;
  thumbnailUrl: string;
  onClick: () => void;
  selected: boolean;
  disabled: boolean;
  accentColor?: string;
  textColor: string;
  zones: ZonesDuMasque | null;
  photos: readonly string[];
  cote: number;
}

export function MaskCard({ id, name, thumbnailUrl, onClick, selected, disabled, accentColor, textColor, zones, photos, cote }: MaskCardProps) {
  // The loaded thumbnail's own ratio, remembered with its address.
  const [ratioLu, setRatioLu] = useState<{ adresse: string; ratio: number } | null>(null);
  const ratioNaturel = ratioLu?.adresse === thumbnailUrl ? ratioLu.ratio : undefined;
  const [photosEnEchec, setPhotosEnEchec] = useState<ReadonlySet<string>>(() => new Set());
  const ratio = ratioNaturel ?? (zones && zones.hauteur > 0 ? zones.largeur / zones.hauteur : 1);
  const largeur = ratio >= 1 ? cote : cote * ratio;
  const hauteur = ratio >= 1 ? cote / ratio : cote;
  const teinte = melangeDeCouleurs(textColor, 0.45, "#242420");
  return (
    <button
      type="button"
      aria-pressed={selected}
      disabled={disabled}
      onClick={onClick}
      data-testid={`masque-${id}`}
      className="flex flex-col items-center gap-1 rounded-xl outline-offset-4 focus-visible:outline-2 disabled:opacity-50"
      style={{ width: cote, outlineColor: accentColor ?? "#76766f" }}
    >
      <span className="flex items-center justify-center" style={{ width: cote, height: cote }}>
        <span
          className="relative block overflow-hidden rounded-md"
          style={{ width: largeur, height: hauteur, background: zones && zones.zones.length > 0 ? undefined : DEGRADE_D_ATTENTE }}
        >
          {zones?.zones.map((zone, k) => {
            const photo = photoDeLaZone(zone, k, photos);
            return (
              <span
                key={zone.index}
                data-zone={zone.index}
                className="absolute overflow-hidden rounded-sm"
                style={{
                  left: `${(zone.x / zones.largeur) * 100}%`,
                  top: `${(zone.y / zones.hauteur) * 100}%`,
                  width: `${(zone.largeur / zones.largeur) * 100}%`,
                  height: `${(zone.hauteur / zones.hauteur) * 100}%`,
                  background: DEGRADE_D_ATTENTE,
                }}
              >
                {photo && !photosEnEchec.has(photo) ? (
                  <img
                    src={photo}
                    alt=""
                    data-photo-exemple
                    className="h-full w-full object-cover"
                    style={{ objectPosition: "50% 0%" }}
                    onError={() => setPhotosEnEchec((avant) => new Set(avant).add(photo))}
                  />
                ) : null}
              </span>
            );
          })}
          <img
            src={thumbnailUrl}
            alt={name || `Masque ${id}`}
            className="absolute inset-0 h-full w-full object-contain"
            onLoad={(e) => {
              const image = e.currentTarget;
              if (image.naturalWidth > 0 && image.naturalHeight > 0) {
                setRatioLu({ adresse: thumbnailUrl, ratio: image.naturalWidth / image.naturalHeight });
              }
            }}
          />
          <span className="pointer-events-none absolute inset-0 rounded-md" style={{ border: `1px solid ${avecAlpha(teinte, 0.3)}` }} />
        </span>
      </span>
      {name ? (
        <span className="w-full truncate text-xs" style={{ color: melangeDeCouleurs(textColor, 0.25, "#242420") }}>
          {nomSansExtension(name)}
        </span>
      ) : null}
    </button>
  );
}
