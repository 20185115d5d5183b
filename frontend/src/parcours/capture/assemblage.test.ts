import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import {
  assemblerLaPrise,
  delaiDeSecuriteVideo,
  texteDAssemblage,
  verifierLeResultat,
  type DependancesDeLAssemblage,
  type SocketDeProgression,
} from "./assemblage";

class SocketFactice implements SocketDeProgression {
  onmessage: SocketDeProgression["onmessage"] = null;
  onclose: SocketDeProgression["onclose"] = null;
  onerror: SocketDeProgression["onerror"] = null;
  fermee = false;
  close() {
    this.fermee = true;
  }
  recevoir(message: unknown) {
    this.onmessage?.({ data: typeof message === "string" ? message : JSON.stringify(message) });
  }
  couper() {
    this.onclose?.();
  }
}

function preparer(resultat: { etat?: unknown; resultat?: unknown } = {}) {
  const sockets: SocketFactice[] = [];
  const deps = {
    assembler: vi.fn(async () => ({ job_id: "assemblage-1", attente_estimee_s: 4 })),
    lireLEtat: vi.fn(async () => resultat.etat ?? { state: "processing" }),
    lireLeResultat: vi.fn(async () => resultat.resultat ?? {}),
    ouvrirLaSocket: vi.fn(() => {
      const s = new SocketFactice();
      sockets.push(s);
      return s;
    }),
    poserLeJob: vi.fn(),
    effacerLIncrustation: vi.fn(),
    estAffiche: vi.fn(() => true),
    allerALaSuite: vi.fn(async () => {}),
    montrerLAttente: vi.fn(),
    poserLEtape: vi.fn(),
    poserLEstimation: vi.fn(),
    echouer: vi.fn(),
  } satisfies DependancesDeLAssemblage;
  return { deps, sockets };
}

describe("délai de sécurité d'une vidéo", () => {
  it.each([
    [10, 0.5, 200_000],
    [2, 1, 120_000],
    [60, 0.05, 900_000],
    [0, 0, 120_000],
    [700, 1, 790_000],
    [900, 1, 900_000],
  ])("%s s au facteur %s : %s ms", (duree, facteur, attendu) => {
    expect(delaiDeSecuriteVideo(duree, facteur)).toBe(attendu);
  });
});

describe("texte de l'attente", () => {
  const traduire = (cle: string, valeurs?: Record<string, unknown>) => (valeurs ? `${cle}:${JSON.stringify(valeurs)}` : cle);
  it.each([
    ["photo_incrustation", { assembling_incrustation_text: "Encore {{secondes}} s ({{secondes}})" }, 4.6, null, "Encore 5 s (5)"],
    ["photo_incrustation", {}, 3, null, 'assembling.incrustation:{"secondes":3}'],
    ["photo_incrustation", { assembling_incrustation_unknown_text: "Bientôt" }, null, null, "Bientôt"],
    ["photo_incrustation", {}, 0, null, "assembling.incrustationUnknown"],
    ["gif", { assembling_text: "Un instant" }, null, null, "Un instant"],
    ["gif", { assembling_gif_text: "Le GIF", assembling_text: "Un instant" }, null, null, "Le GIF"],
    ["boomerang", { assembling_text: "  " }, null, null, "assembling.boomerang"],
    ["photo_ia", {}, null, null, "assembling.photo"],
    ["video", {}, null, "dressing", "assembling.steps.dressing"],
    ["video", { assembling_text: "Vidéo" }, null, "uploading", "Vidéo"],
    ["question_box", {}, null, "dressing", ""],
  ])("%s %j", (mode, textes, estimation, etape, attendu) => {
    expect(texteDAssemblage(mode, textes, traduire, estimation, etape)).toBe(attendu);
  });
});

describe("vérification du résultat", () => {
  const lecteur = (etat: unknown, resultat: unknown) => ({
    lireLEtat: async () => etat,
    lireLeResultat: async () => resultat,
  });
  it.each([
    ["état complet", false, { state: "complete" }, {}, true],
    ["GIF prêt", false, { state: "processing" }, { gif_url: "/g.gif" }, true],
    ["aperçu GIF fini", false, {}, { outputs: [{ type: "gif_apercu", success: true }] }, true],
    ["aperçu GIF en cours", false, {}, { outputs: [{ type: "gif_apercu", state: "processing" }] }, false],
    ["vidéo sans chemin", true, { state: "complete" }, { has_video: true }, false],
    ["vidéo prête", true, {}, { has_video: true, video_url: "/v.mp4" }, true],
  ])("%s", async (_nom, enregistrement, etat, resultat, attendu) => {
    expect(await verifierLeResultat("j", enregistrement, lecteur(etat, resultat))).toBe(attendu);
  });
  it("une requête en échec veut dire pas prêt", async () => {
    expect(
      await verifierLeResultat("j", false, {
        lireLEtat: () => Promise.reject(new Error("hors ligne")),
        lireLeResultat: async () => ({ gif_url: "/g.gif" }),
      }),
    ).toBe(false);
  });
});

describe("assemblerLaPrise", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("la socket dit fini après que la minuterie de sécurité l'a déjà trouvé prêt : une seule suite", async () => {
    const { deps, sockets } = preparer({ etat: { state: "complete" } });
    const { fin } = assemblerLaPrise("gif", 30_000, deps);
    await vi.advanceTimersByTimeAsync(0);
    expect(deps.poserLeJob).toHaveBeenCalledWith("assemblage-1");
    expect(deps.poserLEstimation).toHaveBeenLastCalledWith(4);
    await vi.advanceTimersByTimeAsync(30_000);
    sockets[0]!.recevoir({ type: "complete" });
    await vi.advanceTimersByTimeAsync(1_000);
    expect(await fin).toBe("complete");
    expect(deps.allerALaSuite).toHaveBeenCalledTimes(1);
    expect(deps.echouer).not.toHaveBeenCalled();
    expect(sockets[0]!.fermee).toBe(true);
  });

  it("trois fermetures sans message : rouverte deux fois, puis le résultat prêt fait passer à la suite", async () => {
    const { deps, sockets } = preparer({ etat: { state: "processing" }, resultat: { gif_url: "/g.gif" } });
    const { fin } = assemblerLaPrise("gif", 30_000, deps);
    await vi.advanceTimersByTimeAsync(0);
    for (let i = 0; i < 3; i++) {
      sockets[i]!.couper();
      await vi.advanceTimersByTimeAsync(1_500);
    }
    expect(sockets).toHaveLength(3);
    expect(await fin).toBe("complete");
    expect(deps.allerALaSuite).toHaveBeenCalledTimes(1);
  });

  it("une erreur de la socket montre son code, et rien de plus ne se passe ensuite", async () => {
    const { deps, sockets } = preparer();
    const { fin } = assemblerLaPrise("video", 120_000, deps);
    await vi.advanceTimersByTimeAsync(0);
    sockets[0]!.recevoir({ type: "progress", step: "dressing" });
    sockets[0]!.recevoir("pas du json");
    sockets[0]!.recevoir({ type: "error", message: "échec [STORAGE-001] disque" });
    expect(await fin).toBe("echec");
    expect(deps.poserLEtape).toHaveBeenLastCalledWith("dressing");
    expect(deps.montrerLAttente).toHaveBeenCalledWith(false);
    const [erreur, repli] = deps.echouer.mock.calls[0]!;
    expect((erreur as Error).message).toContain("[STORAGE-001]");
    expect(repli).toBe("errors.assembly");
    await vi.advanceTimersByTimeAsync(200_000);
    expect(deps.echouer).toHaveBeenCalledTimes(1);
    expect(deps.lireLeResultat).not.toHaveBeenCalled();
  });

  it("un travail bloqué finit en dépassement de délai avec un message qui laisse reprendre", async () => {
    const { deps } = preparer();
    const { fin } = assemblerLaPrise("gif", 30_000, deps);
    await vi.advanceTimersByTimeAsync(29_999);
    expect(deps.echouer).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(await fin).toBe("delai");
    expect(deps.echouer.mock.calls[0]![1]).toBe("errors.assemblyTimeout");
  });

  it("une réponse sans job_id est un échec d'assemblage ; un écran quitté ne change plus rien", async () => {
    const sansJob = preparer();
    sansJob.deps.assembler.mockResolvedValueOnce({} as never);
    expect(await assemblerLaPrise("gif", 30_000, sansJob.deps).fin).toBe("echec");
    expect((sansJob.deps.echouer.mock.calls[0]![0] as Error).message).toBe("No job_id returned from assemble");

    const quitte = preparer();
    const enCours = assemblerLaPrise("photo_incrustation", 150_000, quitte.deps);
    await vi.advanceTimersByTimeAsync(0);
    expect(quitte.deps.effacerLIncrustation).toHaveBeenCalled();
    enCours.arreter();
    expect(quitte.sockets[0]!.fermee).toBe(true);
    await vi.advanceTimersByTimeAsync(200_000);
    expect(await enCours.fin).toBe("arretee");
    expect(quitte.deps.echouer).not.toHaveBeenCalled();
    expect(quitte.sockets).toHaveLength(1);
  });
});
