// What the live-view box says about the camera besides the picture: the status dot, the
// loading cover and the error cover.
import type { StatutDeLaCamera } from "./liveViewStore";

export const CODE_CAMERA_EN_PANNE = "CAMERA-033";

const STATUTS_D_ERREUR = new Set(["disconnected", "reconnecting", "no_camera", "error"]);
const STATUTS_D_ATTENTE = new Set(["connecting", "waiting", "connected", "idle"]);

export type PointDeStatut = "diffusion" | "chargement" | "connecte" | "panne";

export interface EtatDeLAffichage {
  point: PointDeStatut;
  chargement: boolean;
  /** The error cover's text: the camera out of order, or disconnected (with the retry line). */
  erreur: "enPanne" | "deconnectee" | null;
}

export function etatDeLAffichage(e: {
  isStreaming: boolean;
  cameraStatus: StatutDeLaCamera;
  cameraErrorCode: string | null;
  imageMontree: boolean;
}): EtatDeLAffichage {
  const enErreur = !e.isStreaming && STATUTS_D_ERREUR.has(e.cameraStatus);
  const chargement = !e.imageMontree && !enErreur && STATUTS_D_ATTENTE.has(e.cameraStatus);
  const point: PointDeStatut = e.isStreaming
    ? "diffusion"
    : chargement
      ? "chargement"
      : e.cameraStatus === "connected"
        ? "connecte"
        : "panne";
  const erreur = !enErreur
    ? null
    : e.cameraStatus === "error" && e.cameraErrorCode === CODE_CAMERA_EN_PANNE
      ? "enPanne"
      : "deconnectee";
  return { point, chargement, erreur };
}
