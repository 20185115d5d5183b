import { ApiError } from "@pelmorane/port-moteur";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { confirmerLEffet, type ReponseDuChoix } from "./validation";

class SocketFactice {
  readyState = 0;
  onmessage: ((e: MessageEvent) => void) | null = null;
  onerror: ((e: Event) => void) | null = null;
  fermee = false;
  close() {
    this.fermee = true;
    this.readyState = 3;
  }
  recevoir(texte: string) {
    this.onmessage?.({ data: texte } as MessageEvent);
  }
}

const refus = (status: number, code?: string) => new ApiError({ status, message: "refus", code });

function banc(reponses: (ReponseDuChoix | ApiError)[], { sansSocket = false } = {}) {
  const appels: string[] = [];
  const sockets: SocketFactice[] = [];
  const travaux: string[] = [];
  let originalMontre = 0;
  const controleur = new AbortController();
  let i = 0;
  const d = {
    choisir: async (effet: string) => {
      appels.push(effet);
      const r = reponses[Math.min(i++, reponses.length - 1)]!;
      if (r instanceof ApiError) throw r;
      return r;
    },
    ouvrirLaSocket: () => {
      if (sansSocket) throw new Error("pas de socket");
      const s = new SocketFactice();
      sockets.push(s);
      return s;
    },
    garderLeTravail: (job: string) => travaux.push(job),
    montrerLOriginal: () => {
      originalMontre++;
    },
    signal: controleur.signal,
  };
  return { d, appels, sockets, travaux, controleur, original: () => originalMontre };
}

let avertissements: string[];
beforeEach(() => {
  vi.useFakeTimers();
  avertissements = [];
  vi.spyOn(console, "warn").mockImplementation((premier: unknown) => {
    avertissements.push(String(premier));
  });
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("confirmerLEffet", () => {
  it("prêt dès la première réponse : suivant, sans socket, le travail gardé", async () => {
    const b = banc([{ job_id: "j1", pret: true }]);
    expect(await confirmerLEffet("chaud", "invite", "d1", { n: 0 }, b.d)).toBe("suivant");
    expect(b.sockets).toEqual([]);
    expect(b.travaux).toEqual(["j1"]);
  });

  it("sans job_id : suivant", async () => {
    const b = banc([{ pret: false }]);
    expect(await confirmerLEffet("chaud", "invite", "d1", { n: 0 }, b.d)).toBe("suivant");
  });

  it.each(["EFFETS-SANS-SEANCE", "EFFETS-NON-APPLICABLE"])("%s : la session continue sans message", async (code) => {
    const b = banc([refus(409, code)]);
    expect(await confirmerLEffet("chaud", "invite", "d1", { n: 0 }, b.d)).toBe("suivant");
    expect(avertissements).toEqual([`[Effets] choix refusé (${code}) : la session continue`]);
  });

  it("l'invité : un premier échec propose de réessayer, le second passe à Original et le confirme aussitôt", async () => {
    const echecs = { n: 0 };
    const b = banc([refus(500), refus(500), { job_id: "j", pret: true }]);
    expect(await confirmerLEffet("chaud", "invite", "d1", echecs, b.d)).toBe("reessayer");
    expect(b.original()).toBe(0);
    expect(await confirmerLEffet("chaud", "invite", "d1", echecs, b.d)).toBe("suivant");
    expect(b.appels).toEqual(["chaud", "chaud", "original"]);
    expect(b.original()).toBe(1);
    expect(avertissements).toEqual(["[Effets] choix impossible", "[Effets] choix de chaud impossible (2 échec(s)) : Original"]);
  });

  it("le délai : un seul échec suffit pour passer à Original ; Original en échec aussi renvoie à l'accueil", async () => {
    const b = banc([refus(500)]);
    expect(await confirmerLEffet("chaud", "automatique", "d1", { n: 0 }, b.d)).toBe("accueil");
    expect(b.appels).toEqual(["chaud", "original"]);
    expect(avertissements.at(-1)).toBe("[Effets] choix impossible, Original compris : retour à l’accueil");
  });

  it("attente du travail : « complete » sur la socket, qui est alors fermée", async () => {
    const b = banc([{ job_id: "j", pret: false }]);
    const issue = confirmerLEffet("chaud", "invite", "d1", { n: 0 }, b.d);
    await vi.advanceTimersByTimeAsync(10);
    b.sockets[0]!.readyState = 1;
    b.sockets[0]!.recevoir("pas du json");
    b.sockets[0]!.recevoir(JSON.stringify({ type: "progress", percent: 50 }));
    b.sockets[0]!.recevoir(JSON.stringify({ type: "complete" }));
    expect(await issue).toBe("suivant");
    expect(b.sockets[0]!.fermee).toBe(true);
  });

  it("attente du travail : « error » sur la socket termine en échec", async () => {
    const b = banc([{ job_id: "j", pret: false }]);
    const issue = confirmerLEffet("chaud", "invite", "d1", { n: 0 }, b.d);
    await vi.advanceTimersByTimeAsync(10);
    b.sockets[0]!.recevoir(JSON.stringify({ type: "error" }));
    expect(await issue).toBe("echec");
  });

  it("sans socket, redemandé chaque seconde jusqu'à pret", async () => {
    const b = banc([{ job_id: "j", pret: false }, refus(500), { pret: false }, { job_id: "j", pret: true }], { sansSocket: true });
    const issue = confirmerLEffet("chaud", "invite", "d1", { n: 0 }, b.d);
    await vi.advanceTimersByTimeAsync(2_990);
    expect(b.appels.length).toBe(3);
    await vi.advanceTimersByTimeAsync(20);
    expect(await issue).toBe("suivant");
    expect(b.appels).toEqual(["chaud", "chaud", "chaud", "chaud"]);
  });

  it.each([
    [{ pret: true }, "suivant"],
    [{ pret: false }, "echec"],
    [refus(500), "echec"],
  ] as const)("un travail muet est tranché par la demande des 90 s (%o)", async (derniere, attendue) => {
    const reponses: (ReponseDuChoix | ApiError)[] = [{ job_id: "j", pret: false }];
    for (let s = 0; s < 89; s++) reponses.push({ job_id: "j", pret: false });
    reponses.push(derniere);
    const b = banc(reponses);
    const issue = confirmerLEffet("chaud", "invite", "d1", { n: 0 }, b.d);
    await vi.advanceTimersByTimeAsync(89_999);
    await vi.advanceTimersByTimeAsync(1);
    expect(await issue).toBe(attendue);
    expect(b.appels.length).toBe(91);
    // Nothing asked after the decision.
    await vi.advanceTimersByTimeAsync(5_000);
    expect(b.appels.length).toBe(91);
  });

  it("quitter l'écran annule l'attente sans issue ni nouvelle demande", async () => {
    const b = banc([{ job_id: "j", pret: false }]);
    const issue = confirmerLEffet("chaud", "invite", "d1", { n: 0 }, b.d);
    await vi.advanceTimersByTimeAsync(1_500);
    b.controleur.abort();
    expect(await issue).toBe("abandon");
    const n = b.appels.length;
    await vi.advanceTimersByTimeAsync(5_000);
    expect(b.appels.length).toBe(n);
    expect(b.sockets[0]!.fermee).toBe(true);
  });
});
