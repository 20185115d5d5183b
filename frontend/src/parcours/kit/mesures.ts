// Lengths shared by the guest screens. The booth frame publishes its measures as CSS
// variables; these expressions read them, with the values that apply outside the frame.

/** L grown with the event's button size. */
export function longueurALEchelle(longueur: string): string {
  return `calc(var(--echelle-bouton, 1) * ${longueur})`;
}

export const RESERVE_DU_LOGO = "var(--reserve-du-logo, 7rem)";
export const DECALAGE_DU_TITRE = "var(--decalage-du-titre-du-cadre, 0px)";
export const AJOUT_SOUS_LE_LOGO = "var(--ajout-de-l-ecart-sous-le-logo, 0px)";

/** Room kept for the logo and the screen title under it. */
export function reserveDuTitre(avecSousTitre: boolean): string {
  return `calc(${RESERVE_DU_LOGO} + ${avecSousTitre ? "5.5rem" : "3.75rem"})`;
}

/** "1.05rem" × 1.2 → "1.26rem"; "24px" × 1.2 → "29px". Other units are scaled in CSS. */
export function longueurMultipliee(longueur: string, facteur: number): string {
  const lue = /^(-?\d*\.?\d+)(rem|px)$/.exec(longueur.trim());
  if (!lue) return `calc(${longueur} * ${facteur})`;
  const valeur = Number(lue[1]) * facteur;
  return lue[2] === "px" ? `${Math.round(valeur)}px` : `${Math.round(valeur * 1000) / 1000}rem`;
}
