import { describe, expect, it } from "vitest";

import { PIN_D_USINE, pinDUsine } from "./pin";
import {
  boutonVisible,
  codeDeSortieValide,
  dansLeCoin,
  delaiDeVerrouillage,
  erreurDuNouveauPin,
  ilResteDesPhotos,
  leCodeConfigureAussi,
  photosEnAttente,
  reglagesEffectifs,
  secondesRestantes,
  tropDeplace,
} from "./reglesDuVerrou";

describe("réglages de sortie", () => {
  const parcours = { cadenas: "partout", quitter_avec_le_code: true };
  const demarrage = { cadenas: "jamais", quitter_avec_le_code: false, configurer_apres_le_code: true };
  it.each<[string, unknown, unknown, object]>([
    ["/booth/idle", parcours, demarrage, { cadenas: "partout", quitter_avec_le_code: true, configurer_apres_le_code: false }],
    ["/startup/event-code", parcours, demarrage, { cadenas: "jamais", quitter_avec_le_code: false, configurer_apres_le_code: true }],
    ["/booth/capture", null, demarrage, { cadenas: "jamais", quitter_avec_le_code: false, configurer_apres_le_code: true }],
    ["/booth/capture", undefined, undefined, { cadenas: "accueil", quitter_avec_le_code: false, configurer_apres_le_code: true }],
    ["/startup/configuration", null, { cadenas: "n'importe" }, { cadenas: "accueil", quitter_avec_le_code: false, configurer_apres_le_code: false }],
  ])("%s, parcours %j, démarrage %j", (chemin, p, d, attendu) => {
    expect(reglagesEffectifs(chemin, p, d)).toEqual(attendu);
  });

  it.each<[string, unknown, unknown, boolean]>([
    ["/booth/idle", { configurer_apres_le_code: true }, { configurer_apres_le_code: false }, true],
    ["/booth/idle", {}, undefined, false],
    ["/startup/x", { configurer_apres_le_code: false }, undefined, false],
    ["/startup/x", {}, undefined, true],
    ["/startup/x", undefined, { configurer_apres_le_code: false }, false],
    ["/startup/x", { configurer_apres_le_code: true }, { quitter_avec_le_code: true }, false],
  ])("le code configure aussi : %s, parcours %j, démarrage %j → %s", (chemin, p, d, attendu) => {
    expect(leCodeConfigureAussi(chemin, p, d)).toBe(attendu);
  });

  it.each<["jamais" | "partout" | "accueil", string, boolean]>([
    ["jamais", "/booth/idle", false],
    ["jamais", "/startup/event-code", false],
    ["partout", "/booth/capture", true],
    ["partout", "/startup/configuration", true],
    ["partout", "/", false],
    ["accueil", "/booth/idle", true],
    ["accueil", "/booth/capture", false],
    ["accueil", "/startup/hardware-check", true],
    ["accueil", "/booth", false],
  ])("bouton du cadenas %s sur %s : %s", (cadenas, chemin, attendu) => {
    expect(boutonVisible(cadenas, chemin)).toBe(attendu);
  });
});

describe("gestes du coin", () => {
  it.each([
    [1832, 0, 1920, true],
    [1831, 0, 1920, false],
    [1919, 88, 1920, true],
    [1919, 89, 1920, false],
  ])("(%d, %d) dans une fenêtre de %d : %s", (x, y, largeur, attendu) => {
    expect(dansLeCoin(x, y, largeur)).toBe(attendu);
  });

  it("un déplacement de plus de 16 px annule l'appui", () => {
    expect(tropDeplace({ x: 0, y: 0 }, 16, 0)).toBe(false);
    expect(tropDeplace({ x: 0, y: 0 }, 12, 12)).toBe(true);
  });
});

describe("PIN", () => {
  it.each<[unknown, number]>([
    [{ retry_after_s: 0.2 }, 1],
    [{ retry_after_s: 600 }, 60],
    [{ retry_after_s: 12.1 }, 13],
    [{ retry_after_s: 0 }, 1],
    [{ retry_after_s: -3 }, 60],
    [{ retry_after_s: "30" }, 60],
    [{ retry_after_s: Number.POSITIVE_INFINITY }, 60],
    [{}, 60],
    [undefined, 60],
  ])("verrou de %j : %d s", (details, attendu) => {
    expect(delaiDeVerrouillage(details)).toBe(attendu);
  });

  it("secondes affichées : arrondies au-dessus, jamais moins de 1", () => {
    expect(secondesRestantes(10_000, 0)).toBe(10);
    expect(secondesRestantes(10_000, 9_001)).toBe(1);
    expect(secondesRestantes(10_000, 10_500)).toBe(1);
  });

  it("le PIN d'usine est le réglage de construction, quatre chiffres", () => {
    expect(PIN_D_USINE).toMatch(/^\d{4}$/);
  });

  it.each([
    ["12a4", "12a4", "pinSetup.errors.invalidFormat"],
    [PIN_D_USINE, PIN_D_USINE, "pinSetup.errors.stillDefault"],
    ["1234", "1243", "pinSetup.errors.mismatch"],
    ["1234", "1234", null],
  ])("nouveau PIN %s / %s → %s", (nouveau, confirmation, attendu) => {
    expect(erreurDuNouveauPin(nouveau, confirmation, PIN_D_USINE)).toBe(attendu);
  });
});

describe("code de sortie et photos en attente", () => {
  it.each([
    ["abc123", "ABC123", true],
    ["ABC124", "ABC123", false],
    ["123456", "", false],
  ])("%s contre %j : %s", (saisi, courant, attendu) => {
    expect(codeDeSortieValide(saisi, courant)).toBe(attendu);
  });

  it.each<[unknown, number | null]>([
    [{ upload_sessions_pending: 2, uploads_pending: 0 }, 2],
    [{ upload_sessions_pending: null, uploads_pending: 5 }, null],
    [{ uploads_pending: 5 }, 5],
    [{ upload_sessions_pending: 1.5 }, null],
    [{ upload_sessions_pending: -1 }, null],
    [{ upload_sessions_pending: "2" }, null],
    ["<html>", null],
    [null, null],
  ])("%j → %j", (statut, attendu) => {
    expect(photosEnAttente(statut)).toBe(attendu);
    expect(ilResteDesPhotos(photosEnAttente(statut))).toBe((attendu ?? 0) > 0);
  });
});

describe("pinDUsine", () => {
  it.each<[string | undefined, string]>([
    [undefined, "5068"],
    ["", "5068"],
    ["12345", "5068"],
    ["12a4", "5068"],
    [" 1234", "5068"],
    ["4321", "4321"],
  ])("réglage %j → %s", (reglage, attendu) => {
    expect(pinDUsine(reglage)).toBe(attendu);
  });
});
