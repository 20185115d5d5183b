// Turning an engine media path into an address the page can load.
import { ORIGINE_DU_MOTEUR } from "./origine";

const ABSOLUE = /^https?:\/\//i;

/** Processing, video confirmation, results, format and preview screens. */
export function resoudreLUrlDuMoteur(chemin: string | null | undefined): string | null {
  if (typeof chemin !== "string" || chemin === "") return null;
  if (ABSOLUE.test(chemin)) return chemin;
  return ORIGINE_DU_MOTEUR + (chemin.startsWith("/") ? "" : "/") + chemin;
}

/** For a path its callers already checked (frame logo, capture sounds, other screens). */
export function adresseDuMedia(chemin: string): string {
  if (ABSOLUE.test(chemin)) return chemin;
  return ORIGINE_DU_MOTEUR + (chemin.startsWith("/") ? "" : "/") + chemin;
}

/** Theme and background thumbnails: the engine's paths begin with "/". */
export function adresseDeVignette(chemin: string | null | undefined): string {
  if (typeof chemin !== "string" || chemin === "") return "";
  if (ABSOLUE.test(chemin)) return chemin;
  return ORIGINE_DU_MOTEUR + chemin;
}

/** The address of a generation output's file. */
export function adresseDeSortie(nomDeFichier: string): string {
  return `${ORIGINE_DU_MOTEUR}/api/v1/session/photos/output/${nomDeFichier}`;
}
