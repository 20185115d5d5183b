// The follow-up of a generation job on fake timers: the socket and the poll racing, the
// watchdog, the resumed video, the failure page's ways out.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { SESSION_INITIALE, useSessionStore } from "../../moteur/sessionStore";
import { SocketFactice } from "../../moteur/direct/socketFactice";
import { adresseDeLaPremiereSortie, cleDeLEtape, delaiAvantLesResultats, etatDuStatut } from "./etatsDuTravail";
import { SuiviDeLaGeneration, type ApiDuSuivi, type ReglagesDuSuivi } from "./suiviDeLaGeneration";

const { commencerLAttenteDuMedia } = vi.hoisted(() => ({ commencerLAttenteDuMedia: vi.fn() }));
vi.mock("../capture/attenteDuMedia", () => ({ commencerLAttenteDuMedia }));

const REGLAGES: ReglagesDuSuivi = {
  formatParDefaut: "landscape",
  typeDeGeneration: "photo_and_video",
  delaiDuBoutonAnnulerS: 10,
  videoDAbord: false,
  delaiDesResultatsS: 120,
  erreurParDefaut: "Une erreur",
  raisonDAnnulation: "Cancelled by user",
};

function banc(reglages: Partial<ReglagesDuSuivi> = {}, { animation = false } = {}) {
  const statuts: Record<string, unknown>[] = [];
  const api = {
    start: vi.fn<ApiDuSuivi["start"]>(() => Promise.resolve({ job_id: "j1", state: "pending", percent: 0 })),
    getStatus: vi.fn<ApiDuSuivi["getStatus"]>(() => Promise.resolve(statuts.shift() ?? { state: "generating_photo" })),
    getResult: vi.fn<ApiDuSuivi["getResult"]>(() =>
      Promise.resolve({ photo_original_url: "/o.jpg", outputs: [{ path: "C:\\sorties\\ia.png" }], has_video: true, video_url: "/v.webm" }),
    ),
    cancel: vi.fn<ApiDuSuivi["cancel"]>(() => Promise.resolve({})),
    confirmVideo: vi.fn<ApiDuSuivi["confirmVideo"]>(() => Promise.resolve({})),
    continueWithPhoto: vi.fn<ApiDuSuivi["continueWithPhoto"]>(() => Promise.resolve({ photo_url: "/source.jpg" })),
  };
  const d = {
    api,
    ouvrirLaSocket: vi.fn((job: string) => new SocketFactice(`ws://moteur/ws/generation/${job}`)),
    versLaConfirmation: vi.fn(),
    versLesResultats: vi.fn(),
    versLAccueil: vi.fn(),
    avertir: vi.fn(),
    traduire: (cle: string) => `«${cle}»`,
    animationEnCours: () => animation,
    quandLeTravailEstFini: vi.fn(),
  };
  const suivi = new SuiviDeLaGeneration(d, { ...REGLAGES, ...reglages });
  return { suivi, d, api, statuts };
}

const socket = () => SocketFactice.derniere();

beforeEach(() => {
  commencerLAttenteDuMedia.mockClear();
  vi.useFakeTimers();
  SocketFactice.oublier();
  useSessionStore.setState({ ...SESSION_INITIALE, capturedPhotoUrl: "http://localhost:17420/prise.jpg" });
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("règles du travail", () => {
  it.each([
    [{ state: "generating_video" }, "pending", "generating_video"],
    [{ state: "idle" }, "pending", "pending"],
    [{ state: "inconnu" }, "generating_photo", "generating_photo"],
    [{ state: "generating_photo", photo_ready: true, current_step: "confirmation" }, "pending", "waiting_confirmation"],
  ] as const)("statut %j depuis %s → %s", (statut, courant, attendu) => {
    expect(etatDuStatut(statut, courant)).toBe(attendu);
  });

  it.each([
    [[{ path: "C:\\out\\ia 1.png" }], "http://localhost:17420/api/v1/session/photos/output/ia 1.png"],
    [[{ path: "/var/out/ia.png" }], "http://localhost:17420/api/v1/session/photos/output/ia.png"],
    [[{ path: "" }], null],
    [[], null],
    ["x", null],
  ])("première sortie %j → %s", (sorties, attendu) => {
    expect(adresseDeLaPremiereSortie(sorties)).toBe(attendu);
  });

  it("délai avant les résultats et texte de l'étape", () => {
    expect([delaiAvantLesResultats(false, 0), delaiAvantLesResultats(true, 300), delaiAvantLesResultats(true, 1_800), delaiAvantLesResultats(true, 5_000)]).toEqual([
      500, 1_700, 500, 500,
    ]);
    expect(cleDeLEtape(true, "uploading", "pending")).toBe("step_generating_video");
    expect(cleDeLEtape(false, "finalizing", "generating_photo")).toBe("step_finalizing");
    expect(cleDeLEtape(false, "autre", "pending")).toBe("step_uploading");
    expect(cleDeLEtape(false, null, "waiting_confirmation")).toBe("step_generating_photo");
  });
});

describe("socket et relevé", () => {
  it("la socket ne se connecte jamais : le relevé seul, à 1 s puis toutes les 2 s, mène aux résultats", async () => {
    const { suivi, d, api, statuts } = banc();
    statuts.push({ state: "generating_photo", progress_percent: 40 }, { state: "complete", progress_percent: 100 });
    suivi.monter();
    await vi.advanceTimersByTimeAsync(0);
    expect(api.start).toHaveBeenCalledWith({ theme_id: null, format_choice: "landscape", generation_type: "photo_and_video" });
    expect(useSessionStore.getState().currentJobId).toBe("j1");
    await vi.advanceTimersByTimeAsync(999);
    expect(api.getStatus).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(api.getStatus).toHaveBeenCalledTimes(1);
    expect(suivi.lire().progression.percent).toBe(40);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(api.getStatus).toHaveBeenCalledTimes(2);
    expect(suivi.lire().etat).toBe("complete");
    const s = useSessionStore.getState();
    expect([s.capturedPhotoUrl, s.generatedPhotoUrl, s.transformedPhotoUrl, s.generatedVideoUrl]).toEqual([
      "http://localhost:17420/o.jpg",
      "http://localhost:17420/api/v1/session/photos/output/ia.png",
      "http://localhost:17420/api/v1/session/photos/output/ia.png",
      "http://localhost:17420/v.webm",
    ]);
    await vi.advanceTimersByTimeAsync(499);
    expect(d.versLesResultats).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(d.versLesResultats).toHaveBeenCalledTimes(1);
    // Terminal: the poll stops.
    await vi.advanceTimersByTimeAsync(10_000);
    expect(api.getStatus).toHaveBeenCalledTimes(2);
    expect(d.quandLeTravailEstFini).toHaveBeenCalledTimes(1);
  });

  it("le relevé voit la confirmation demandée : la confirmation vidéo, une seule fois malgré la socket", async () => {
    const { suivi, d, statuts } = banc();
    statuts.push({ state: "generating_photo", photo_ready: true, current_step: "confirmation" });
    suivi.monter();
    await vi.advanceTimersByTimeAsync(1_000);
    socket().ouvrir();
    socket().recevoirDuJson({ type: "confirmation_needed" });
    await vi.advanceTimersByTimeAsync(0);
    expect(d.versLaConfirmation).toHaveBeenCalledTimes(1);
    expect(suivi.lire().etat).toBe("waiting_confirmation");
  });

  it("« complete » par la socket en vidéo d'abord pendant l'animation : on attend sa fin ; vu d'abord par le relevé : 500 ms", async () => {
    const premier = banc({ videoDAbord: true }, { animation: true });
    premier.suivi.monter();
    await vi.advanceTimersByTimeAsync(0);
    socket().ouvrir();
    socket().recevoirDuJson({ type: "complete" });
    await vi.advanceTimersByTimeAsync(5_000);
    expect(premier.d.versLesResultats).not.toHaveBeenCalled();
    expect(premier.suivi.lire().traitementFini).toBe(true);
    premier.suivi.finDeLAnimation();
    await vi.advanceTimersByTimeAsync(500);
    expect(premier.d.versLesResultats).toHaveBeenCalledTimes(1);
    premier.suivi.demonter();

    const second = banc({ videoDAbord: true }, { animation: true });
    second.statuts.push({ state: "complete" });
    second.suivi.monter();
    await vi.advanceTimersByTimeAsync(1_000);
    await vi.advanceTimersByTimeAsync(500);
    expect(second.d.versLesResultats).toHaveBeenCalledTimes(1);
  });

  it("vidéo reprise : la confirmation part après « connected », les résultats attendent 2 s depuis la reprise", async () => {
    useSessionStore.setState({ generationPhase: "video", currentJobId: "j9" });
    const { suivi, d, api } = banc();
    suivi.monter();
    expect(api.start).not.toHaveBeenCalled();
    expect(suivi.lire().etat).toBe("generating_video");
    expect(d.ouvrirLaSocket).toHaveBeenCalledWith("j9");
    socket().ouvrir();
    expect(api.confirmVideo).not.toHaveBeenCalled();
    socket().recevoirDuJson({ type: "connected", state: "generating_video" });
    socket().recevoirDuJson({ type: "connected", state: "generating_video" });
    await vi.advanceTimersByTimeAsync(0);
    expect(api.confirmVideo.mock.calls).toEqual([["j9", true]]);
    await vi.advanceTimersByTimeAsync(300);
    socket().recevoirDuJson({ type: "complete" });
    await vi.advanceTimersByTimeAsync(1_699);
    expect(d.versLesResultats).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(d.versLesResultats).toHaveBeenCalledTimes(1);
    expect(useSessionStore.getState().generationPhase).toBeNull();
  });

  it("une erreur de la socket : page d'échec avec le code, l'avertissement traduit", async () => {
    const { suivi, d } = banc();
    suivi.monter();
    await vi.advanceTimersByTimeAsync(0);
    socket().ouvrir();
    socket().recevoirDuJson({ type: "error", message: "quota", error_code: "GENERATION_CAP_REACHED" });
    socket().recevoir("{pas du json");
    expect(suivi.lire()).toMatchObject({ etat: "failed", erreur: { message: "quota", code: "GENERATION_CAP_REACHED" } });
    expect(d.avertir).toHaveBeenCalledWith("«errors.generation.capReached»");
  });
});

describe("attente du média", () => {
  it("mesurée depuis chaque départ d'une création, pas depuis une vidéo reprise", async () => {
    const { suivi, api } = banc();
    suivi.monter();
    await vi.advanceTimersByTimeAsync(0);
    expect(commencerLAttenteDuMedia).toHaveBeenCalledTimes(1);
    expect(commencerLAttenteDuMedia.mock.invocationCallOrder[0]).toBeLessThan(api.start.mock.invocationCallOrder[0]!);
    socket().ouvrir();
    socket().recevoirDuJson({ type: "error", message: "panne", error_code: "GENERATION-004" });
    await suivi.reessayer();
    expect(commencerLAttenteDuMedia).toHaveBeenCalledTimes(2);
    suivi.demonter();

    useSessionStore.setState({ generationPhase: "video", currentJobId: "j9" });
    const reprise = banc();
    reprise.suivi.monter();
    await vi.advanceTimersByTimeAsync(0);
    expect(commencerLAttenteDuMedia).toHaveBeenCalledTimes(2);
  });
});

describe("chien de garde", () => {
  it("180 s sans changement : échec GENERATION-TIMEOUT, le relevé continue et un « complete » tardif mène aux résultats", async () => {
    const { suivi, d, api, statuts } = banc();
    suivi.monter();
    await vi.advanceTimersByTimeAsync(0);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(suivi.lire().etat).toBe("generating_photo");
    await vi.advanceTimersByTimeAsync(179_999);
    expect(suivi.lire().etat).toBe("generating_photo");
    await vi.advanceTimersByTimeAsync(1);
    expect(suivi.lire()).toMatchObject({ etat: "failed", echecDuChienDeGarde: true, erreur: { message: "Une erreur", code: "GENERATION-TIMEOUT" } });
    expect(d.avertir).toHaveBeenCalledWith("«errors.generation.timeout»");
    expect(api.cancel).not.toHaveBeenCalled();
    // A running state seen by the poll does not take the failure page away.
    await vi.advanceTimersByTimeAsync(2_000);
    expect(suivi.lire().etat).toBe("failed");
    statuts.push({ state: "complete" });
    await vi.advanceTimersByTimeAsync(2_000 + 500);
    expect(d.versLesResultats).toHaveBeenCalledTimes(1);
  });

  it("réessayer après le chien de garde annule l'ancien travail et en démarre un nouveau", async () => {
    const { suivi, api } = banc();
    suivi.monter();
    await vi.advanceTimersByTimeAsync(1_000 + 180_000);
    expect(suivi.lire().echecDuChienDeGarde).toBe(true);
    const ancienne = socket();
    api.start.mockResolvedValueOnce({ job_id: "j2", state: "pending" });
    await suivi.reessayer();
    expect(api.cancel).toHaveBeenCalledWith("j1", "Cancelled by user");
    expect(ancienne.readyState).toBe(SocketFactice.CLOSED);
    expect(suivi.lire()).toMatchObject({ jobId: "j2", etat: "pending", erreur: null, echecDuChienDeGarde: false });
    expect(useSessionStore.getState().generationPhase).toBe("photo");
  });

  it("la page d'échec sort seule après le délai des résultats : avec la photo prise, vers les résultats", async () => {
    const { suivi, d, api } = banc({ delaiDesResultatsS: 30 });
    api.start.mockRejectedValueOnce(Object.assign(new Error("réseau"), { code: "NETWORK_UNAVAILABLE" }));
    suivi.monter();
    await vi.advanceTimersByTimeAsync(0);
    expect(suivi.lire()).toMatchObject({ etat: "failed", erreur: { message: "réseau", code: "NETWORK_UNAVAILABLE" } });
    await vi.advanceTimersByTimeAsync(29_999);
    expect(d.versLesResultats).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(api.continueWithPhoto).toHaveBeenCalledTimes(1);
    expect(d.versLesResultats).toHaveBeenCalledTimes(1);
    expect(useSessionStore.getState().capturedPhotoUrl).toBe("http://localhost:17420/source.jpg");
  });
});

describe("annulation", () => {
  it("le bouton vient après son délai ; l'annulation attend « cancelled » puis l'accueil", async () => {
    const { suivi, d, api } = banc({ delaiDuBoutonAnnulerS: 10 });
    suivi.monter();
    // The first poll moves the job on to "generating_photo": the delay starts again.
    await vi.advanceTimersByTimeAsync(1_000);
    await vi.advanceTimersByTimeAsync(9_999);
    expect(suivi.lire().boutonAnnuler).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(suivi.lire().boutonAnnuler).toBe(true);
    await suivi.annuler();
    await suivi.annuler();
    expect(api.cancel).toHaveBeenCalledTimes(1);
    expect(d.versLAccueil).not.toHaveBeenCalled();
    socket().ouvrir();
    socket().recevoirDuJson({ type: "cancelled" });
    expect(d.versLAccueil).toHaveBeenCalledTimes(1);
  });
});
