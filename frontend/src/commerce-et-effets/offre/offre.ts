// The event's offer as the engine describes it in a screen's options (`commerce`): a tolerant
// reading that never throws, the badge of each capture mode, and whether a sale is possible.
// Callers treat every result as a read-only value.

export type StatutDeLigne = "gratuit" | "payant" | "illisible";
export type VentePossible = "oui" | "non" | "inconnue";

export interface LigneDOffre {
  statut: StatutDeLigne;
  mode: string | null;
  prix_minor: number;
  devise: string | null;
  prix_affiche: string | null;
  numerique_compris: boolean;
  tirages_compris: number;
  moment: string;
  moment_effectif: string;
  inclusions: readonly string[];
}

export interface Annonce {
  phrase: string;
  lignes: readonly string[];
  libre: boolean;
}

export interface Offre {
  vente: boolean;
  devise: string | null;
  offres: Readonly<Record<string, LigneDOffre>>;
  /** Present only under the "souvenirs" policy. */
  annonces: Readonly<Record<string, Annonce>> | null;
}

export type BadgeDeMode =
  | { type: "aucune" }
  | { type: "annonce"; phrase: string; lignes: readonly string[]; libre: boolean }
  | { type: "gratuit" }
  | { type: "indisponible" }
  | { type: "attente" }
  | { type: "prix"; prix: string };

const MOMENT_PAR_DEFAUT = "avant_capture";

function estUnObjet(valeur: unknown): valeur is Record<string, unknown> {
  return typeof valeur === "object" && valeur !== null && !Array.isArray(valeur);
}

function texteNonBlanc(valeur: unknown): string | null {
  return typeof valeur === "string" && valeur.trim() !== "" ? valeur : null;
}

function entierPositif(valeur: unknown): number {
  return typeof valeur === "number" && Number.isInteger(valeur) && valeur >= 0 ? valeur : 0;
}

function statut(valeur: unknown): StatutDeLigne {
  return valeur === "gratuit" || valeur === "payant" ? valeur : "illisible";
}

export function ligneIllisible(mode: string | null): LigneDOffre {
  return {
    statut: "illisible",
    mode,
    prix_minor: 0,
    devise: null,
    prix_affiche: null,
    numerique_compris: false,
    tirages_compris: 0,
    moment: MOMENT_PAR_DEFAUT,
    moment_effectif: MOMENT_PAR_DEFAUT,
    inclusions: [],
  };
}

function lireLaLigne(cle: string, source: Record<string, unknown>): LigneDOffre {
  return {
    statut: statut(source.statut),
    mode: texteNonBlanc(source.mode) ?? cle,
    prix_minor: entierPositif(source.prix_minor),
    devise: texteNonBlanc(source.devise),
    prix_affiche: texteNonBlanc(source.prix_affiche),
    numerique_compris: source.numerique_compris === true,
    tirages_compris: entierPositif(source.tirages_compris),
    moment: texteNonBlanc(source.moment) ?? MOMENT_PAR_DEFAUT,
    moment_effectif: texteNonBlanc(source.moment_effectif) ?? MOMENT_PAR_DEFAUT,
    inclusions: Array.isArray(source.inclusions) ? source.inclusions.filter((e): e is string => texteNonBlanc(e) !== null) : [],
  };
}

function lireLAnnonce(source: Record<string, unknown>): Annonce | null {
  const phrase = texteNonBlanc(source.phrase);
  if (phrase === null) return null;
  let lignes: string[] = [phrase];
  if (Array.isArray(source.lignes_courtes)) {
    const attendues = Math.min(source.lignes_courtes.length, 2);
    const courtes = source.lignes_courtes.filter((e): e is string => texteNonBlanc(e) !== null).slice(0, 2);
    // A list with anything unreadable among its first lines falls back to the phrase.
    if (courtes.length >= 1 && courtes.length === attendues) lignes = courtes;
  }
  return { phrase, lignes, libre: source.gratuit === true };
}

function lireLesAnnonces(commerce: Record<string, unknown>): Record<string, Annonce> | null {
  if (commerce.politique !== "souvenirs") return null;
  const annonces: Record<string, Annonce> = {};
  const souvenirs = commerce.souvenirs;
  if (!estUnObjet(souvenirs) || souvenirs.lisible !== true || !estUnObjet(souvenirs.modes)) return annonces;
  for (const [mode, valeur] of Object.entries(souvenirs.modes)) {
    if (!estUnObjet(valeur) || !estUnObjet(valeur.annonce)) continue;
    const annonce = lireLAnnonce(valeur.annonce);
    if (annonce) annonces[mode] = annonce;
  }
  return annonces;
}

/** The offer of a screen's options, or null when the event sells nothing readable. */
export function lireLOffre(options: unknown): Offre | null {
  if (!estUnObjet(options) || !estUnObjet(options.commerce)) return null;
  const commerce = options.commerce;
  const offres: Record<string, LigneDOffre> = {};
  if (estUnObjet(commerce.offres))
    for (const [cle, valeur] of Object.entries(commerce.offres)) if (estUnObjet(valeur)) offres[cle] = lireLaLigne(cle, valeur);
  return {
    vente: commerce.vente === true,
    devise: texteNonBlanc(commerce.devise),
    offres,
    annonces: lireLesAnnonces(commerce),
  };
}

export function ligneDuMode(offre: Offre | null, mode: string | null | undefined): LigneDOffre {
  const cle = mode ?? null;
  const ligne = offre && cle !== null && Object.hasOwn(offre.offres, cle) ? offre.offres[cle] : undefined;
  return ligne ?? ligneIllisible(cle);
}

/** The badge a capture mode shows; `vente` null while the engine's answer is awaited. */
export function badgeDuMode(offre: Offre | null, mode: string, vente: VentePossible | null): BadgeDeMode {
  if (!offre || !offre.vente) return { type: "aucune" };
  if (offre.annonces) {
    const annonce = Object.hasOwn(offre.annonces, mode) ? offre.annonces[mode] : undefined;
    return annonce ? { type: "annonce", ...annonce } : { type: "aucune" };
  }
  const ligne = ligneDuMode(offre, mode);
  if (ligne.statut === "gratuit") return { type: "gratuit" };
  if (ligne.statut === "illisible") return { type: "indisponible" };
  if (vente === null) return { type: "attente" };
  if (vente !== "oui" || ligne.prix_affiche === null) return { type: "indisponible" };
  return { type: "prix", prix: ligne.prix_affiche };
}

/** The mode is paid once its source photo is taken, not before the capture. */
export function payeApresLaSource(offre: Offre | null, mode: string | null | undefined): boolean {
  if (!offre || !offre.vente) return false;
  const ligne = ligneDuMode(offre, mode);
  return ligne.statut === "payant" && ligne.moment_effectif === "apres_source";
}

function lireLeBooleen(valeur: unknown): VentePossible {
  if (valeur === true) return "oui";
  if (valeur === false) return "non";
  return "inconnue";
}

/** The engine's answer to GET /commerce/etat: is a sale possible now? */
export function lireLaVentePossible(reponse: unknown): VentePossible {
  if (!estUnObjet(reponse)) return "inconnue";
  if (Object.hasOwn(reponse, "evenement")) {
    const evenement = reponse.evenement;
    return estUnObjet(evenement) ? lireLeBooleen(evenement.vente_possible) : "inconnue";
  }
  return lireLeBooleen(reponse.vente_possible);
}
