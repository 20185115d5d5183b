// The two tables must hold the same keys, with the same placeholders, and every namespace
// its documented size: a key missing in French silently shows English to French operators.
import { describe, expect, it } from "vitest";

import { en } from "./en";
import { fr } from "./fr";
import { creerLInstance } from "./instance";
import { langueSysteme } from "./useSystemTexts";

function aplatir(objet: object, prefixe = ""): Map<string, string> {
  const cles = new Map<string, string>();
  for (const [cle, valeur] of Object.entries(objet)) {
    const complete = prefixe ? `${prefixe}.${cle}` : cle;
    if (typeof valeur === "string") cles.set(complete, valeur);
    else for (const [c, v] of aplatir(valeur as object, complete)) cles.set(c, v);
  }
  return cles;
}

const marques = (texte: string) => [...texte.matchAll(/\{\{(\w+)\}\}|\{(\w+)\}/g)].map((m) => m[0]).sort();

describe("tables des textes", () => {
  const tableFr = aplatir(fr);
  const tableEn = aplatir(en);

  it("chaque clé existe dans les deux langues, avec les mêmes marques à remplir", () => {
    expect([...tableEn.keys()].sort()).toEqual([...tableFr.keys()].sort());
    for (const [cle, texte] of tableFr) {
      expect(texte.trim(), cle).not.toBe("");
      expect(marques(tableEn.get(cle)!), cle).toEqual(marques(texte));
    }
  });

  it.each([
    ["startup", 135],
    ["events", 6],
    ["captureScreen", 46],
    ["emailInput", 13],
    ["boothSystem", 77],
    ["raisonsDuLanceur", 13],
    ["photosEnAttente", 5],
  ])("l'espace %s a ses %i clés", (espace, taille) => {
    expect(aplatir((fr as Record<string, object>)[espace]!).size).toBe(taille);
  });

  it("le nom du produit se lit sans élision cassée", () => {
    expect(fr.startup.backendGate.failedBody).not.toMatch(/d'pelmorane/i);
    expect(fr.startup.backendGate.failedBody).toBe("Le moteur interne de pelmorane n'a pas pu démarrer.");
  });
});

describe("règles des langues", () => {
  it("pluriels, repli anglais et clé nue", () => {
    const i18n = creerLInstance("fr");
    expect(i18n.t("photosEnAttente:message", { count: 1 })).toMatch(/^1 session d’invité n’est/);
    expect(i18n.t("photosEnAttente:message", { count: 2 })).toMatch(/^2 sessions d’invités ne sont/);
    const allemand = creerLInstance("de");
    expect(allemand.t("backendGate.quit")).toBe("Quit");
    // A key that the tables lack shows itself; a misspelt key in the code does not compile.
    // @ts-expect-error: "backendGate.inexistante" is in no table
    expect(allemand.t("backendGate.inexistante")).toBe("backendGate.inexistante");
    expect(i18n.t("captureScreen:counter")).toBe("Photo {current}/{total}");
  });

  it("un invité français sur une borne anglaise lit les textes système en français", () => {
    const i18n = creerLInstance("en");
    const invite = i18n.getFixedT(langueSysteme("fr-FR"), "boothSystem");
    expect(invite("errors.generic")).toBe("Une erreur est survenue. Vous pouvez réessayer.");
    expect(i18n.t("lockScreen.titlePin")).toBe("Admin Access");
    expect(i18n.language).toBe("en");
  });

  it.each([
    [["fr_CA"], "fr"],
    [["es"], "en"],
    [["", " FR "], "fr"],
    [["", null], "en"],
  ])("langue système de %j → %s", (candidates, attendue) => {
    expect(langueSysteme(...candidates)).toBe(attendue);
  });
});
