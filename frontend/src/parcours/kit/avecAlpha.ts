// Translucent and mixed colours of the guest screens, from the event's colours as the engine
// gives them.
import { lireUneCouleur, type CouleurLue } from "../../moteur/configuration/couleurs";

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

/**
 * `part` (0 to 1) of `couleur` mixed with the rest of `autre` in sRGB, as
 * "color-mix(in srgb, couleur P%, autre)" draws it (translucent colours weighted by their
 * alpha), written as "rgba(r, g, b, a)" for the web view that has no color-mix(). A text
 * that is not a colour takes no part in the mix: the other colour is given whole.
 */
export function melangeDeCouleurs(couleur: string, part: number, autre: string): string {
  const p = Math.min(1, Math.max(0, part));
  const a = lireUneCouleur(couleur);
  const b = lireUneCouleur(autre);
  const poids: [CouleurLue, number][] = a && b ? [[a, p], [b, 1 - p]] : a ? [[a, 1]] : b ? [[b, 1]] : [];
  const alpha = poids.reduce((s, [c, w]) => s + c.alpha * w, 0);
  if (alpha <= 0) return "rgba(0, 0, 0, 0)";
  const canal = (cle: "rouge" | "vert" | "bleu") => Math.round(poids.reduce((s, [c, w]) => s + c[cle] * c.alpha * w, 0) / alpha);
  return `rgba(${canal("rouge")}, ${canal("vert")}, ${canal("bleu")}, ${arrondi(alpha)})`;
}
