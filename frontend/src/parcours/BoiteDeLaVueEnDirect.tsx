// The box the camera live view stands in, inside the frame: centred under the logo and title,
// as high as the frame's geometry allows. It stays mounted everywhere in the journey (the
// canvas and its decoder live as long as the journey), shown only on the capture routes.
import { LiveView } from "../moteur/direct";
import type { CouleursDeLaVue } from "./cadre/CadreDuBooth";
import { HAUTEUR_DE_LA_VUE, HAUT_DE_LA_VUE } from "./cadre/geometrie";

export interface BoiteDeLaVueEnDirectProps {
  /** On a capture route, and not hidden by the capture screen. */
  visible: boolean;
  couleurs: CouleursDeLaVue;
  /** 16/9 for the HD video and question modes; none otherwise. */
  ratioAttendu: number | null;
  /** Grows each time a capture route is entered. */
  armement: number;
}

export function BoiteDeLaVueEnDirect({ visible, couleurs, ratioAttendu, armement }: BoiteDeLaVueEnDirectProps) {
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
      <LiveView
        mirror={couleurs.mirror}
        accentColor={couleurs.accentColor}
        textColor={couleurs.textColor}
        backgroundColor={couleurs.backgroundColor}
        expectedAspectRatio={ratioAttendu}
        armingKey={armement}
      />
    </div>
  );
}
