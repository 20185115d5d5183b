// The frame's measures, written as CSS custom properties on the page's root element so that
// the live-view box, the screens and the UI kit place themselves around the logo and title.

/** "7vh" × 1.3 → "9.1vh": three decimals, the unit kept. */
export function multiplier(longueur: number, unite: string, pourcentage: number): string {
  return `${Math.round(((longueur * pourcentage) / 100) * 1000) / 1000}${unite}`;
}

/** The box the logo (or the title's font size) fits in, for a logo scale in percent. */
export function boiteDuLogo(pourcentage: number) {
  return {
    hauteur: multiplier(7, "vh", pourcentage),
    largeurMax: multiplier(18, "%", pourcentage),
    hauteurMax: multiplier(9.5, "vh", pourcentage),
  };
}

/** The title of logo mode "title" takes 0.56 of the logo box's height. */
export function tailleDuTitre(pourcentage: number): string {
  return `calc(0.56 * ${boiteDuLogo(pourcentage).hauteur})`;
}

export const HAUT_DU_LOGO = "1.5rem";
export const HAUT_PAR_DEFAUT_DU_CADRE = "calc(50vh + max(-30vh, -300px))";
/** What the action bar under the live view takes, at the booth's button scale. */
export const BARRE_D_ACTIONS = "(1.5rem + 3.75rem * var(--echelle-bouton, 1) + 1.5rem)";

/** Height of the live view when nothing says otherwise, for a top T. */
export function hauteurParDefautDuCadre(haut: string): string {
  return `min(60vh, calc(100vh - ${haut} - ${BARRE_D_ACTIONS}))`;
}

export interface EntreeDeLaGeometrie {
  /** Logo scale in percent. */
  echelleDuLogo: number;
  /** A logo or a title is drawn at the top. */
  logoOuTitre: boolean;
  /** The window is higher than wide. */
  portrait: boolean;
  /** The capture screen (or the event) centres its title. */
  titreCentre: boolean;
}

export type GeometrieDuCadre = Record<
  "--reserve-du-logo" | "--ajout-de-l-ecart-sous-le-logo" | "--haut-du-cadre" | "--hauteur-du-cadre" | "--decalage-du-titre-du-cadre",
  string | null
>;

export function geometrieDuCadre({ echelleDuLogo, logoOuTitre, portrait, titreCentre }: EntreeDeLaGeometrie): GeometrieDuCadre {
  const boite = boiteDuLogo(logoOuTitre ? echelleDuLogo : Math.min(echelleDuLogo, 100));
  const ecart = portrait ? "12px" : "16px";
  const reserveAvec = (e: string) => `max(min(7rem, 112px), calc(${HAUT_DU_LOGO} + ${boite.hauteur} + ${e}))`;
  const reserve = reserveAvec(ecart);
  const ajout = `calc(${reserve} - ${reserveAvec("0px")})`;
  const A = "var(--reserve-du-logo)";
  const hautMinimal = `max(${HAUT_PAR_DEFAUT_DU_CADRE}, calc(${A} + 5.5rem + 8px))`;
  if (!titreCentre)
    return {
      "--reserve-du-logo": reserve,
      "--ajout-de-l-ecart-sous-le-logo": ajout,
      "--haut-du-cadre": hautMinimal,
      "--hauteur-du-cadre": null,
      "--decalage-du-titre-du-cadre": null,
    };
  // Title centred: the title sits above the live view, and the pair is shifted down by S to
  // stand in the middle of what the logo and the action bar leave.
  const U = "(5.5rem + 8px)";
  const H = hauteurParDefautDuCadre(hautMinimal);
  const L = `max(280px, min(600px, ${H}))`;
  const D = "(1.5rem + 3.75rem * var(--echelle-bouton, 1))";
  const S = `max(0px, calc(0.5 * (100vh - ${A} - (1.5rem + 52px + 12px) - ${U} - ${L} - ${D})))`;
  return {
    "--reserve-du-logo": reserve,
    "--ajout-de-l-ecart-sous-le-logo": ajout,
    "--haut-du-cadre": `calc(${A} + ${U} + ${S})`,
    "--hauteur-du-cadre": H,
    "--decalage-du-titre-du-cadre": S,
  };
}

/** Where the live-view box stands, read from the frame's variables with their fall-backs. */
export const HAUT_DE_LA_VUE = `var(--haut-du-cadre, ${HAUT_PAR_DEFAUT_DU_CADRE})`;
export const HAUTEUR_DE_LA_VUE = `clamp(280px, var(--hauteur-du-cadre, ${hauteurParDefautDuCadre(HAUT_DE_LA_VUE)}), 600px)`;

/** Root font size from the text scale: "120%". */
export function tailleDeLaRacine(pourcentage: number): string {
  return `${Math.round(pourcentage * 100) / 100}%`;
}

/** `--echelle-bouton`: 1.15 at the standard button size, four decimals. */
export function echelleDesBoutons(pourcentage: number): string {
  return String(Math.round(((1.15 * pourcentage) / 100) * 10_000) / 10_000);
}
