// The kiosk window as the page drives it through the shell's window facility. Each operation
// catches and logs its own failure: a window that cannot be changed never stops a journey.
import { Window } from "@pelmorane/vantor-api/window";

const FENETRE_DE_LA_BORNE = "main";

// Whether the kiosk is parked while an operator works in the back-office; set by the passage
// to and from configuration.
const etat = { enConfiguration: false };

export function estEnConfiguration(): boolean {
  return etat.enConfiguration;
}

/** Puts window `main` in or out of full screen; answers whether the shell did it. */
export async function setFullscreen(actif: boolean): Promise<boolean> {
  try {
    await new Window(FENETRE_DE_LA_BORNE).setFullscreen(actif);
    console.log(`[vantor-windows] Plein écran: ${actif}`);
    return true;
  } catch (erreur) {
    console.error("[vantor-windows] Erreur setFullscreen:", erreur);
    return false;
  }
}
