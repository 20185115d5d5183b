import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { PontFactice } from "@pelmorane/vantor-api/pontFactice";
import {
  ecouterLaMaintenance,
  garderLaBorneEveillee,
  lireLaPositionMaintenant,
  prendreUnJetonDeParcours,
  reconcilierLeJetonDeParcours,
} from "./commandes";
import { cleDeLaRaison, CODES_DE_RAISON, type CleDeRaison } from "./raisons";
import { dansVantor, isVantor } from "./presence";
import { creerLInstance } from "../textes/instance";

afterEach(() => {
  PontFactice.retirer();
  vi.restoreAllMocks();
});

describe("cleDeLaRaison", () => {
  it.each([
    ["port_occupe", null, "port_occupe"],
    ["moteur_sans_envoi_de_fond", "texte", "moteur_sans_envoi_de_fond"],
    ["code_inconnu", "le moteur a planté", "generique"],
    ["code_inconnu", "", "generique"],
    [null, "une raison", "generique"],
    [undefined, "   ", null],
    [null, "", null],
    ["  ", "\t", null],
    [42, null, null],
  ])("code %j, raison %j → %j", (code, raison, attendu) => {
    expect(cleDeLaRaison(code, raison)).toBe(attendu);
  });

  it("chaque raison a son texte dans les deux langues", () => {
    const i18n = creerLInstance("fr");
    for (const cle of [...CODES_DE_RAISON, "generique"] satisfies CleDeRaison[]) {
      for (const langue of ["fr", "en"]) {
        const texte = i18n.getFixedT(langue, "raisonsDuLanceur")(cle);
        expect(texte).not.toBe(cle);
      }
    }
    expect(i18n.getFixedT("fr", "raisonsDuLanceur")("port_occupe")).toBe(
      "une autre application occupe le port du moteur : fermez-la, puis réessayez",
    );
  });
});

describe("présence du programme", () => {
  it("les trois tests sont indépendants", () => {
    expect([dansVantor(), isVantor()]).toEqual([false, false]);
    (window as { __VANTOR__?: unknown }).__VANTOR__ = undefined;
    expect([dansVantor(), isVantor()]).toEqual([true, false]);
    PontFactice.retirer();
    window.isVantor = true;
    expect([dansVantor(), isVantor()]).toEqual([false, true]);
  });
});

describe("jeton de parcours", () => {
  it("hors du programme, accordé sans rien demander", async () => {
    const invoquer = vi.fn();
    expect(await prendreUnJetonDeParcours(invoquer)).toBe(true);
    await reconcilierLeJetonDeParcours(invoquer);
    expect(invoquer).not.toHaveBeenCalled();
  });

  it.each([
    ["accordé", true, true],
    ["refusé (mise à jour en cours)", false, false],
    ["commande en échec", new Error("Command try_acquire_parcours_token not found"), true],
  ])("%s", async (_cas, reponse, attendu) => {
    const pont = new PontFactice().repondre("try_acquire_parcours_token", reponse);
    pont.installer();
    expect(await prendreUnJetonDeParcours()).toBe(attendu);
    expect(pont.appels.map((a) => a.cmd)).toEqual(["try_acquire_parcours_token"]);
  });

  it("une réconciliation qui échoue est ignorée", async () => {
    new PontFactice().installer();
    await expect(reconcilierLeJetonDeParcours()).resolves.toBeUndefined();
  });
});

describe("veille et position", () => {
  it("garder la borne éveillée : rien sans le drapeau, un avertissement sur refus", async () => {
    const avertir = vi.spyOn(console, "warn").mockImplementation(() => {});
    const invoquer = vi.fn().mockRejectedValue("refusé");
    garderLaBorneEveillee(true, invoquer);
    expect(invoquer).not.toHaveBeenCalled();
    window.isVantor = true;
    garderLaBorneEveillee(true, invoquer);
    expect(invoquer).toHaveBeenCalledWith("garder_la_borne_eveillee", { actif: true });
    await vi.waitFor(() =>
      expect(avertir).toHaveBeenCalledWith("[veille] demande au lanceur refusée (non bloquant) :", "refusé"),
    );
    garderLaBorneEveillee(false, () => {
      throw new Error("pont cassé");
    });
    expect(avertir).toHaveBeenCalledWith("[veille] demande au lanceur impossible (non bloquant) :", expect.any(Error));
  });

  it("une lecture de position refusée est notée et avalée", async () => {
    const avertir = vi.spyOn(console, "warn").mockImplementation(() => {});
    await lireLaPositionMaintenant(() => Promise.reject("Command lire_la_position_maintenant not found"));
    expect(avertir).toHaveBeenCalledWith(
      "[position] lecture immédiate impossible (hors du .exe, ou lanceur d'avant la 0.8.57)",
      "Command lire_la_position_maintenant not found",
    );
  });
});

describe("maintenance", () => {
  let pont: PontFactice;
  beforeEach(() => {
    pont = new PontFactice().repondre("plugin:event|listen", 7).repondre("plugin:event|unlisten", null);
  });

  it("hors du programme, n'écoute rien", async () => {
    // The bridge is there, the framework's global API is not: only the latter counts.
    pont.installer();
    delete window.__VANTOR__;
    const arreter = ecouterLaMaintenance(() => {});
    await vi.dynamicImportSettled();
    arreter();
    await vi.dynamicImportSettled();
    expect(pont.appels).toEqual([]);
  });

  it("transmet `active` et cesse d'écouter une fois inscrite", async () => {
    pont.installer();
    const recus: boolean[] = [];
    const arreter = ecouterLaMaintenance((active) => recus.push(active));
    await vi.waitFor(() => expect(pont.appels).toHaveLength(1));
    const rappel = pont.appels[0]!.args.handler as number;
    pont.rappeler(rappel, { event: "update-maintenance", id: 7, payload: { active: true } });
    pont.rappeler(rappel, { event: "update-maintenance", id: 7, payload: { active: false } });
    arreter();
    await vi.waitFor(() => expect(pont.appels.map((a) => a.cmd)).toContain("plugin:event|unlisten"));
    expect(recus).toEqual([true, false]);
  });
});
