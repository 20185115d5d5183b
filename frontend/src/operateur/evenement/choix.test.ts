// The search by code in its order: the engine, then the cloud when the engine does not know
// the code and the booth is online; and whether the code also opens the configuration.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { refus } from "../essaiDesPages";
import { chercherLEvenement, configurerApresLeCode, type MoteurDuCode } from "./choix";

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  vi.restoreAllMocks();
});

const evenement = { id: "ev-1", name: "Gala", event_code: "123456" };
const importe = { event_id: "ev-9", event_name: "Nuage", event_code: "ABC123" };

function moteur(parCode: () => unknown, importer: () => unknown = () => importe): MoteurDuCode & { journal: string[] } {
  const journal: string[] = [];
  const repondre = (nom: string, f: () => unknown) => async () => {
    journal.push(nom);
    const r = f();
    if (r instanceof Error) throw r;
    return r;
  };
  return {
    journal,
    parCode: vi.fn(repondre("code", parCode)),
    importer: vi.fn(repondre("import", importer)),
    activer: vi.fn(repondre("activer", () => ({ ok: true }))),
  };
}

describe("recherche par code", () => {
  it.each<[string, () => unknown, boolean, unknown, string[]]>([
    ["trouvé sous event", () => ({ found: true, event: evenement }), true, { id: "ev-1", name: "Gala", code: "123456" }, ["code"]],
    ["la réponse est l'événement", () => evenement, true, { id: "ev-1", name: "Gala", code: "123456" }, ["code"]],
    ["404 en ligne : le cloud, puis l'activation", () => refus(404), true, { id: "ev-9", name: "Nuage", code: "ABC123" }, ["code", "import", "activer"]],
    ["EVT-CODE-001 sous un autre statut : le cloud", () => refus(400, "EVT-CODE-001"), true, { id: "ev-9", name: "Nuage", code: "ABC123" }, ["code", "import", "activer"]],
    ["found false : le cloud", () => ({ found: false, event: evenement }), true, { id: "ev-9", name: "Nuage", code: "ABC123" }, ["code", "import", "activer"]],
    ["réponse sans id (HTML d'un proxy) : le cloud", () => "<html>", true, { id: "ev-9", name: "Nuage", code: "ABC123" }, ["code", "import", "activer"]],
    ["404 hors ligne : pas de cloud", () => refus(404), false, "eventCode.errors.offlineNotFound", ["code"]],
    ["422 : code invalide", () => refus(422), true, "eventCode.errors.invalid", ["code"]],
    ["EVT-CODE-002 : code invalide", () => refus(400, "EVT-CODE-002"), true, "eventCode.errors.invalid", ["code"]],
    ["500 avec message : le message", () => refus(500, undefined, "disque plein"), true, "disque plein", ["code"]],
    ["500 sans message : introuvable", () => refus(500), true, "eventCode.errors.notFound", ["code"]],
  ])("%s", async (_, parCode, enLigne, attendu, journal) => {
    const m = moteur(parCode);
    const auNuage = vi.fn();
    const resultat = await chercherLEvenement("ABC123", { moteur: m, enLigne, auNuage });
    if (typeof attendu === "string")
      expect(resultat.genre === "erreur" ? resultat.cle : resultat.genre === "message" ? resultat.message : resultat).toBe(attendu);
    else expect(resultat).toEqual({ genre: "trouve", evenement: attendu });
    expect(m.journal).toEqual(journal);
    expect(auNuage).toHaveBeenCalledTimes(journal.includes("import") ? 1 : 0);
  });

  it.each<[string, () => unknown]>([
    ["import refusé", () => refus(404, "SYNC-EVENEMENT-INTROUVABLE")],
    ["import sans event_id", () => ({ event_name: "x" })],
    ["import illisible", () => "garbage"],
  ])("%s : aucun événement nulle part", async (_, importer) => {
    const m = moteur(() => refus(404), importer);
    const resultat = await chercherLEvenement("123456", { moteur: m, enLigne: true });
    expect(resultat).toEqual({ genre: "erreur", cle: "eventCode.errors.notFoundAnywhere" });
    expect(m.journal).not.toContain("activer");
  });

  it("l'activation de l'importé refusée : aucun événement nulle part", async () => {
    const m = moteur(() => refus(404));
    m.activer = vi.fn(() => Promise.reject(refus(500)));
    expect(await chercherLEvenement("123456", { moteur: m, enLigne: true })).toEqual({ genre: "erreur", cle: "eventCode.errors.notFoundAnywhere" });
  });

  it("l'import sans code garde le code tapé", async () => {
    const m = moteur(() => refus(404), () => ({ event_id: "ev-3", event_name: "Sans code" }));
    expect(await chercherLEvenement("654321", { moteur: m, enLigne: true })).toEqual({
      genre: "trouve",
      evenement: { id: "ev-3", name: "Sans code", code: "654321" },
    });
  });

  it.each(["AB1234", "abc123", "12 456"])("%j : invalide sans aucune requête", async (code) => {
    const m = moteur(() => evenement);
    expect(await chercherLEvenement(code, { moteur: m, enLigne: true })).toEqual({ genre: "erreur", cle: "eventCode.errors.invalid" });
    expect(m.journal).toEqual([]);
  });
});

describe("configurer après le code", () => {
  const sortie = (valeur: unknown) => () => Promise.resolve({ effectif: { configurer_apres_le_code: { valeur } } });
  it.each<[string, unknown, () => Promise<unknown>, boolean, boolean]>([
    ["réglages absents, événement d'accord", undefined, sortie(true), true, true],
    ["réglages absents, l'événement dit non", undefined, sortie(false), false, true],
    ["réglages : non ; l'événement n'est pas lu", { configurer_apres_le_code: false }, sortie(true), false, false],
    ["réglages donnés sans le drapeau : non", { cadenas: "partout" }, sortie(true), false, false],
    ["réglages : oui ; événement illisible", { configurer_apres_le_code: true }, () => Promise.reject(refus(500)), true, true],
    ["réglages : oui ; valeur qui n'est pas un booléen", { configurer_apres_le_code: true }, sortie("non"), true, true],
    ["réglages : oui ; forme plate d'un vieux moteur", { configurer_apres_le_code: true }, () => Promise.resolve({ configurer_apres_le_code: false }), true, true],
  ])("%s", async (_, reglages, lire, attendu, lu) => {
    const lecture = vi.fn(lire);
    expect(await configurerApresLeCode("ev-1", reglages, lecture)).toBe(attendu);
    expect(lecture).toHaveBeenCalledTimes(lu ? 1 : 0);
  });
});
