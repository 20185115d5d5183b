// Translucent colours of the guest screens, from the event's colours as the engine gives them.
import { lireUneCouleur } from "../../moteur/configuration/couleurs";

const arrondi = (n: number) => Math.round(n * 1000) / 1000;

/**
 * The colour with `alpha` as "rgba(r, g, b, a)": "#abc" with 0.25 → "rgba(170, 187, 204,
 * 0.25)"; a colour with an alpha of its own ("#rrggbbaa", rgba(), transparent) keeps that
 * share of it. Every colour is written from its channels, never copied as text, so that the
 * result is a colour the web view draws (it has no color-mix()). A text that is not a colour
 * gives a transparent one.
 */
export function avecAlpha(couleur: string, alpha: number): string {
  const lue = lireUneCouleur(couleur);
  if (!lue) return "rgba(0, 0, 0, 0)";
  const a = lue.alpha === 1 ? alpha : arrondi(alpha * lue.alpha);
  return `rgba(${lue.rouge}, ${lue.vert}, ${lue.bleu}, ${a})`;
}
