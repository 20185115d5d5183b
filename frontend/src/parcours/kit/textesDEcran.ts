// A screen's own text, read through the keys it may come under, with the screen's fallback
// when all are empty.
import type { TextesDEcran } from "../../moteur/configuration/ecrans";

/** The first non-empty of the keys, in order; the fallback otherwise. */
export function texteDeLEcran(textes: Readonly<TextesDEcran>, cles: string | readonly string[], repli: string): string {
  for (const cle of typeof cles === "string" ? [cles] : cles) {
    const valeur = textes[cle];
    if (typeof valeur === "string" && valeur.trim() !== "") return valeur;
  }
  return repli;
}

/** An option that must be a finite number, else its default. */
export function optionNumerique(options: Readonly<Record<string, unknown>>, cle: string, defaut: number): number {
  const valeur = options[cle];
  return typeof valeur === "number" && Number.isFinite(valeur) ? valeur : defaut;
}

export function optionBooleenne(options: Readonly<Record<string, unknown>>, cle: string, defaut: boolean): boolean {
  const valeur = options[cle];
  return typeof valeur === "boolean" ? valeur : defaut;
}

export function optionTexte(options: Readonly<Record<string, unknown>>, cle: string, defaut: string): string {
  const valeur = options[cle];
  return typeof valeur === "string" && valeur.trim() !== "" ? valeur : defaut;
}
