// The box the camera live view stands in, inside the frame: centred under the logo and title,
// as high as the frame's geometry allows. It stays mounted everywhere in the journey, shown only
// on the capture routes.
import { Camera } from "lucide-react";

import { avecAlpha } from "./kit/avecAlpha";
import type { CouleursDeLaVue } from "./cadre/CadreDuBooth";
import { HAUTEUR_DE_LA_VUE, HAUT_DE_LA_VUE } from "./cadre/geometrie";

export interface BoiteDeLaVueEnDirectProps {
  visible: boolean;
  couleurs: CouleursDeLaVue;
  /** 16/9 for the HD video and question modes; none otherwise. */
  ratioAttendu?: number;
  /** Grows each time a capture route is entered. */
  armement: number;
}

export function BoiteDeLaVueEnDirect({ visible, couleurs }: BoiteDeLaVueEnDirectProps) {
  return (
    <div
      className="boite-de-la-vue"
      data-testid="boite-de-la-vue"
      data-visible={visible}
      style={{
        position: "absolute",
        left: "50%",
        transform: "translateX(-50%)",
        top: HAUT_DE_LA_VUE,
        height: HAUTEUR_DE_LA_VUE,
        opacity: visible ? 1 : 0,
        zIndex: visible ? 5 : -10,
        pointerEvents: visible ? "auto" : "none",
        transition: "opacity 300ms",
      }}
    >
      <div
        data-testid="vue-en-direct-provisoire"
        className="flex items-center justify-center"
        style={{
          height: "100%",
          aspectRatio: "16 / 9",
          borderRadius: 16,
          background: couleurs.backgroundColor,
          border: `2px solid ${avecAlpha(couleurs.textColor, 0.063)}`,
          color: couleurs.accentColor,
        }}
      >
        <Camera size={48} aria-hidden="true" />
      </div>
    </div>
  );
}
