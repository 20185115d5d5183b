// The journal on a fake clock: batches, retries, drops and the once-a-minute rules.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import {
  arreterLeJournal,
  brancherLesErreursDeLaFenetre,
  demarrerLeJournal,
  etatDuJournal,
  journaliserLeDemarrage,
  journaliserUnAppel,
  journaliserUnMedia,
  journaliserUneErreur,
  noterUneReponseDuMoteur,
  type EvenementDuJournal,
  type Issue,
} from "./journal";
import { decrireUnRejet, issueDuStatut } from "./envoi";
import { normaliserLaRoute, normaliserLeMessage } from "./normalisation";
import { ApiError } from "../erreurs";

let envois: EvenementDuJournal[][];
let reponses: (Issue | "jamais" | "exception")[];
let seance: string | null;

beforeEach(() => {
  vi.useFakeTimers();
  envois = [];
  reponses = [];
  seance = null;
  demarrerLeJournal({
    ecran: "borne",
    version: "0.9.6",
    envoyer: (lot) => {
      envois.push([...lot]);
      const reponse = reponses.shift() ?? "accepte";
      if (reponse === "jamais") return new Promise<Issue>(() => {});
      if (reponse === "exception") return Promise.reject(new Error("réseau"));
      return Promise.resolve(reponse);
    },
    seance: () => seance,
  });
  noterUneReponseDuMoteur();
});

afterEach(() => {
  arreterLeJournal();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const erreur = (n: number) => journaliserUneErreur("script", `erreur ${n}`, "/booth/idle", null);
const avancer = (ms: number) => vi.advanceTimersByTimeAsync(ms);

describe("envoi par lots", () => {
  it("60 erreurs en une seconde : 50 en file, 10 abandonnées, un POST de 50 après 2 s", async () => {
    for (let n = 0; n < 60; n++) erreur(n);
    expect(etatDuJournal()).toMatchObject({ abandonnes: 10 });
    await avancer(1_999);
    expect(envois).toHaveLength(0);
    await avancer(1);
    expect(envois).toHaveLength(1);
    expect(envois[0]).toHaveLength(50);
    expect(etatDuJournal()?.file).toHaveLength(0);
  });

  it("un moteur injoignable garde le lot en tête et réessaie toutes les 30 s", async () => {
    reponses = ["injoignable", "exception", "accepte"];
    erreur(1);
    await avancer(2_000);
    erreur(2);
    expect(envois).toHaveLength(1);
    await avancer(29_999);
    expect(envois).toHaveLength(1);
    await avancer(1);
    expect(envois).toHaveLength(2);
    expect(envois[1]!.map((e) => e.payload)).toMatchObject([{ message: "erreur 1" }, { message: "erreur 2" }]);
    await avancer(30_000);
    expect(envois).toHaveLength(3);
    expect(etatDuJournal()?.file).toHaveLength(0);
  });

  it("un envoi sans réponse au bout de 5 s compte comme injoignable", async () => {
    reponses = ["jamais", "accepte"];
    erreur(1);
    await avancer(2_000 + 5_000);
    expect(etatDuJournal()?.file).toHaveLength(1);
    await avancer(30_000);
    expect(envois).toHaveLength(2);
    expect(etatDuJournal()?.file).toHaveLength(0);
  });

  it("un refus (400) abandonne le lot et ne prévient qu'une fois par minute ; 429 le garde", async () => {
    const avertir = vi.spyOn(console, "warn").mockImplementation(() => {});
    reponses = ["refuse", "refuse", "refuse"];
    erreur(1);
    await avancer(2_000);
    erreur(2);
    await avancer(2_000);
    expect(etatDuJournal()).toMatchObject({ abandonnes: 2, file: [] });
    expect(avertir).toHaveBeenCalledTimes(1);
    expect(avertir).toHaveBeenCalledWith(
      "[journal] le moteur a refusé 1 événement(s) des écrans (moteur trop ancien ?) : abandonnés, 1 au total",
    );
    await avancer(60_000);
    erreur(3);
    await avancer(2_000);
    expect(avertir).toHaveBeenCalledTimes(2);
    expect(issueDuStatut(400)).toBe("refuse");
    expect(issueDuStatut(429)).toBe("injoignable");
    expect(issueDuStatut(408)).toBe("injoignable");
    expect(issueDuStatut(503)).toBe("injoignable");
    expect(issueDuStatut(204)).toBe("accepte");
  });

  it("les événements arrivés pendant un envoi partent 2 s après lui", async () => {
    let terminer: (issue: Issue) => void = () => {};
    demarrerLeJournal({
      ecran: "borne",
      version: "0.9.6",
      envoyer: (lot) => {
        envois.push([...lot]);
        return new Promise<Issue>((r) => (terminer = r));
      },
      seance: () => null,
    });
    noterUneReponseDuMoteur();
    erreur(1);
    await avancer(2_000);
    erreur(2);
    await avancer(3_000);
    expect(envois).toHaveLength(1);
    terminer("accepte");
    await avancer(1_999);
    expect(envois).toHaveLength(1);
    await avancer(1);
    expect(envois).toHaveLength(2);
    expect(envois[1]).toHaveLength(1);
  });

  it("une réponse arrivée après un redémarrage du journal est ignorée", async () => {
    let terminer: (issue: Issue) => void = () => {};
    demarrerLeJournal({
      ecran: "borne",
      version: "0.9.6",
      envoyer: () => new Promise<Issue>((r) => (terminer = r)),
      seance: () => null,
    });
    noterUneReponseDuMoteur();
    erreur(1);
    await avancer(2_000);
    demarrerLeJournal({ ecran: "borne", version: "0.9.6", envoyer: async () => "accepte", seance: () => null });
    erreur(2);
    terminer("accepte");
    await avancer(0);
    expect(etatDuJournal()?.file.map((e) => e.payload)).toMatchObject([{ message: "erreur 2" }]);
  });
});

describe("règles des erreurs", () => {
  it("la même erreur n'est notée qu'une fois par minute, même si l'identifiant change", async () => {
    for (let i = 0; i < 7; i++) {
      journaliserUnAppel({
        methode: "get",
        adresse: `http://localhost:17420/api/v1/events/ev${i % 2}/masks`,
        statut: 500,
        message: "Request failed with status code 500",
      });
      await avancer(10_000);
    }
    const erreurs = envois.flat().filter((e) => e.type === "erreur_ecran");
    expect(erreurs.map((e) => e.payload)).toEqual([
      {
        ecran: "borne",
        genre: "appel",
        message: "GET Request failed with status code 500",
        route: "/api/v1/events/:id/masks",
        statut: 500,
      },
      expect.objectContaining({ route: "/api/v1/events/:id/masks" }),
    ]);
  });

  it.each([
    [503, undefined, false],
    [404, undefined, false],
    [500, "GENERATION-004", false],
    [500, undefined, true],
    [501, undefined, true],
    [0, undefined, true],
  ])("appel en échec %i (code %s) : journalisé = %s", (statut, code, attendu) => {
    journaliserUnAppel({ methode: "post", adresse: "http://localhost:17420/api/v1/session/start", statut, code, message: "m" });
    expect((etatDuJournal()?.file.length ?? 0) > 0).toBe(attendu);
  });

  it("l'appel du journal lui-même n'est jamais journalisé", () => {
    journaliserUnAppel({ methode: "post", adresse: "http://localhost:17420/api/v1/journal/ecrans", statut: 0, message: "m" });
    expect(etatDuJournal()?.file).toEqual([]);
  });

  it("un moteur qui démarre encore ne fait rien noter ; après sa première réponse, si", () => {
    demarrerLeJournal({ ecran: "borne", version: "0.9.6", envoyer: async () => "accepte", seance: () => null });
    journaliserUneErreur("appel", "GET Network Error", "/api/v1/runtime/active", 0);
    expect(etatDuJournal()?.file).toEqual([]);
    noterUneReponseDuMoteur();
    journaliserUneErreur("appel", "GET Network Error", "/api/v1/runtime/active", 0);
    expect(etatDuJournal()?.file).toHaveLength(1);
  });

  it("messages, routes et séance sont normalisés", () => {
    seance = "seance-42";
    journaliserUneErreur("rendu", "x".repeat(400), "/booth/results?job=12#haut", null);
    journaliserUneErreur("script", "ResizeObserver loop completed with undelivered notifications.", "/", null);
    journaliserUneErreur("script", "  deux \n\t espaces  ", "booth/capture", null);
    const [premier, second] = etatDuJournal()!.file as [EvenementDuJournal, EvenementDuJournal];
    expect(premier.seance).toBe("seance-42");
    expect(premier.payload).toMatchObject({ route: "/booth/results", message: "x".repeat(299) + "…" });
    expect(second.payload).toMatchObject({ message: "deux espaces", route: "/booth/capture" });
    expect(etatDuJournal()!.file).toHaveLength(2);
  });

  it("démarrage et média", () => {
    journaliserLeDemarrage("Mozilla/5.0   (X11)");
    journaliserUnMedia("photo", "gif", 1234.6);
    journaliserUnMedia("photo", "gif", -3);
    journaliserUnMedia("photo", "gif", Number.NaN);
    expect(etatDuJournal()!.file).toEqual([
      { type: "ecrans_demarres", seance: null, payload: { ecran: "borne", version: "0.9.6", user_agent: "Mozilla/5.0 (X11)" } },
      { type: "media_affiche", seance: null, payload: { etape: "photo", mode: "gif", attente_ms: 1235 } },
      { type: "media_affiche", seance: null, payload: { etape: "photo", mode: "gif", attente_ms: 0 } },
    ]);
  });
});

describe("normalisation des routes", () => {
  it.each([
    ["http://localhost:17420/api/v1/events/ev1/masks?x=1", "/api/v1/events/:id/masks"],
    ["HTTP://LOCALHOST:17420/api/v1/session/start", "/api/v1/session/start"],
    ["/booth/capture#fin", "/booth/capture"],
    ["/api/v2/generation/abc_DEF-ghi/status", "/api/v2/generation/abc_DEF-ghi/status"],
    ["/generation/un-identifiant-bien-trop-long-pour-etre-un-nom/status", "/generation/:id/status"],
    ["/effets/apercu/sépia", "/effets/apercu/:id"],
    ["", "/"],
  ])("%s → %s", (adresse, route) => {
    expect(normaliserLaRoute(adresse)).toBe(route);
  });

  it("coupe un message aux points de code, pas aux unités", () => {
    const message = "😀".repeat(301);
    expect(Array.from(normaliserLeMessage(message))).toHaveLength(300);
  });
});

describe("écoute de la fenêtre", () => {
  function fenetreFactice(chemin: string) {
    const cible = new EventTarget() as EventTarget & { location: { pathname: string } };
    cible.location = { pathname: chemin };
    return cible;
  }

  it("erreurs de script et rejets, avec la description des erreurs du moteur", () => {
    const fenetre = fenetreFactice("/booth/capture");
    const retirer = brancherLesErreursDeLaFenetre(fenetre as unknown as Window, { decrireUnRejet });
    const erreurScript = Object.assign(new Event("error"), {
      message: "boom",
      filename: "vantor://localhost/assets/index-abc.js?v=1",
      lineno: 12,
      error: null,
    });
    fenetre.dispatchEvent(erreurScript);
    const rejet = (raison: unknown) => fenetre.dispatchEvent(Object.assign(new Event("unhandledrejection"), { reason: raison }));
    rejet(new ApiError({ status: 0, message: "timeout", abandonDuClient: true }));
    rejet(new ApiError({ status: 404, message: "absent" }));
    rejet(new ApiError({ status: 500, message: "panne" }));
    rejet(null);
    retirer();
    rejet(new Error("après"));
    expect(etatDuJournal()!.file.map((e) => e.payload)).toEqual([
      expect.objectContaining({ genre: "script", message: "boom [index-abc.js:12]", route: "/booth/capture", statut: null }),
      expect.objectContaining({ genre: "promesse", message: "ApiError 500", statut: 500 }),
      expect.objectContaining({ genre: "promesse", message: "rejet sans message (null)", statut: null }),
    ]);
  });
});
