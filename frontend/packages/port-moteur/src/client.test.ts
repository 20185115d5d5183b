// The engine client against a real local HTTP server: every way a call can fail must come
// out as the same ApiError, and only the failures worth it reach the journal.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

import { ApiError, codeDErreurValide } from "./erreurs";
import { brancherLaLangueDesRequetes, creerLeClient, definirLaLangueDuCommerce } from "./client";
import { creerLesGroupes } from "./api";
import { arreterLeJournal, demarrerLeJournal, etatDuJournal, noterUneReponseDuMoteur, type EvenementDuJournal } from "./journal";

type Traitement = (requete: IncomingMessage, reponse: ServerResponse) => void;
const routes = new Map<string, Traitement>();
const entetes: Record<string, string | undefined> = {};
let serveur: Server;
let base: string;

function json(statut: number, corps?: unknown): Traitement {
  return (_requete, reponse) => {
    if (corps === undefined) {
      reponse.writeHead(statut).end();
      return;
    }
    reponse.writeHead(statut, { "Content-Type": "application/json" }).end(JSON.stringify(corps));
  };
}

beforeAll(async () => {
  serveur = createServer((requete, reponse) => {
    const chemin = (requete.url ?? "").split("?")[0] ?? "";
    entetes[chemin] = requete.headers["accept-language"];
    const traitement = routes.get(`${requete.method} ${chemin.replace(/^\/api\/v1/, "")}`);
    if (traitement) traitement(requete, reponse);
    else reponse.writeHead(404, { "Content-Type": "application/json" }).end(JSON.stringify({ error: "inconnu" }));
  });
  await new Promise<void>((fin) => serveur.listen(0, "127.0.0.1", fin));
  base = `http://127.0.0.1:${(serveur.address() as AddressInfo).port}/api/v1`;
});

afterAll(() => new Promise<void>((fin) => serveur.close(() => fin())));

const envois: EvenementDuJournal[][] = [];
beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  envois.length = 0;
  demarrerLeJournal({
    ecran: "borne",
    version: "0.9.6",
    envoyer: async (lot) => {
      envois.push(lot);
      return "accepte";
    },
    seance: () => null,
  });
});
afterEach(() => {
  arreterLeJournal();
  routes.clear();
  vi.useRealTimers();
});

function erreursJournalisees() {
  return (etatDuJournal()?.file ?? []).filter((e) => e.type === "erreur_ecran").map((e) => e.payload);
}

async function echec(promesse: Promise<unknown>): Promise<ApiError> {
  try {
    await promesse;
  } catch (erreur) {
    return erreur as ApiError;
  }
  throw new Error("la requête aurait dû échouer");
}

describe("erreurs du client du moteur", () => {
  it.each([
    {
      cas: "502 sans corps",
      reponse: json(502),
      attendu: { status: 502, message: "Request failed with status code 502", code: undefined, details: undefined },
      journal: null,
    },
    {
      cas: "500 sans code",
      reponse: json(500, {}),
      attendu: { status: 500, message: "Request failed with status code 500", code: undefined },
      journal: "GET Request failed with status code 500",
    },
    {
      cas: "500 avec error_code dans le corps",
      reponse: json(500, { error: "génération", error_code: "GENERATION-004" }),
      attendu: { status: 500, message: "génération", code: undefined, codeValide: "GENERATION-004" },
      journal: null,
    },
    {
      cas: "409 avec code et error",
      reponse: json(409, { error: "disque plein", code: "SESSION-DISK-FULL" }),
      attendu: { status: 409, message: "disque plein", code: "SESSION-DISK-FULL" },
      journal: null,
    },
    {
      cas: "422 avec detail",
      reponse: json(422, { detail: { code: "EVT-CODE-002", champ: "code" } }),
      attendu: { status: 422, details: { code: "EVT-CODE-002", champ: "code" }, codeValide: "EVT-CODE-002" },
      journal: null,
    },
    {
      cas: "429 avec details et detail",
      reponse: json(429, { code: "SECURITY-PIN-LOCKED", details: { retry_after_s: 30 }, detail: { autre: 1 } }),
      attendu: { status: 429, code: "SECURITY-PIN-LOCKED", details: { retry_after_s: 30 } },
      journal: null,
    },
    {
      cas: "500 avec un code trop long",
      reponse: json(500, { code: "X".repeat(61) }),
      attendu: { status: 500, code: "X".repeat(61), codeValide: undefined },
      journal: "GET Request failed with status code 500",
    },
    {
      cas: "503 sans corps JSON",
      reponse: ((_q, r) => r.writeHead(503, { "Content-Type": "text/html" }).end("<html>occupé</html>")) satisfies Traitement,
      attendu: { status: 503, message: "Request failed with status code 503" },
      journal: null,
    },
  ])("$cas", async ({ reponse, attendu, journal }) => {
    routes.set("GET /camera/status", reponse);
    const api = creerLesGroupes(creerLeClient({ baseURL: base }));
    const erreur = await echec(api.camera.getStatus());
    expect(erreur).toBeInstanceOf(ApiError);
    expect(erreur.name).toBe("ApiError");
    expect(erreur.abandonDuClient).toBe(false);
    expect(erreur).toMatchObject(attendu);
    expect(etatDuJournal()?.reponseVue).toBe(true);
    const journalisees = erreursJournalisees();
    if (journal === null) expect(journalisees).toEqual([]);
    else
      expect(journalisees).toEqual([
        { ecran: "borne", genre: "appel", message: journal, route: "/api/v1/camera/status", statut: 500 },
      ]);
  });

  it("un délai dépassé est un abandon du client, jamais journalisé", async () => {
    routes.set("POST /session/reset", () => {
      // Never answers.
    });
    const client = creerLeClient({ baseURL: base, timeout: 50 });
    const erreur = await echec(client.post("/session/reset"));
    expect(erreur).toMatchObject({ status: 0, abandonDuClient: true });
    expect(erreursJournalisees()).toEqual([]);
  });

  it("une requête annulée par la page est un abandon du client", async () => {
    routes.set("GET /commerce/etat", () => {});
    const client = creerLeClient({ baseURL: base });
    const abandon = new AbortController();
    const promesse = client.get("/commerce/etat", { signal: abandon.signal });
    abandon.abort();
    const erreur = await echec(promesse);
    expect(erreur).toMatchObject({ abandonDuClient: true });
    expect(erreursJournalisees()).toEqual([]);
  });

  it("un moteur injoignable donne le statut 0, journalisé seulement après une première réponse", async () => {
    const ferme = createServer();
    await new Promise<void>((fin) => ferme.listen(0, "127.0.0.1", fin));
    const port = (ferme.address() as AddressInfo).port;
    await new Promise<void>((fin) => ferme.close(() => fin()));
    const client = creerLeClient({ baseURL: `http://127.0.0.1:${port}/api/v1` });

    const avant = await echec(client.get("/runtime/active"));
    expect(avant).toMatchObject({ status: 0, abandonDuClient: false, message: expect.any(String) });
    expect(erreursJournalisees()).toEqual([]);

    noterUneReponseDuMoteur();
    await echec(client.get("/runtime/active"));
    expect(erreursJournalisees()).toEqual([
      expect.objectContaining({ genre: "appel", statut: 0, route: "/api/v1/runtime/active" }),
    ]);
  });

  it("une requête qui n'est jamais partie donne 500 et un abandon du client", async () => {
    const client = creerLeClient({ baseURL: base });
    client.interceptors.request.use(() => {
      throw new Error("configuration refusée");
    });
    const erreur = await echec(client.get("/camera/status"));
    expect(erreur).toMatchObject({ status: 500, abandonDuClient: true, message: "configuration refusée" });
  });
});

describe("langue des requêtes", () => {
  it("le commerce prend la langue de l'invité, le reste celle de l'opérateur", async () => {
    routes.set("GET /commerce/etat", json(200, {}));
    routes.set("GET /runtime/active", json(200, {}));
    let operateur = "fr";
    brancherLaLangueDesRequetes({ operateur: () => operateur });
    const api = creerLesGroupes(creerLeClient({ baseURL: base }));
    definirLaLangueDuCommerce(" en ");
    await api.commerce.etat();
    await api.runtime.getActive();
    expect(entetes["/api/v1/commerce/etat"]).toBe("en");
    expect(entetes["/api/v1/runtime/active"]).toBe("fr");
    definirLaLangueDuCommerce("   ");
    operateur = "en";
    await api.commerce.etat();
    expect(entetes["/api/v1/commerce/etat"]).toBe("en");
    operateur = "fr";
    await api.commerce.etat();
    expect(entetes["/api/v1/commerce/etat"]).toBe("fr");
  });
});

describe("opérations qui transforment la réponse", () => {
  it("une impression refusée par le moteur devient une erreur DELIVERY-PRINT-FAILED", async () => {
    routes.set("POST /delivery/print", json(200, { success: false }));
    const api = creerLesGroupes(creerLeClient({ baseURL: base }));
    const erreur = await echec(api.delivery.print({ copies: 1 }));
    expect(erreur).toMatchObject({
      name: "ApiError",
      status: 200,
      message: "Print failed",
      code: "DELIVERY-PRINT-FAILED",
      details: { success: false },
    });
    routes.set("POST /delivery/print", json(200, { success: false, error_message: "Plus de papier" }));
    expect((await echec(api.delivery.print())).message).toBe("Plus de papier");
    routes.set("POST /delivery/print", json(200, { success: true, pannes: [] }));
    expect(await api.delivery.print()).toEqual({ success: true, pannes: [] });
  });

  it.each([
    [{ email: "  invite@exemple.fr " }, "invite@exemple.fr"],
    [{ email: "   " }, null],
    [{ email: 42 }, null],
    [{}, null],
  ])("emailConnu(%j) = %j", async (corps, attendu) => {
    routes.set("GET /session/email-connu", json(200, corps));
    const api = creerLesGroupes(creerLeClient({ baseURL: base }));
    expect(await api.session.emailConnu("questionnaire")).toBe(attendu);
  });

  it("la liste des masques garde un masque par identifiant, le plus récent daté avec un fuseau", async () => {
    routes.set(
      "GET /events/ev1/masks",
      json(200, {
        masks: [
          { id: "a", modifie_le: "2025-03-01T10:00:00Z", v: 1 },
          { id: "b", modifie_le: "2025-03-01T10:00:00Z", v: 1 },
          { nom: "sans id" },
          { id: "a", modifie_le: "2025-03-02T10:00:00+01:00", v: 2 },
          { id: "b", modifie_le: "2099-01-01T00:00:00", v: 2 },
          { id: "a", modifie_le: "2025-03-01T12:00:00Z", v: 3 },
        ],
        count: 6,
        event_id: "ev1",
      }),
    );
    const api = creerLesGroupes(creerLeClient({ baseURL: base }));
    const liste = await api.eventMasks.list("ev1");
    expect(liste).toEqual({
      masks: [
        { id: "a", modifie_le: "2025-03-02T10:00:00+01:00", v: 2 },
        { id: "b", modifie_le: "2025-03-01T10:00:00Z", v: 1 },
      ],
      count: 2,
      event_id: "ev1",
    });
  });
});

describe("code d'erreur validé", () => {
  it.each([
    [{ code: "SESSION-DISK-FULL" }, "SESSION-DISK-FULL"],
    [{ error_code: "GENERATION_CAP_REACHED" }, "GENERATION_CAP_REACHED"],
    [{ code: "avec espace", error_code: "B-2" }, "B-2"],
    [{ detail: { error_code: "EVT-CODE-001" } }, "EVT-CODE-001"],
    [{ details: { code: "D-1" }, detail: { code: "d-0" } }, "d-0"],
    [{ code: "x".repeat(61) }, undefined],
    [{ code: 12 }, undefined],
    ["texte", undefined],
    [null, undefined],
  ])("%j → %s", (corps, attendu) => {
    expect(codeDErreurValide(corps)).toBe(attendu);
  });
});
