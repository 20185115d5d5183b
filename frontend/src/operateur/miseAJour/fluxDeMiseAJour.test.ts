import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DownloadEvent } from "@pelmorane/vantor-api/updater";

import {
  creerLaMiseAJourAuDemarrage,
  creerLeFluxDeMiseAJour,
  enOffre,
  type MiseAJourBrute,
  type RappelsDeLaMiseAJour,
} from "./fluxDeMiseAJour";

type Telechargement = (onEvent: (e: DownloadEvent) => void) => Promise<void>;

function maj(version: string, options: { obligatoire?: boolean; telecharger?: Telechargement; installer?: () => Promise<void> } = {}) {
  const brute = {
    version,
    body: "notes",
    rawJson: { version, is_mandatory: options.obligatoire ?? false },
    download: vi.fn((onEvent?: (e: DownloadEvent) => void) => (options.telecharger ?? (() => Promise.resolve()))(onEvent ?? (() => {}))),
    install: vi.fn(options.installer ?? (() => new Promise<void>(() => {}))),
    close: vi.fn(() => Promise.resolve()),
  };
  return brute as typeof brute & MiseAJourBrute;
}

type Reponses = Record<string, unknown>;

function monter(opts: { verifications: (MiseAJourBrute | null | Promise<MiseAJourBrute | null>)[]; reponses?: Reponses; gardee?: string | null }) {
  const reponses: Reponses = {
    acquire_update_lock: null,
    release_update_lock: null,
    backend_is_quiet_now: true,
    shutdown_backend_for_update: null,
    restart_app_for_recovery: null,
    mise_a_jour_au_demarrage: null,
    ...opts.reponses,
  };
  const appels: string[] = [];
  const invoke = vi.fn(<T,>(commande: string): Promise<T> => {
    appels.push(commande);
    const r = reponses[commande];
    if (r instanceof Error) return Promise.reject(r.message);
    if (r instanceof Promise) return r as Promise<T>;
    return Promise.resolve(r as T);
  });
  const verifications = [...opts.verifications];
  const check = vi.fn(() => Promise.resolve(verifications.shift() ?? null));
  const installer = vi.fn(() => Promise.resolve());
  const flux = creerLeFluxDeMiseAJour({
    check,
    invoke: invoke as never,
    dansVantor: () => true,
    telechargementDuLanceur: { version: () => Promise.resolve(opts.gardee ?? null), installer },
  });
  const demarrage = creerLaMiseAJourAuDemarrage(flux, invoke as never);
  return { flux, demarrage, appels, check, installer };
}

function rappels() {
  const notes: [string, unknown][] = [];
  const r: RappelsDeLaMiseAJour = {
    progress: (p) => notes.push(["progress", p]),
    stalled: (s) => notes.push(["stalled", s]),
    phase: (p) => notes.push(["phase", p]),
  };
  return { r, notes };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("vérification au démarrage", () => {
  it("obligatoire : gardée sans demander au lanceur ; une seule vérification pour la vie de la page", async () => {
    const offerte = maj("1.0.0", { obligatoire: true });
    const { demarrage, appels, check } = monter({ verifications: [offerte] });
    const offre = await demarrage.verifierLaMiseAJourAuDemarrage();
    expect(offre).toMatchObject({ version: "1.0.0", notes: "notes", isMandatory: true });
    expect(await demarrage.verifierLaMiseAJourAuDemarrage()).toBe(offre);
    expect(check).toHaveBeenCalledTimes(1);
    expect(check).toHaveBeenCalledWith({ timeout: 10_000 });
    expect(appels).toEqual([]);
    expect(demarrage.typeDeLaMiseAJourProposee()).toBe("obligatoire");
    demarrage.abandonnerLaMiseAJour();
    expect(offerte.close).toHaveBeenCalled();
    expect(await demarrage.verifierLaMiseAJourAuDemarrage()).toBeNull();
    expect([demarrage.miseAJourProposee(), demarrage.typeDeLaMiseAJourProposee()]).toEqual([null, null]);
  });

  it.each<[string, unknown, string | null]>([
    ["le lanceur la veut", "1.0.0", "automatique"],
    ["le lanceur ne veut rien", null, null],
    ["le lanceur en veut une autre", "0.9.9", null],
    ["le lanceur refuse l'appel", new Error("panne"), null],
    ["le lanceur ne répond pas en 15 s", new Promise(() => {}), null],
  ])("non obligatoire, %s → %s", async (_cas, reponse, genre) => {
    const offerte = maj("1.0.0");
    const { demarrage } = monter({ verifications: [offerte], reponses: { mise_a_jour_au_demarrage: reponse } });
    const resultat = demarrage.verifierLaMiseAJourAuDemarrage();
    await vi.advanceTimersByTimeAsync(15_000);
    expect((await resultat)?.version ?? null).toBe(genre ? "1.0.0" : null);
    expect(demarrage.typeDeLaMiseAJourProposee()).toBe(genre);
    expect(offerte.close).toHaveBeenCalledTimes(genre ? 0 : 1);
  });

  it("le service répond après 12 s : rien n'est offert, l'offre tardive est relâchée", async () => {
    const offerte = maj("1.0.0", { obligatoire: true });
    let repondre!: (m: MiseAJourBrute) => void;
    const { demarrage } = monter({ verifications: [new Promise((r) => (repondre = r))] });
    const resultat = demarrage.verifierLaMiseAJourAuDemarrage();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(await resultat).toBeNull();
    repondre(offerte);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(offerte.close).toHaveBeenCalled();
    expect(demarrage.miseAJourProposee()).toBeNull();
  });
});

describe("runUpdate", () => {
  it("verrou refusé : sa raison, rien d'autre", async () => {
    const { flux, appels, check } = monter({ verifications: [], reponses: { acquire_update_lock: new Error("busy_parcours") } });
    const { r } = rappels();
    expect(await flux.runUpdate(enOffre(maj("1.0.0")), r)).toEqual({ ok: false, reason: "busy_parcours" });
    expect(appels).toEqual(["acquire_update_lock"]);
    expect(check).not.toHaveBeenCalled();
  });

  it("mise à jour retirée entre-temps : « gone », verrou rendu, poignée relâchée", async () => {
    const offerte = maj("1.0.0");
    const { flux, appels } = monter({ verifications: [null] });
    expect(await flux.runUpdate(enOffre(offerte), rappels().r)).toEqual({ ok: false, reason: "gone" });
    expect(appels).toEqual(["acquire_update_lock", "release_update_lock"]);
    expect(offerte.close).toHaveBeenCalled();
  });

  it("le lanceur garde déjà la même version : pas de téléchargement, il installe la sienne", async () => {
    const fraiche = maj("1.0.0");
    const { flux, appels, installer } = monter({ verifications: [fraiche], gardee: "1.0.0" });
    const { r, notes } = rappels();
    expect(await flux.runUpdate(enOffre(maj("1.0.0")), r)).toEqual({ ok: true });
    expect(fraiche.download).not.toHaveBeenCalled();
    expect(installer).toHaveBeenCalledWith("1.0.0");
    expect(appels).toEqual(["acquire_update_lock", "backend_is_quiet_now", "shutdown_backend_for_update"]);
    expect(notes).toEqual([
      ["phase", "downloading"],
      ["phase", "installing"],
    ]);
  });

  it("téléchargement : pourcentages, puis arrêt du moteur et installation du paquet téléchargé", async () => {
    const fraiche = maj("1.0.0", {
      telecharger: async (e) => {
        e({ event: "Started", data: { contentLength: 300 } });
        e({ event: "Progress", data: { chunkLength: 100 } });
        e({ event: "Progress", data: { chunkLength: 200 } });
        e({ event: "Finished" });
      },
    });
    const { flux, appels } = monter({ verifications: [fraiche], gardee: "0.9.9" });
    const { r, notes } = rappels();
    const resultat = flux.runUpdate(enOffre(maj("1.0.0")), r);
    await vi.advanceTimersByTimeAsync(0);
    expect(fraiche.download).toHaveBeenCalledWith(expect.any(Function), { timeout: 900_000 });
    expect(notes).toEqual([
      ["phase", "downloading"],
      ["progress", 33],
      ["progress", 100],
      ["phase", "installing"],
    ]);
    expect(fraiche.install).toHaveBeenCalled();
    expect(appels).toEqual(["acquire_update_lock", "backend_is_quiet_now", "shutdown_backend_for_update"]);
    // A successful install ends the program: the flow never hears back.
    void resultat;
  });

  it("taille inconnue : progression sans pourcentage", async () => {
    const fraiche = maj("1.0.0", {
      telecharger: async (e) => {
        e({ event: "Started", data: {} });
        e({ event: "Progress", data: { chunkLength: 10 } });
      },
    });
    const { flux } = monter({ verifications: [fraiche] });
    const { r, notes } = rappels();
    void flux.runUpdate(enOffre(maj("1.0.0")), r);
    await vi.advanceTimersByTimeAsync(0);
    expect(notes).toContainEqual(["progress", null]);
  });

  it("aucun octet pendant plus de 60 s : ralenti dans les 5 s, et plus ralenti au morceau suivant", async () => {
    let emettre!: (e: DownloadEvent) => void;
    let finir!: () => void;
    const fraiche = maj("1.0.0", {
      telecharger: (e) => {
        emettre = e;
        e({ event: "Started", data: { contentLength: 1000 } });
        return new Promise((r) => (finir = r));
      },
    });
    const { flux } = monter({ verifications: [fraiche] });
    const { r, notes } = rappels();
    void flux.runUpdate(enOffre(maj("1.0.0")), r);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(notes.filter(([k]) => k === "stalled").every(([, v]) => v === false)).toBe(true);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(notes.at(-1)).toEqual(["stalled", true]);
    emettre({ event: "Progress", data: { chunkLength: 500 } });
    await vi.advanceTimersByTimeAsync(5_000);
    expect(notes.slice(-2)).toEqual([
      ["progress", 50],
      ["stalled", false],
    ]);
    finir();
    await vi.advanceTimersByTimeAsync(0);
    const controles = notes.filter(([k]) => k === "stalled").length;
    await vi.advanceTimersByTimeAsync(20_000);
    expect(notes.filter(([k]) => k === "stalled").length).toBe(controles);
  });

  it.each([
    ["téléchargement en échec", { telecharger: () => Promise.reject(new Error("coupé")) }, {}, "download_failed"],
    ["moteur occupé", {}, { backend_is_quiet_now: false }, "busy_backend"],
    ["moteur injoignable", {}, { backend_is_quiet_now: new Error("injoignable") }, "busy_backend"],
  ])("%s : verrou rendu, deux poignées relâchées", async (_cas, options, reponses, raison) => {
    const fraiche = maj("1.0.0", options);
    const offerte = maj("1.0.0");
    const { flux, appels } = monter({ verifications: [fraiche], reponses });
    expect(await flux.runUpdate(enOffre(offerte), rappels().r)).toEqual({ ok: false, reason: raison });
    expect(appels.at(-1)).toBe("release_update_lock");
    expect(appels).not.toContain("shutdown_backend_for_update");
    expect([offerte.close.mock.calls.length, fraiche.close.mock.calls.length]).toEqual([1, 1]);
  });

  it.each([
    ["arrêt du moteur", { shutdown_backend_for_update: new Error("refus") }, undefined],
    ["installation", {}, () => Promise.reject(new Error("installeur absent"))],
  ])("%s en échec : le lanceur relance l'application", async (_cas, reponses, installer) => {
    const fraiche = maj("1.0.0", { installer });
    const { flux, appels } = monter({ verifications: [fraiche], reponses });
    expect(await flux.runUpdate(enOffre(maj("1.0.0")), rappels().r)).toEqual({ ok: true });
    expect(appels.at(-1)).toBe("restart_app_for_recovery");
  });

  it("relance refusée après une installation en échec : le verrou est rendu d'abord, puis la tentative rejette", async () => {
    const fraiche = maj("1.0.0", { installer: () => Promise.reject(new Error("installeur absent")) });
    const offerte = maj("1.0.0");
    const { flux, appels } = monter({ verifications: [fraiche], reponses: { restart_app_for_recovery: new Error("relance impossible") } });
    await expect(flux.runUpdate(enOffre(offerte), rappels().r)).rejects.toThrow("relance impossible");
    expect(appels.slice(-2)).toEqual(["restart_app_for_recovery", "release_update_lock"]);
    expect([offerte.close.mock.calls.length, fraiche.close.mock.calls.length]).toEqual([1, 1]);
  });

  it.each([
    ["mise à jour retirée", [null], {}],
    ["téléchargement en échec", [maj("1.0.0", { telecharger: () => Promise.reject(new Error("coupé")) })], {}],
    ["moteur occupé", [maj("1.0.0")], { backend_is_quiet_now: false }],
    [
      "relance refusée",
      [maj("1.0.0", { installer: () => Promise.reject(new Error("installeur absent")) })],
      { restart_app_for_recovery: new Error("relance impossible") },
    ],
  ])("%s, verrou impossible à rendre : la tentative rejette au lieu de passer pour réussie", async (_cas, verifications, reponses) => {
    const offerte = maj("1.0.0");
    const { flux } = monter({ verifications, reponses: { ...reponses, release_update_lock: new Error("verrou perdu") } });
    await expect(flux.runUpdate(enOffre(offerte), rappels().r)).rejects.toBeDefined();
    expect(offerte.close).toHaveBeenCalledTimes(1);
  });
});
