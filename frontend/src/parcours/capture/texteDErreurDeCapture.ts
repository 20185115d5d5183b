// The guest's text for a failed capture order: the engine code's own text, else the fallback's.
import { messageDErreur } from "../kit/messageDErreur";
import { CLES_DES_ERREURS_DE_CAPTURE } from "./assemblage";

export function texteDErreurDeCapture(
  erreur: unknown,
  traduire: (cle: string) => string,
  repli: string,
): { message: string; code?: string } {
  return messageDErreur(erreur, traduire, CLES_DES_ERREURS_DE_CAPTURE, traduire(repli));
}
