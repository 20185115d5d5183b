import { describe, expect, it } from "vitest";

import {
  afficherDesMineures,
  afficherLaSaisie,
  boutonDuDon,
  lireLeDon,
  separateurDecimal,
  statutDuMontant,
  taper,
  valeurEnMineures,
  type Touche,
} from "./don";

const montant = (minor: number, full = `${minor / 100} €`, short = `${minor / 100}€`) => ({
  montant_minor: minor,
  montant_affiche: full,
  montant_affiche_court: short,
});

const DON = {
  lisible: true,
  proposable: true,
  fait: false,
  titre: "  Un geste  ",
  beneficiaire: "Les Restos",
  devise: "EUR",
  suggestions: [montant(200), montant(500), montant(1000)],
  minimum: montant(100),
  maximum: montant(50000),
};

function taperTout(touches: Touche[]): string {
  return touches.reduce(taper, "");
}

describe("saisie du montant", () => {
  it.each<[string, Touche[], string]>([
    ["0 puis 5 donne 5", ["0", "5"], "5"],
    ["un cinquième chiffre entier est ignoré", ["1", "2", "3", "4", "5"], "1234"],
    ["une troisième décimale est ignorée", ["1", "separateur", "2", "3", "4"], "1,23"],
    ["le séparateur sur un montant vide donne « 0, »", ["separateur"], "0,"],
    ["un second séparateur est ignoré", ["1", "separateur", "separateur", "5"], "1,5"],
    ["effacer retire le dernier caractère", ["1", "separateur", "effacer", "2"], "12"],
    ["effacer sur un montant vide", ["effacer"], ""],
    ["un zéro après le séparateur reste", ["0", "separateur", "0", "5"], "0,05"],
  ])("%s", (_nom, touches, attendu) => {
    expect(taperTout(touches)).toBe(attendu);
  });

  it.each<[string, number | null]>([
    ["", null],
    ["0,29", 29],
    ["0,2", 20],
    ["0,", 0],
    ["12", 1200],
    ["1,01", 101],
    ["9999,99", 999999],
    ["4,35", 435],
    ["1,1,1", null],
  ])("« %s » vaut %s unités mineures", (saisie, attendu) => {
    expect(valeurEnMineures(saisie)).toBe(attendu);
  });

  it("statut face aux bornes", () => {
    const don = lireLeDon(DON);
    expect(statutDuMontant("", don.minimum, don.maximum)).toBe("vide");
    expect(statutDuMontant("0,50", don.minimum, don.maximum)).toBe("trop_bas");
    expect(statutDuMontant("1", don.minimum, don.maximum)).toBe("ok");
    expect(statutDuMontant("500", don.minimum, don.maximum)).toBe("ok");
    expect(statutDuMontant("500,01", don.minimum, don.maximum)).toBe("trop_haut");
    expect(statutDuMontant("5", null, don.maximum)).toBe("vide");
  });

  it("affichage dans la langue de l'invité, séparateur final visible", () => {
    const espaces = (s: string) => s.replace(/[\u00a0\u202f]/g, " ");
    expect(separateurDecimal("fr")).toBe(",");
    expect(separateurDecimal("en")).toBe(".");
    expect(espaces(afficherLaSaisie("12,5", "EUR", "fr"))).toBe("12,5 €");
    expect(espaces(afficherLaSaisie("12,", "EUR", "fr"))).toBe("12, €");
    expect(afficherLaSaisie("12,", "EUR", "en")).toBe("€12.");
    expect(afficherLaSaisie("0,29", "EUR", "en")).toBe("€0.29");
    expect(afficherLaSaisie("3", "XYZ!", "fr")).toBe("3 XYZ!");
    expect(espaces(afficherDesMineures(29, "EUR", "fr"))).toBe("0,29 €");
    expect(afficherDesMineures(123456, "EUR", "en")).toBe("€1,234.56");
    expect(afficherDesMineures(505, "??", "en")).toBe("5.05 ??");
  });
});

describe("offre de don", () => {
  it("lue du moteur", () => {
    const don = lireLeDon(DON);
    expect(don).toMatchObject({ lisible: true, proposable: true, titre: "Un geste", beneficiaire: "Les Restos" });
    expect(don.suggestions?.map((s) => s.minor)).toEqual([200, 500, 1000]);
  });

  it.each([
    ["deux suggestions", { ...DON, suggestions: DON.suggestions.slice(0, 2) }],
    ["une suggestion invalide", { ...DON, suggestions: [montant(200), montant(0), montant(1000)] }],
    ["montant non entier", { ...DON, suggestions: [montant(200), montant(2.5), montant(1000)] }],
    ["texte court manquant", { ...DON, minimum: { montant_minor: 100, montant_affiche: "1 €" } }],
    ["non proposé par le moteur", { ...DON, proposable: false }],
  ])("non proposable : %s", (_nom, source) => {
    expect(lireLeDon(source).proposable).toBe(false);
  });

  it("illisible sans `lisible`, mais l'option de l'écran se lit sans lui", () => {
    expect(lireLeDon({ ...DON, lisible: false })).toMatchObject({ lisible: false, raison: "illisible" });
    expect(lireLeDon({ ...DON, lisible: undefined, proposable: undefined, fait: true }, true)).toMatchObject({
      proposable: true,
      fait: false,
    });
  });

  it("bouton des résultats", () => {
    expect(boutonDuDon(null)).toBe("attente");
    expect(boutonDuDon(lireLeDon(DON))).toBe("faire_un_don");
    expect(boutonDuDon(lireLeDon({ ...DON, fait: true }))).toBe("aucun");
    expect(boutonDuDon(lireLeDon({ ...DON, proposable: false }))).toBe("aucun");
  });
});
