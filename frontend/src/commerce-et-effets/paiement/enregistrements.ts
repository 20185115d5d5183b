// The engine's commerce records as the page reads them: the sale state, payment attempts,
// the means of payment, what an open attempt shows, and the rules that decide, from a sale
// state or a failed opening, where a payment goes next. Every reader is tolerant: the
// engine decides, the page never assumes a payment succeeded.
import { estUneApiError } from "@pelmorane/port-moteur";

export type Moyen = "qr" | "carte";

export interface MoyenDePaiement {
  type: Moyen;
  utilisable: boolean;
}

export type EtatDUnPaiement = "en_attente" | "en_cours" | "incertain" | "reussi" | "refuse" | "expire" | "annule";

/** A payment attempt as the engine answers it; other keys are kept for the screens. */
export interface Paiement {
  paiement_id: string;
  etat: string;
  motif: string | null;
  moyen: string;
  mode?: string;
  total_minor?: number;
  devise?: string;
  prix_affiche?: string;
  qr_url?: string;
  qr_expire_at?: string;
  carte_expire_at?: string;
  droit_acquis?: boolean;
  joignable?: boolean;
  recu?: string;
  [cle: string]: unknown;
}

export type EtatDeLaVente = Record<string, unknown>;

export type VueDuPaiement = "verification" | "lecteur_muet" | "autorisation" | "en_cours" | "qr" | "carte";

export type Suite = "avancer" | "reprendre" | "indisponible" | "recapitulatif";

export type Reaction =
  | { type: "reverifier" }
  | { type: "avancer"; droitAcquis: boolean }
  | { type: "annulerLAutre"; paiementId: string }
  | { type: "lecteurIndisponible"; reessayable: boolean }
  | { type: "indisponible" };

const TERMINAUX: ReadonlySet<string> = new Set(["reussi", "refuse", "expire", "annule"]);

export const CODE_PAIEMENT_INCONNU = "COMMERCE-PAIEMENT-INCONNU";
export const CODE_PAIEMENT_REQUIS = "COMMERCE-PAIEMENT-REQUIS";

function estUnObjet(valeur: unknown): valeur is Record<string, unknown> {
  return typeof valeur === "object" && valeur !== null && !Array.isArray(valeur);
}

export function estTerminal(paiement: Pick<Paiement, "etat">): boolean {
  return TERMINAUX.has(paiement.etat);
}

/** The attempt of an answer; none when it carries no text `paiement_id`. */
export function lireLePaiement(valeur: unknown): Paiement | null {
  if (!estUnObjet(valeur)) return null;
  const id = valeur.paiement_id;
  if (typeof id !== "string" || id === "") return null;
  return {
    ...valeur,
    paiement_id: id,
    etat: typeof valeur.etat === "string" ? valeur.etat : "",
    motif: typeof valeur.motif === "string" ? valeur.motif : null,
    moyen: typeof valeur.moyen === "string" ? valeur.moyen : "",
  };
}

/** "carte" for a card attempt, else "qr". */
export function moyenDuPaiement(paiement: Pick<Paiement, "moyen">): Moyen {
  return paiement.moyen === "carte" ? "carte" : "qr";
}

/**
 * The first "qr" and the first "carte" entry of a list, in that order. Entries without a
 * text `type` are skipped.
 */
export function lireLesMoyens(liste: unknown): MoyenDePaiement[] {
  if (!Array.isArray(liste)) return [];
  const trouves = new Map<Moyen, MoyenDePaiement>();
  for (const entree of liste) {
    if (!estUnObjet(entree) || typeof entree.type !== "string") continue;
    const type = entree.type;
    if ((type !== "qr" && type !== "carte") || trouves.has(type)) continue;
    const utilisable =
      typeof entree.proposable === "boolean" ? entree.proposable : type === "qr" || entree.etat === "pret";
    trouves.set(type, { type, utilisable });
  }
  return (["qr", "carte"] as const).flatMap((type) => {
    const moyen = trouves.get(type);
    return moyen ? [moyen] : [];
  });
}

/** The session's means, else the event's. */
export function moyensDeLaSeance(etat: EtatDeLaVente | null | undefined): MoyenDePaiement[] {
  if (!etat) return [];
  const propres = lireLesMoyens(etat.moyens);
  if (propres.length > 0) return propres;
  return estUnObjet(etat.evenement) ? lireLesMoyens(etat.evenement.moyens) : [];
}

export function unMoyenEstUtilisable(moyens: readonly MoyenDePaiement[]): boolean {
  return moyens.some((moyen) => moyen.utilisable);
}

export function carteUtilisable(moyens: readonly MoyenDePaiement[]): boolean {
  return moyens.some((moyen) => moyen.type === "carte" && moyen.utilisable);
}

/** Which picture an open attempt shows. */
export function vueDuPaiement(paiement: Paiement, annulationDemandee: boolean): VueDuPaiement {
  if (paiement.joignable === false || annulationDemandee) return "verification";
  switch (paiement.etat) {
    case "incertain":
      return paiement.motif === "lecteur_hors_ligne" ? "lecteur_muet" : "verification";
    case "en_cours":
      return paiement.moyen === "carte" ? "autorisation" : "en_cours";
    case "en_attente":
      if (paiement.moyen === "carte") return "carte";
      if (typeof paiement.qr_url === "string" && paiement.qr_url !== "") return "qr";
      return "verification";
    default:
      return "verification";
  }
}

function paiementEnCoursNonTermine(etat: EtatDeLaVente): boolean {
  const enCours = lireLePaiement(etat.paiement_en_cours);
  return enCours !== null && !estTerminal(enCours);
}

function statutDeLOffre(etat: EtatDeLaVente): string | undefined {
  return estUnObjet(etat.offre) && typeof etat.offre.statut === "string" ? etat.offre.statut : undefined;
}

/** Where the session payment goes from a sale state. */
export function suiteDeLaSeance(etat: EtatDeLaVente): Suite {
  if (etat.droit_acquis === true || statutDeLOffre(etat) === "gratuit") return "avancer";
  if (paiementEnCoursNonTermine(etat)) return "reprendre";
  const statut = statutDeLOffre(etat);
  if (statut === "illisible" || etat.vente_possible !== true || !unMoyenEstUtilisable(moyensDeLaSeance(etat)))
    return "indisponible";
  return "recapitulatif";
}

/** Where a donation or a souvenir order goes from a sale state, over the given means. */
export function suiteDUneCommande(etat: EtatDeLaVente, moyens: readonly MoyenDePaiement[]): Suite {
  if (paiementEnCoursNonTermine(etat)) return "reprendre";
  return unMoyenEstUtilisable(moyens) ? "recapitulatif" : "indisponible";
}

/** The reaction to a failed opening, by the engine's code. */
export function reactionParDefaut(erreur: unknown): Reaction {
  if (!estUneApiError(erreur)) return { type: "indisponible" };
  if (erreur.status === 0) return { type: "reverifier" };
  switch (erreur.code) {
    case "COMMERCE-DEJA-PAYE":
      return { type: "avancer", droitAcquis: true };
    case "COMMERCE-MODE-GRATUIT":
      return { type: "avancer", droitAcquis: false };
    case "COMMERCE-TENTATIVE-EN-COURS": {
      const autre = erreur.details?.paiement_id;
      return typeof autre === "string" && autre !== "" ? { type: "annulerLAutre", paiementId: autre } : { type: "reverifier" };
    }
    case "COMMERCE-VERIFICATION":
      return { type: "reverifier" };
    case "COMMERCE-LECTEUR-INDISPONIBLE":
      return { type: "lecteurIndisponible", reessayable: true };
    case "COMMERCE-MOYEN-INDISPONIBLE":
      return { type: "lecteurIndisponible", reessayable: false };
    default:
      return { type: "indisponible" };
  }
}

/** A reaction that moves on with the right acquired for one code, else the default table. */
export function reactionAvecDejaFait(code: string): (erreur: unknown) => Reaction {
  return (erreur) =>
    estUneApiError(erreur) && erreur.code === code ? { type: "avancer", droitAcquis: true } : reactionParDefaut(erreur);
}

/** Whether a failed read or cancellation means the engine does not know the attempt. */
export function tentativeInconnue(erreur: unknown): boolean {
  return estUneApiError(erreur) && erreur.code === CODE_PAIEMENT_INCONNU;
}
