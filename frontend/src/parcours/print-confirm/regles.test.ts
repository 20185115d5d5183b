// The copies a guest may ask for on the print confirmation, and the print error texts.
import { describe, expect, it } from "vitest";
import { ApiError } from "@pelmorane/port-moteur";

import { COMPTEUR_VIDE } from "../cadre/compteurDImpressions";
import { messageDErreurDImpression, nouvelIdDeDemande } from "../kit/erreursDImpression";
import { dureeDeLImpression } from "../printing/EcranDImpression";
import { textesIntegres } from "../../moteur/configuration/ecrans";
import { copiesDansLePlafond, limitesDeCopies, textesDeLaConfirmation } from "./regles";

describe("limites de copies", () => {
  const quota = (remaining: number) => ({ ...COMPTEUR_VIDE, source: "quota" as const, remaining, capacity: 50 });
  it.each([
    ["3 au plus, 2 déjà imprimées : plafond 1", [3, 2, null, null], { restantesDeLaSeance: 1, plafond: 1, impossible: false }],
    ["3 au plus, aucune : plafond 3", [3, 0, null, null], { restantesDeLaSeance: 3, plafond: 3, impossible: false }],
    ["toutes imprimées : impossible, plafond 1", [3, 3, null, null], { restantesDeLaSeance: 0, plafond: 1, impossible: true }],
    ["souvenirs : 2 tirages restants", [5, 0, { aJour: true, restants: 2 }, null], { restantesDeLaSeance: 5, plafond: 2, impossible: false }],
    ["souvenirs pas à jour : impossible", [5, 0, { aJour: false, restants: 2 }, null], { restantesDeLaSeance: 5, plafond: 2, impossible: true }],
    ["souvenirs inconnus : crédit 0", [5, 0, { aJour: true, restants: null }, null], { restantesDeLaSeance: 5, plafond: 1, impossible: true }],
    ["quota du compteur épuisé", [5, 0, null, quota(0)], { restantesDeLaSeance: 5, plafond: 1, impossible: true }],
    ["compteur à 2 restants", [5, 0, null, quota(2)], { restantesDeLaSeance: 5, plafond: 2, impossible: false }],
  ] as const)("%s", (_cas, [max, deja, souvenirs, compteur], attendu) => {
    expect(limitesDeCopies(max, deja, souvenirs, compteur)).toEqual(attendu);
  });

  it("le nombre choisi descend au plafond quand il change", () => {
    expect([copiesDansLePlafond(3, 2), copiesDansLePlafond(1, 3), copiesDansLePlafond(0, 3)]).toEqual([2, 1, 1]);
  });
});

describe("erreurs d'impression", () => {
  const traduire = (cle: string) => `«${cle}»`;
  it.each([
    [new ApiError({ status: 200, message: "Print failed", code: "DELIVERY-PRINT-FAILED" }), "«errors.print.unavailable»", "DELIVERY-PRINT-FAILED"],
    [new ApiError({ status: 409, message: "x", code: "DELIVERY-MAX-COPIES" }), "«errors.print.limitReached»", "DELIVERY-MAX-COPIES"],
    [new Error("refus [MASK_INCOMPATIBLE_WITH_LOADED_PAPER]"), "«errors.print.unavailable»", undefined],
    [new Error("refus [DELIVERY-QUOTA-REACHED]"), "«errors.print.quotaReached»", "DELIVERY-QUOTA-REACHED"],
    [new ApiError({ status: 500, message: "x", code: "MASK_INCOMPATIBLE_WITH_LOADED_PAPER" }), "«errors.print.paperIncompatible»", "MASK_INCOMPATIBLE_WITH_LOADED_PAPER"],
  ])("%s", (erreur, message, code) => {
    expect(messageDErreurDImpression(erreur, traduire)).toEqual({ message, code });
  });

  it("un identifiant de demande sans générateur du navigateur", () => {
    const original = crypto.randomUUID.bind(crypto);
    Object.defineProperty(crypto, "randomUUID", { value: undefined, configurable: true });
    try {
      expect(nouvelIdDeDemande(() => 0.5, () => 1700)).toBe("imp-1700-iiiiiiii");
    } finally {
      Object.defineProperty(crypto, "randomUUID", { value: original, configurable: true });
    }
    expect(nouvelIdDeDemande()).toMatch(/^[0-9a-f-]{36}$/);
  });
});

describe("durée de l'écran d'impression", () => {
  it.each([
    [undefined, false, 4],
    [4, true, 8],
    [12, true, 12],
    [0, false, 0],
    ["6", false, Number.NaN],
  ])("option %j, imprimante en attente %s → %f s", (option, attente, attendu) => {
    expect(dureeDeLImpression(option, attente)).toBe(attendu);
  });
});

describe("textes de la confirmation", () => {
  it("sans texte propre, ceux du modèle en français ; la clé propre d'abord", () => {
    expect(textesDeLaConfirmation(textesIntegres("print_confirmation", "fr"), "fr")).toEqual({
      titre: "Impression",
      sousTitre: "Souhaitez-vous imprimer votre photo ?",
      copies: "{count}",
      imprimer: "Imprimer",
      annuler: "Non merci",
    });
    expect(textesDeLaConfirmation({ popup_title: "Tirage", title: "Impression", button_print: "Go" }, "en")).toMatchObject({ titre: "Tirage", imprimer: "Go", annuler: "Cancel" });
  });
});
