// The souvenir offer as the engine describes it (extra prints in bundles, the digital
// copy), and what the results screen and the order make of it. The engine decides what is
// free, granted or paid; the page only reads and presents.

export interface Rang {
  rang: number;
  prix_minor: number;
  prix_affiche: string | null;
  offert: boolean;
}

export interface Lot {
  quantite: number;
  total_minor: number;
  total_affiche: string | null;
  offert: boolean;
  rangs: Rang[];
  total_avec_numerique_minor: number | null;
  total_avec_numerique_affiche: string | null;
  numerique_compris: boolean;
}

export interface Numerique {
  vente: string | null;
  acquis: boolean;
  verrouille: boolean;
  proposable: boolean;
  prix: string | null;
}

export interface Annonce {
  phrase: string | null;
  gratuit: boolean;
  imprimer: string | null;
  lots: Lot[];
}

export interface Souvenirs {
  lisible: boolean;
  numerique: Numerique;
  annonce: Annonce | null;
  imprimante_presente: boolean;
  tirages_proposes: boolean;
  tirages_deja_acquis: number;
  tirages_restants: number;
  maximum: number | null;
  raison: string | null;
}

export const SOUVENIRS_ILLISIBLES: Souvenirs = {
  lisible: false,
  numerique: { vente: null, acquis: false, verrouille: true, proposable: false, prix: null },
  annonce: null,
  imprimante_presente: false,
  tirages_proposes: false,
  tirages_deja_acquis: 0,
  tirages_restants: 0,
  maximum: null,
  raison: "offre_illisible",
};

function estUnObjet(valeur: unknown): valeur is Record<string, unknown> {
  return typeof valeur === "object" && valeur !== null && !Array.isArray(valeur);
}

function texte(valeur: unknown): string | null {
  if (typeof valeur !== "string") return null;
  const net = valeur.trim();
  return net === "" ? null : net;
}

function entier(valeur: unknown, minimum: number): number | null {
  return typeof valeur === "number" && Number.isSafeInteger(valeur) && valeur >= minimum ? valeur : null;
}

function lireUnRang(valeur: unknown): Rang | null {
  if (!estUnObjet(valeur)) return null;
  const rang = entier(valeur.rang, 1);
  const prix = entier(valeur.prix_minor, 0);
  if (rang === null || prix === null) return null;
  const offert = valeur.offert === true && prix === 0;
  const affiche = texte(valeur.prix_affiche);
  if (!offert && (prix === 0 || !affiche)) return null;
  return { rang, prix_minor: prix, prix_affiche: affiche, offert };
}

/** A bundle; none when any part is invalid (a paid bundle or print needs a price and its text). */
export function lireUnLot(valeur: unknown): Lot | null {
  if (!estUnObjet(valeur)) return null;
  const quantite = entier(valeur.quantite, 1);
  const total = entier(valeur.total_minor, 0);
  if (quantite === null || total === null || !Array.isArray(valeur.rangs)) return null;
  const offert = valeur.offert === true && total === 0;
  const totalAffiche = texte(valeur.total_affiche);
  if (!offert && (total === 0 || !totalAffiche)) return null;
  const rangs = valeur.rangs.map(lireUnRang);
  if (rangs.length !== quantite || rangs.some((r) => r === null)) return null;
  const avecNumerique = entier(valeur.total_avec_numerique_minor, 1);
  return {
    quantite,
    total_minor: total,
    total_affiche: totalAffiche,
    offert,
    rangs: rangs as Rang[],
    total_avec_numerique_minor: avecNumerique,
    total_avec_numerique_affiche: avecNumerique !== null ? texte(valeur.total_avec_numerique_affiche) : null,
    numerique_compris: valeur.numerique_compris === true,
  };
}

/** Valid bundles, the first of each quantity, sorted by quantity. */
export function lireLesLots(valeur: unknown): Lot[] {
  if (!Array.isArray(valeur)) return [];
  const parQuantite = new Map<number, Lot>();
  for (const brut of valeur) {
    const lot = lireUnLot(brut);
    if (lot && !parQuantite.has(lot.quantite)) parQuantite.set(lot.quantite, lot);
  }
  return [...parQuantite.values()].sort((a, b) => a.quantite - b.quantite);
}

/** The commerce state's `souvenirs`. */
export function lireLesSouvenirs(valeur: unknown): Souvenirs {
  if (!estUnObjet(valeur) || valeur.lisible !== true || !estUnObjet(valeur.numerique)) return SOUVENIRS_ILLISIBLES;
  const n = valeur.numerique;
  const a = estUnObjet(valeur.annonce) ? valeur.annonce : null;
  return {
    lisible: true,
    numerique: {
      vente: texte(n.vente),
      acquis: n.acquis === true,
      verrouille: n.verrouille !== false,
      proposable: n.proposable === true,
      prix: texte(n.prix),
    },
    annonce: a
      ? { phrase: texte(a.phrase), gratuit: a.gratuit === true, imprimer: texte(a.imprimer), lots: lireLesLots(a.tirages_suivants) }
      : null,
    imprimante_presente: valeur.imprimante_presente === true,
    tirages_proposes: valeur.tirages_proposes === true,
    tirages_deja_acquis: entier(valeur.tirages_deja_acquis, 0) ?? 0,
    tirages_restants: entier(valeur.tirages_restants, 0) ?? 0,
    maximum: entier(valeur.maximum, 0),
    raison: texte(valeur.raison),
  };
}

// --- Policy -----------------------------------------------------------------------------

/** Souvenir mode from the results screen's option `commerce`. */
export function politiqueDeSouvenirs(commerce: unknown): { souvenirs: boolean; seanceAvecTirages: boolean } {
  if (!estUnObjet(commerce)) return { souvenirs: false, seanceAvecTirages: false };
  const seanceAvecTirages = commerce.politique === "seance" && commerce.tirages_supplementaires === true;
  return { souvenirs: commerce.politique === "souvenirs" || seanceAvecTirages, seanceAvecTirages };
}

// --- Derived rules ----------------------------------------------------------------------

export function numeriqueLibre(s: Souvenirs): boolean {
  return s.lisible && (s.numerique.acquis || !s.numerique.verrouille);
}

export function lotsProposes(s: Souvenirs, impressionMasquee: boolean): Lot[] {
  if (impressionMasquee || !s.lisible || !s.tirages_proposes || !s.annonce) return [];
  return s.annonce.lots;
}

export type BoutonDImpression =
  | { type: "attente" }
  | { type: "aucun" }
  | { type: "restants"; nombre: number }
  | { type: "imprimer"; libelle: string };
export type EtatDuNumerique = { type: "libre" } | { type: "achetable"; prix: string } | { type: "ferme" };
export type LigneSousLeMedia = { type: "indisponible" } | { type: "aucune" } | { type: "phrase"; phrase: string };
export type SousTitre = "souvenirs_subtitle_ready" | "souvenirs_subtitle" | "resultats";

export interface DecisionDesSouvenirs {
  impression: BoutonDImpression;
  numerique: EtatDuNumerique;
  ligne: LigneSousLeMedia;
  sousTitre: SousTitre;
}

/** What the results screen shows of the offer; `s` none while it has not been read. */
export function decisionDesSouvenirs(s: Souvenirs | null, impressionMasquee: boolean): DecisionDesSouvenirs {
  const lu = s ?? SOUVENIRS_ILLISIBLES;
  let impression: BoutonDImpression;
  if (s === null) impression = { type: "attente" };
  else if (!s.lisible) impression = { type: "aucun" };
  else if (s.imprimante_presente && s.tirages_restants > 0) impression = { type: "restants", nombre: s.tirages_restants };
  else if (s.annonce?.imprimer && lotsProposes(s, impressionMasquee).length > 0)
    impression = { type: "imprimer", libelle: s.annonce.imprimer };
  else impression = { type: "aucun" };

  const numerique: EtatDuNumerique = numeriqueLibre(lu)
    ? { type: "libre" }
    : lu.numerique.proposable && lu.numerique.prix
      ? { type: "achetable", prix: lu.numerique.prix }
      : { type: "ferme" };

  let ligne: LigneSousLeMedia;
  if (!lu.lisible || !lu.annonce) ligne = { type: "indisponible" };
  else if (lu.annonce.gratuit) ligne = { type: "aucune" };
  else if (lu.annonce.phrase) ligne = { type: "phrase", phrase: lu.annonce.phrase };
  else ligne = { type: "indisponible" };

  const numeriqueAchete = lu.numerique.acquis && lu.numerique.vente !== "offert";
  const sousTitre: SousTitre =
    lu.tirages_deja_acquis > 0 || lu.tirages_restants > 0 || numeriqueAchete
      ? "souvenirs_subtitle_ready"
      : lotsProposes(lu, impressionMasquee).length > 0 || numerique.type === "achetable"
        ? "souvenirs_subtitle"
        : "resultats";
  return { impression, numerique, ligne, sousTitre };
}

/** The price a bundle tile shows: null means `souvenirs_free`. */
export function prixDuLot(lot: Lot, avecNumerique: boolean): string | null {
  if (avecNumerique && lot.total_avec_numerique_affiche) return lot.total_avec_numerique_affiche;
  if (lot.offert || !lot.total_affiche) return null;
  return lot.total_affiche;
}

export type AjoutNumerique = { type: "aucun" } | { type: "en_plus"; prix: string } | { type: "compris" };

export function ajoutNumerique(s: Souvenirs, lots: readonly Lot[]): AjoutNumerique {
  if (!s.lisible || numeriqueLibre(s)) return { type: "aucun" };
  if (s.numerique.prix && lots.some((l) => l.total_avec_numerique_affiche !== null))
    return { type: "en_plus", prix: s.numerique.prix };
  if (lots.some((l) => l.numerique_compris)) return { type: "compris" };
  return { type: "aucun" };
}

export interface DemandeDeSouvenirs {
  tirages: number | null;
  numerique: boolean;
}

export type LigneDeCommande =
  | { type: "rang"; rang: number; prix: string | null; offert: boolean }
  | { type: "numerique"; prix: string | null }
  | { type: "tous_les_medias" };

/** The order's lines and total; `total` none when the order cannot be paid. */
export function lignesDeCommande(
  s: Souvenirs,
  demande: DemandeDeSouvenirs,
): { lignes: LigneDeCommande[]; total: string | null } {
  const prixNumerique = s.numerique.prix;
  if (demande.tirages === null) {
    if (!demande.numerique || numeriqueLibre(s) || !s.numerique.proposable || !prixNumerique)
      return { lignes: [], total: null };
    return { lignes: [{ type: "numerique", prix: prixNumerique }, { type: "tous_les_medias" }], total: prixNumerique };
  }
  const lot = s.annonce?.lots.find((l) => l.quantite === demande.tirages);
  if (!lot) return { lignes: [], total: null };
  const lignes: LigneDeCommande[] = lot.rangs.map((r) => ({
    type: "rang",
    rang: r.rang,
    prix: r.offert ? null : r.prix_affiche,
    offert: r.offert,
  }));
  if (demande.numerique) {
    lignes.push({ type: "numerique", prix: prixNumerique });
    return { lignes, total: prixNumerique ? lot.total_avec_numerique_affiche : null };
  }
  if (lot.numerique_compris && !numeriqueLibre(s)) lignes.push({ type: "numerique", prix: null });
  return { lignes, total: lot.offert ? null : lot.total_affiche };
}
