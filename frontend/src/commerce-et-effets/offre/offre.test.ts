// The offer as the engine may write it, well or badly, and the badge each mode shows.
import { describe, expect, it } from "vitest";

import { badgeDuMode, ligneDuMode, lireLaVentePossible, lireLOffre, payeApresLaSource } from "./offre";

const payant = { statut: "payant", prix_minor: 500, prix_affiche: "5,00 €", moment_effectif: "avant_capture" };
const options = (commerce: unknown) => ({ commerce });

describe("lecture de l'offre", () => {
  it.each([
    ["pas d'options", null],
    ["commerce absent", {}],
    ["commerce en liste", options([{ vente: true }])],
    ["commerce texte", options("oui")],
  ])("%s : aucune offre, aucun badge", (_cas, opts) => {
    const offre = lireLOffre(opts);
    expect(offre).toBeNull();
    expect(badgeDuMode(offre, "photo", "oui")).toEqual({ type: "aucune" });
  });

  it("une ligne lue champ par champ, les valeurs fausses ramenées à leur défaut", () => {
    const offre = lireLOffre(
      options({
        vente: true,
        devise: " ",
        offres: {
          ia: { statut: "payant", mode: "", prix_minor: -3, devise: "EUR", prix_affiche: "3 €", numerique_compris: "true", tirages_compris: 1.5, moment: " ", inclusions: ["tirage", " ", 4] },
          gif: "payant",
          video: [],
        },
      }),
    );
    expect(offre?.devise).toBeNull();
    expect(Object.keys(offre!.offres)).toEqual(["ia"]);
    expect(ligneDuMode(offre, "ia")).toEqual({
      statut: "payant",
      mode: "ia",
      prix_minor: 0,
      devise: "EUR",
      prix_affiche: "3 €",
      numerique_compris: false,
      tirages_compris: 0,
      moment: "avant_capture",
      moment_effectif: "avant_capture",
      inclusions: ["tirage"],
    });
    expect(ligneDuMode(offre, "gif")).toMatchObject({ statut: "illisible", mode: "gif", prix_affiche: null });
    expect(ligneDuMode(offre, null).mode).toBeNull();
    expect(lireLOffre(options({ vente: "true", offres: [] }))).toEqual({ vente: false, devise: null, offres: {}, annonces: null });
  });
});

describe("badge d'un mode", () => {
  const offre = lireLOffre(
    options({
      vente: true,
      offres: {
        photo: { statut: "gratuit" },
        ia: payant,
        gif: { ...payant, statut: "PAYANT" },
        video: { statut: "payant" },
      },
    }),
  );
  it.each([
    ["gratuit", "photo", "oui", { type: "gratuit" }],
    ["payant en capitales : illisible", "gif", "oui", { type: "indisponible" }],
    ["mode non listé", "boomerang", "oui", { type: "indisponible" }],
    ["prix, vente possible", "ia", "oui", { type: "prix", prix: "5,00 €" }],
    ["prix, réponse attendue", "ia", null, { type: "attente" }],
    ["prix, vente impossible", "ia", "non", { type: "indisponible" }],
    ["prix, réponse inconnue", "ia", "inconnue", { type: "indisponible" }],
    ["payant sans texte de prix", "video", "oui", { type: "indisponible" }],
    ["gratuit même en attente", "photo", null, { type: "gratuit" }],
  ] as const)("%s", (_cas, mode, vente, badge) => {
    expect(badgeDuMode(offre, mode, vente)).toEqual(badge);
  });

  it("vente fermée : aucun badge", () => {
    expect(badgeDuMode(lireLOffre(options({ vente: false, offres: { ia: payant } })), "ia", "oui")).toEqual({ type: "aucune" });
  });
});

describe("annonces des souvenirs", () => {
  const souvenirs = (lisible: unknown, modes: unknown) =>
    lireLOffre(options({ vente: true, politique: "souvenirs", souvenirs: { lisible, modes }, offres: { ia: payant } }));

  it("souvenirs illisibles : aucune annonce, donc aucun badge même pour un mode au prix lisible", () => {
    const offre = souvenirs(false, { ia: { annonce: { phrase: "Repartez avec un tirage" } } });
    expect(offre?.annonces).toEqual({});
    expect(badgeDuMode(offre, "ia", "oui")).toEqual({ type: "aucune" });
  });

  it.each([
    ["sans lignes courtes : la phrase", { phrase: "Tirage offert", gratuit: true }, ["Tirage offert"], true],
    ["un texte et un nombre : la phrase seule", { phrase: "P", lignes_courtes: ["Un", 2] }, ["P"], false],
    ["trois textes : les deux premiers", { phrase: "P", lignes_courtes: ["Un", "Deux", "Trois"] }, ["Un", "Deux"], false],
    ["un seul texte", { phrase: "P", lignes_courtes: ["Un"] }, ["Un"], false],
    ["liste vide : la phrase", { phrase: "P", lignes_courtes: [] }, ["P"], false],
    ["pas une liste : la phrase", { phrase: "P", lignes_courtes: "Un", gratuit: "true" }, ["P"], false],
  ])("%s", (_cas, annonce, lignes, libre) => {
    const offre = souvenirs(true, { ia: { annonce } });
    expect(badgeDuMode(offre, "ia", null)).toEqual({ type: "annonce", phrase: annonce.phrase, lignes, libre });
  });

  it("un mode sans annonce ou à phrase vide : aucun badge", () => {
    const offre = souvenirs(true, { ia: { annonce: { phrase: " " } }, gif: "x" });
    expect(badgeDuMode(offre, "ia", "oui")).toEqual({ type: "aucune" });
    expect(badgeDuMode(offre, "photo", "oui")).toEqual({ type: "aucune" });
  });
});

describe("payé après la source", () => {
  it.each([
    [{ vente: true, offres: { ia: { ...payant, moment_effectif: "apres_source" } } }, true],
    [{ vente: true, offres: { ia: { ...payant, moment: "apres_source" } } }, false],
    [{ vente: false, offres: { ia: { ...payant, moment_effectif: "apres_source" } } }, false],
    [{ vente: true, offres: { ia: { statut: "gratuit", moment_effectif: "apres_source" } } }, false],
  ])("%j → %s", (commerce, attendu) => {
    expect(payeApresLaSource(lireLOffre(options(commerce)), "ia")).toBe(attendu);
  });
});

describe("vente possible", () => {
  it.each([
    [null, "inconnue"],
    ["oui", "inconnue"],
    [{ vente_possible: true }, "oui"],
    [{ vente_possible: false }, "non"],
    [{ vente_possible: "true" }, "inconnue"],
    [{ evenement: { vente_possible: false }, vente_possible: true }, "non"],
    [{ evenement: null, vente_possible: true }, "inconnue"],
    [{ evenement: { vente_possible: true } }, "oui"],
  ])("%j → %s", (reponse, attendu) => {
    expect(lireLaVentePossible(reponse)).toBe(attendu);
  });
});
