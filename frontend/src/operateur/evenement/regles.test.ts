// The event pages' own rules: the code's form (typed and pasted), the list's filters and
// periods, and what a card shows.
import { describe, expect, it } from "vitest";

import { codeColle } from "../regles";
import { lireLaListe } from "./choix";
import { badgeDuStatut, codeValide, couleurDuDisque, evenementsVisibles, initiales, periodeDe, statutDeLaListe, type Evenement } from "./regles";

describe("forme du code", () => {
  it.each([
    ["123456", true],
    ["ABC123", true],
    ["AB1234", false],
    ["abc123", false],
    ["12345", false],
    ["1234567", false],
    ["ABCDEF", false],
    ["A1B2C3", false],
    ["123ABC", false],
    ["ÀBC123", false],
  ])("%j → %s", (code, valide) => {
    expect(codeValide(code)).toBe(valide);
  });

  it.each([
    [" abc 123 ", "ABC123"],
    ["ab c12 3x", "ABC123"],
    ["123-456", "123"],
    ["\t12\n34 56 78", "123456"],
    ["é123456", ""],
  ])("collage %j → %j", (colle, code) => {
    expect(codeColle(colle, false)).toBe(code);
  });
});

describe("période d'un événement", () => {
  const maintenant = new Date(2026, 5, 15, 14, 0, 0);
  const hier = new Date(2026, 5, 14, 14, 0, 0);
  it.each<[string, Partial<Evenement>, string]>([
    ["sans dates", {}, "no_date"],
    ["fin seule", { end_date: "2026-01-01T00:00:00" }, "no_date"],
    ["à venir", { start_date: "2026-07-01T00:00:00", end_date: "2026-07-02T00:00:00" }, "upcoming"],
    ["passé", { start_date: "2026-01-01T00:00:00", end_date: "2026-01-02T00:00:00" }, "past"],
    ["en cours", { start_date: "2026-06-01T00:00:00", end_date: "2026-06-30T00:00:00" }, "ongoing"],
    ["début seul hier à la même heure : encore en cours", { start_date: hier.toISOString() }, "ongoing"],
    ["début seul avant-hier", { start_date: new Date(2026, 5, 13, 14, 0, 0).toISOString() }, "past"],
    ["date illisible", { start_date: "bientôt" }, "no_date"],
  ])("%s", (_, dates, periode) => {
    expect(periodeDe(dates, maintenant)).toBe(periode);
  });

  it("un début seul dure un jour de calendrier : passé une minute après", () => {
    const apres = new Date(2026, 5, 15, 14, 1, 0);
    expect(periodeDe({ start_date: hier.toISOString() }, apres)).toBe("past");
  });
});

describe("événements visibles", () => {
  const maintenant = new Date(2026, 5, 15, 12);
  const e = (id: string, status: string | null, start_date?: string): Evenement => ({ id, name: id, status, start_date });
  const liste = [
    e("actif-archive", "archived", "2020-01-01"),
    e("pret", "ready"),
    e("brouillon", "brouillon"),
    e("archive", "archived"),
    e("sans-statut", null, "2020-01-01"),
    e("futur", "active", "2027-01-01"),
  ];
  const ids = (filtres: { statuts: string[]; periodes: string[] }, actif: string | null) =>
    evenementsVisibles(liste, filtres, actif, maintenant).map((x) => x.id);

  it("l'événement actif passe toujours ; brouillon compte comme prêt ; sans statut, seule la période décide", () => {
    expect(ids({ statuts: ["active", "ready"], periodes: ["no_date", "upcoming"] }, "actif-archive")).toEqual([
      "actif-archive",
      "pret",
      "brouillon",
      "futur",
    ]);
    expect(ids({ statuts: ["archived"], periodes: ["past"] }, null)).toEqual(["actif-archive", "sans-statut"]);
  });

  it.each([
    ["brouillon", "ready"],
    ["draft", "ready"],
    ["in_progress", "ready"],
    ["active", "active"],
    ["", null],
  ])("statut %j → %j", (statut, lu) => {
    expect(statutDeLaListe(statut)).toBe(lu);
  });
});

describe("carte", () => {
  it.each([
    ["Julie & Marc", "JM"],
    ["Mariage de Julie", "MJ"],
    ["Salon+Auto", "SA"],
    ["anniversaire", "AN"],
    ["  ", "??"],
    ["&", "??"],
    ["gala de l'école", "GL"],
    ["É", "É"],
  ])("initiales de %j → %j", (nom, attendu) => {
    expect(initiales(nom)).toBe(attendu);
  });

  it("la couleur du disque suit l'identifiant, toujours la même", () => {
    expect(couleurDuDisque("")).toBe("hsl(0, 55%, 45%)");
    // "a" = 97; "ab" = 98 + (97 << 5) - 97 = 3105 → 225.
    expect(couleurDuDisque("ab")).toBe("hsl(225, 55%, 45%)");
    // A long id overflows 32 bits: the hue stays within 0..359.
    const teinte = Number(/hsl\((\d+),/.exec(couleurDuDisque("evenement-avec-un-tres-long-identifiant-0123456789"))?.[1]);
    expect(teinte).toBeGreaterThanOrEqual(0);
    expect(teinte).toBeLessThan(360);
  });

  it.each([
    ["active", "eventGrid.status.active", "event-grid-card__status--active"],
    ["ready", "eventGrid.status.ready", "event-grid-card__status--ready"],
    ["archived", "eventGrid.status.archived", "event-grid-card__status--archived"],
    ["completed", "eventGrid.status.completed", "event-grid-card__status--archived"],
    ["toString", null, null],
    ["en_pause", null, null],
  ])("badge de %j", (statut, libelle, classe) => {
    expect(badgeDuStatut(statut)).toEqual({ libelle, texte: statut, classe });
  });

  it.each<[unknown, string[]]>([
    [[{ id: "a" }, { id: 2 }], ["a", "2"]],
    [{ items: [{ id: "a" }] }, ["a"]],
    [{ events: [{ id: "b" }, null, "x", { name: "sans id" }] }, ["b"]],
    ["<html>", []],
    [null, []],
  ])("liste du moteur %j", (reponse, attendus) => {
    expect(lireLaListe(reponse).map((e) => e.id)).toEqual(attendus);
  });
});
