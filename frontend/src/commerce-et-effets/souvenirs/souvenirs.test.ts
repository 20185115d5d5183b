import { describe, expect, it } from "vitest";

import {
  ajoutNumerique,
  decisionDesSouvenirs,
  lignesDeCommande,
  lireLesLots,
  lireLesSouvenirs,
  lireUnLot,
  politiqueDeSouvenirs,
  prixDuLot,
} from "./souvenirs";

const rang = (r: number, prix: number, autres: Record<string, unknown> = {}) => ({
  rang: r,
  prix_minor: prix,
  prix_affiche: prix ? `${prix / 100} €` : undefined,
  ...autres,
});
const lot = (quantite: number, total: number, autres: Record<string, unknown> = {}) => ({
  quantite,
  total_minor: total,
  total_affiche: total ? `${total / 100} €` : undefined,
  rangs: Array.from({ length: quantite }, (_, i) => rang(i + 1, total / quantite)),
  ...autres,
});

const SOUVENIRS = {
  lisible: true,
  numerique: { vente: "prix", acquis: false, verrouille: true, proposable: true, prix: "3 €" },
  annonce: {
    phrase: "Repartez avec vos tirages",
    imprimer: "Imprimer",
    tirages_suivants: [
      lot(2, 800, { total_avec_numerique_minor: 1000, total_avec_numerique_affiche: "10 €" }),
      lot(1, 500),
    ],
  },
  imprimante_presente: true,
  tirages_proposes: true,
  tirages_deja_acquis: 0,
  tirages_restants: 0,
};

describe("lots", () => {
  it.each([
    ["lot payant complet", lot(1, 500), true],
    ["lot gratuit offert", { ...lot(1, 0), offert: true, rangs: [rang(1, 0, { offert: true })] }, true],
    ["offert mais payant : compte comme payant", { ...lot(1, 500), offert: true }, true],
    ["total 0 sans offert : invalide", lot(1, 0), false],
    ["payant sans texte du prix", { ...lot(1, 500), total_affiche: "  " }, false],
    ["rangs en nombre différent de la quantité", { ...lot(2, 800), rangs: [rang(1, 400)] }, false],
    ["rang payant sans prix", { ...lot(1, 500), rangs: [rang(1, 0)] }, false],
    ["quantité 0", lot(0, 500), false],
    ["total négatif", { ...lot(1, 500), total_minor: -1 }, false],
  ])("%s", (_nom, source, valide) => {
    expect(lireUnLot(source) !== null).toBe(valide);
  });

  it("un lot offert mais payant garde son prix ; doublons écartés, tri par quantité", () => {
    expect(lireUnLot({ ...lot(1, 500), offert: true })).toMatchObject({ offert: false, total_minor: 500 });
    const lots = lireLesLots([lot(3, 900), lot(1, 500), lot(3, 100), lot(2, 0)]);
    expect(lots.map((l) => [l.quantite, l.total_minor])).toEqual([
      [1, 500],
      [3, 900],
    ]);
  });
});

describe("décision des résultats", () => {
  it("illisible : aucun bouton, la ligne « indisponible »", () => {
    expect(decisionDesSouvenirs(lireLesSouvenirs({ lisible: false }), false)).toEqual({
      impression: { type: "aucun" },
      numerique: { type: "ferme" },
      ligne: { type: "indisponible" },
      sousTitre: "resultats",
    });
    expect(decisionDesSouvenirs(null, false).impression).toEqual({ type: "attente" });
  });

  it("deux tirages restants avec l'imprimante présente", () => {
    const s = lireLesSouvenirs({ ...SOUVENIRS, tirages_restants: 2 });
    expect(decisionDesSouvenirs(s, false)).toMatchObject({
      impression: { type: "restants", nombre: 2 },
      sousTitre: "souvenirs_subtitle_ready",
    });
  });

  it("offre à acheter, puis impression masquée", () => {
    const s = lireLesSouvenirs(SOUVENIRS);
    expect(decisionDesSouvenirs(s, false)).toEqual({
      impression: { type: "imprimer", libelle: "Imprimer" },
      numerique: { type: "achetable", prix: "3 €" },
      ligne: { type: "phrase", phrase: "Repartez avec vos tirages" },
      sousTitre: "souvenirs_subtitle",
    });
    expect(decisionDesSouvenirs(s, true).impression).toEqual({ type: "aucun" });
  });

  it("numérique offert : libre, pas « prêt » ; acheté : prêt", () => {
    const offert = lireLesSouvenirs({ ...SOUVENIRS, numerique: { vente: "offert", acquis: true }, tirages_proposes: false });
    expect(decisionDesSouvenirs(offert, false)).toMatchObject({ numerique: { type: "libre" }, sousTitre: "resultats" });
    const achete = lireLesSouvenirs({ ...SOUVENIRS, numerique: { vente: "prix", acquis: true } });
    expect(decisionDesSouvenirs(achete, false).sousTitre).toBe("souvenirs_subtitle_ready");
  });

  it("politique", () => {
    expect(politiqueDeSouvenirs({ politique: "souvenirs" })).toEqual({ souvenirs: true, seanceAvecTirages: false });
    expect(politiqueDeSouvenirs({ politique: "seance", tirages_supplementaires: true })).toEqual({
      souvenirs: true,
      seanceAvecTirages: true,
    });
    expect(politiqueDeSouvenirs({ politique: "seance" }).souvenirs).toBe(false);
    expect(politiqueDeSouvenirs([]).souvenirs).toBe(false);
  });
});

describe("commande", () => {
  const s = lireLesSouvenirs(SOUVENIRS);

  it("prix des tuiles et ajout du numérique", () => {
    const [un, deux] = s.annonce?.lots ?? [];
    if (!un || !deux) throw new Error("lots attendus");
    expect(prixDuLot(deux, true)).toBe("10 €");
    expect(prixDuLot(un, true)).toBe("5 €");
    expect(prixDuLot({ ...un, offert: true }, false)).toBeNull();
    expect(ajoutNumerique(s, s.annonce?.lots ?? [])).toEqual({ type: "en_plus", prix: "3 €" });
  });

  it.each([
    ["numérique seul", { tirages: null, numerique: true }, ["numerique", "tous_les_medias"], "3 €"],
    ["deux tirages", { tirages: 2, numerique: false }, ["rang", "rang"], "8 €"],
    ["deux tirages et le numérique", { tirages: 2, numerique: true }, ["rang", "rang", "numerique"], "10 €"],
    ["un tirage et le numérique, sans prix groupé", { tirages: 1, numerique: true }, ["rang", "numerique"], null],
    ["quantité absente", { tirages: 5, numerique: false }, [], null],
  ])("%s", (_nom, demande, types, total) => {
    const commande = lignesDeCommande(s, demande);
    expect(commande.lignes.map((l) => l.type)).toEqual(types);
    expect(commande.total).toBe(total);
  });
});
