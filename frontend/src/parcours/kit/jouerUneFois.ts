// A short sound of the event played once; a sound that cannot play is only logged.
import { adresseDuMedia } from "@pelmorane/port-moteur";

export function jouerUneFois(chemin: string): void {
  try {
    const son = new Audio(adresseDuMedia(chemin));
    son.play().catch((erreur: unknown) => console.warn("[Sons] lecture impossible:", chemin, erreur));
  } catch (erreur) {
    console.warn("[Sons] lecture impossible:", chemin, erreur);
  }
}
