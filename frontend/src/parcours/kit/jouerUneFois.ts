// A short sound of the event played once; a missing or blank address, or a page without audio,
// is silent, and a sound that cannot play is only logged: a sound never stops a screen.
import { adresseDuMedia } from "@pelmorane/port-moteur";

export function jouerUneFois(chemin: string | null | undefined): void {
  if (typeof chemin !== "string" || chemin.trim() === "" || typeof Audio === "undefined") return;
  try {
    const son = new Audio(adresseDuMedia(chemin.trim()));
    void Promise.resolve(son.play()).catch((erreur: unknown) => console.warn("[Sons] lecture impossible:", chemin, erreur));
  } catch (erreur) {
    console.warn("[Sons] lecture impossible:", chemin, erreur);
  }
}
