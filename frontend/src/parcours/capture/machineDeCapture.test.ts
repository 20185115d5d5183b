import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { SocketDeProgression } from "./assemblage";
import { MachineDeCapture, type DependancesDeLaMachine } from "./machineDeCapture";
import { lireLesReglages } from "./phases";

/** A small engine: a series of `total` shots, with the photo orders listed in `ratees` failing. */
function moteur(total: number, ratees: number[] = []) {
  let ordre = 0;
  let faites = 0;
  const sockets: SocketDeProgression[] = [];
  const api = {
    sequenceStart: vi.fn(async () => {
      faites = 0;
      return { ok: true };
    }),
    takePhoto: vi.fn(async (_marques: Record<string, number>) => {
      ordre += 1;
      if (ratees.includes(ordre)) throw Object.assign(new Error("[CAPTURE-022] raté"), { code: "CAPTURE-022" });
      const index = faites++;
      return { photo_url: `/p/${ordre}.jpg`, frame_url: `/f/${ordre}.jpg`, frame_index: index, total_captures: total, all_captured: faites >= total };
    }),
    retakeLast: vi.fn(async () => {
      faites = Math.max(0, faites - 1);
      return { ok: true };
    }),
    videoPrepare: vi.fn(async () => ({ ok: true })),
    videoUnprepare: vi.fn(async () => ({ ok: true })),
    videoStart: vi.fn(async () => ({ ok: true })),
    videoStop: vi.fn(async () => ({ ok: true })),
    validate: vi.fn(async () => ({ ok: true })),
    ecranApresLApercu: vi.fn(async () => "processing"),
    etatDeLaCamera: vi.fn(async (): Promise<{ state: string; error_code: string | null }> => ({ state: "connected", error_code: null })),
  };
  const assemblage = {
    assembler: vi.fn(async () => ({ job_id: "a-1" })),
    lireLEtat: vi.fn(async () => ({ state: "processing" })),
    lireLeResultat: vi.fn(async () => ({})),
    ouvrirLaSocket: vi.fn(() => {
      const s: SocketDeProgression = { onmessage: null, onclose: null, onerror: null, close: () => {} };
      sockets.push(s);
      return s;
    }),
  };
  return { api, assemblage, sockets };
}

function monter(mode: string | null, options: Record<string, unknown>, m = moteur(1), apercu: Record<string, unknown> = {}) {
  const navigation = { goNext: vi.fn(async () => {}), goToIdle: vi.fn(), goTo: vi.fn() };
  const musique = { demarrer: vi.fn(), fondu: vi.fn(), arreter: vi.fn() };
  const deps: DependancesDeLaMachine = {
    mode,
    reglages: lireLesReglages({ countdown_first_capture: 3, countdown_next_captures: 2, ...options }, mode, apercu),
    api: m.api,
    texteDErreur: (erreur, repli) => {
      const code = (erreur as { code?: string }).code;
      return { message: code === "CAPTURE-022" ? "errors.cardOrBusy" : repli, code };
    },
    texte: (cle) => cle,
    texteDeLEchecDePrise: "errors.captureFailed",
    sons: { decompte: vi.fn(), declencheur: vi.fn() },
    musique,
    navigation,
    session: { setCapturedPhotoUrl: vi.fn(), setPrisesDeLaSerie: vi.fn(), setCurrentJobId: vi.fn(), setIncrustation: vi.fn() },
    adresseDuMedia: (c) => `http://moteur${c}`,
    assemblage: m.assemblage,
  };
  const machine = new MachineDeCapture(deps);
  const phases: string[] = [];
  machine.abonner(() => {
    const p = machine.lire().phase;
    if (phases.at(-1) !== p) phases.push(p);
  });
  machine.entrer();
  return { machine, deps, navigation, musique, phases, ...m };
}

/** Lets every pending promise settle at this instant. */
const regler = () => vi.advanceTimersByTimeAsync(0);

describe("machine de la capture", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, "log").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it("une photo IA : décompte de 3 s, flash, prise, puis l'écran suivant", async () => {
    const { machine, navigation, phases, api, deps } = monter("photo_ia", {});
    machine.demarrer();
    expect(machine.lire()).toMatchObject({ phase: "countdown", compte: 3, totalDuDecompte: 3 });
    await vi.advanceTimersByTimeAsync(2_999);
    expect(api.takePhoto).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(api.sequenceStart).toHaveBeenCalledTimes(1);
    expect(api.takePhoto).toHaveBeenCalledTimes(1);
    const marques = api.takePhoto.mock.calls[0]![0];
    expect(Object.keys(marques).sort()).toEqual(["ecran_decompte_fini", "ecran_envoi", "ecran_flash", "ecran_sequence_rendue"]);
    expect(deps.session.setCapturedPhotoUrl).toHaveBeenCalledWith("/p/1.jpg");
    expect(navigation.goNext).toHaveBeenCalledTimes(1);
    expect(phases).toEqual(["ready", "countdown", "flash"]);
  });

  it.each([
    ["un nombre", 4, 4],
    ["un texte", "4", null],
    ["rien", undefined, null],
  ])("les prises de la série gardées dans la séance quand le moteur en donne %s", async (_cas, total, attendu) => {
    const m = moteur(1);
    m.api.takePhoto.mockImplementationOnce(async () => ({ photo_url: "/p/1.jpg", frame_url: "", frame_index: 0, total_captures: total as number, all_captured: false }));
    const { machine, deps } = monter("gif", {}, m);
    machine.demarrer();
    await vi.advanceTimersByTimeAsync(3_000);
    expect(deps.session.setPrisesDeLaSerie).toHaveBeenCalledTimes(1);
    expect(deps.session.setPrisesDeLaSerie).toHaveBeenCalledWith(attendu);
  });

  it("une prise ratée : phase erreur avec Réessayer, qui recommence la série jusqu'au bout", async () => {
    const m = moteur(4, [2]);
    const { machine, api, navigation } = monter("gif", {}, m);
    machine.demarrer();
    await vi.advanceTimersByTimeAsync(3_000);
    expect(machine.lire()).toMatchObject({ phase: "countdown", prisesFaites: 1 });
    await vi.advanceTimersByTimeAsync(2_000);
    expect(machine.lire()).toMatchObject({ phase: "error", erreurMeneALAccueil: false, erreur: { message: "errors.cardOrBusy", code: "CAPTURE-022" } });
    // No way home by itself: the guest chooses.
    await vi.advanceTimersByTimeAsync(10_000);
    expect(navigation.goToIdle).not.toHaveBeenCalled();

    machine.reessayer();
    await regler();
    expect(api.sequenceStart).toHaveBeenCalledTimes(2);
    expect(machine.lire()).toMatchObject({ phase: "ready", erreur: null, prisesFaites: 0, totalDeLaSerie: 0 });
    machine.demarrer();
    await vi.advanceTimersByTimeAsync(3_000 + 3 * 2_000);
    expect(api.takePhoto).toHaveBeenCalledTimes(6);
    expect(machine.lire()).toMatchObject({ attenteVisible: true, prisesFaites: 4, totalDeLaSerie: 4 });
    expect(m.assemblage.assembler).toHaveBeenCalledWith("gif");
    m.sockets[0]!.onmessage?.({ data: JSON.stringify({ type: "complete" }) });
    await regler();
    expect(navigation.goNext).toHaveBeenCalledTimes(1);
  });

  it("deux prises ratées de suite : le message de retour à l'accueil, et l'accueil 7 s plus tard", async () => {
    const { machine, navigation, musique } = monter("photo_ia", {}, moteur(1, [1, 2]));
    machine.demarrer();
    await vi.advanceTimersByTimeAsync(3_000);
    expect(machine.lire().phase).toBe("error");
    machine.reessayer();
    await regler();
    machine.demarrer();
    await vi.advanceTimersByTimeAsync(3_000);
    expect(machine.lire()).toMatchObject({ phase: "error", erreurMeneALAccueil: true, erreur: { message: "errors.video.captureFailedHome" } });
    expect(musique.arreter).toHaveBeenCalled();
    // Retry is no way out here.
    machine.reessayer();
    await vi.advanceTimersByTimeAsync(6_999);
    expect(navigation.goToIdle).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(navigation.goToIdle).toHaveBeenCalledTimes(1);
  });

  it("GIF de 4 en revue rapide : les prises 1 à 3 montrées 2 s chacune, la 4e va droit à l'assemblage", async () => {
    const m = moteur(4);
    const { machine, phases } = monter("gif", { photo_review_by_mode: { gif: "quick" } }, m);
    machine.demarrer();
    await vi.advanceTimersByTimeAsync(3_000);
    expect(machine.lire()).toMatchObject({ phase: "review", revue: { adresse: "http://moteur/f/1.jpg", attendUnChoix: false }, prisesFaites: 1 });
    await vi.advanceTimersByTimeAsync(1_999);
    expect(machine.lire().phase).toBe("review");
    await vi.advanceTimersByTimeAsync(1);
    expect(machine.lire()).toMatchObject({ phase: "countdown", revue: null });
    await vi.advanceTimersByTimeAsync(2 * (2_000 + 2_000) + 2_000);
    expect(machine.lire()).toMatchObject({ attenteVisible: true, prisesFaites: 4 });
    expect(phases.filter((p) => p === "review")).toHaveLength(3);
    expect(m.assemblage.assembler).toHaveBeenCalledTimes(1);
  });

  it("revue à confirmer : gardée seule après 10 s ; une reprise refusée garde la photo", async () => {
    const m = moteur(2);
    const { machine } = monter("photo_no_ai", { photo_review_by_mode: { photo_no_ai: "confirm" } }, m);
    machine.demarrer();
    await vi.advanceTimersByTimeAsync(3_000);
    expect(machine.lire().revue).toMatchObject({ attendUnChoix: true });
    await vi.advanceTimersByTimeAsync(9_999);
    expect(machine.lire().phase).toBe("review");
    await vi.advanceTimersByTimeAsync(1);
    expect(machine.lire().phase).toBe("countdown");
    await vi.advanceTimersByTimeAsync(2_000);
    expect(machine.lire()).toMatchObject({ phase: "review", prisesFaites: 2 });
    m.api.retakeLast.mockRejectedValueOnce(new Error("refusé"));
    machine.reprendre();
    await regler();
    expect(machine.lire()).toMatchObject({ attenteVisible: true, prisesFaites: 2 });
  });

  it("revue à confirmer : Reprendre refait la même prise", async () => {
    const m = moteur(2);
    const { machine } = monter("photo_no_ai", { photo_review_by_mode: { photo_no_ai: "confirm" } }, m);
    machine.demarrer();
    await vi.advanceTimersByTimeAsync(3_000);
    machine.reprendre();
    await regler();
    expect(machine.lire()).toMatchObject({ phase: "countdown", prisesFaites: 0 });
    await vi.advanceTimersByTimeAsync(2_000);
    expect(machine.lire()).toMatchObject({ phase: "review", prisesFaites: 1, revue: { adresse: "http://moteur/f/2.jpg" } });
  });

  it("une vidéo de 15 s s'arrête seule ; arrêtée à la main à 5 s, l'arrêt des 15 s n'arrive jamais", async () => {
    const seule = monter("video", { video_capture_duration_s: 15 }, moteur(1));
    seule.machine.demarrer();
    await vi.advanceTimersByTimeAsync(3_000);
    expect(seule.machine.lire().phase).toBe("recording");
    await vi.advanceTimersByTimeAsync(14_999);
    expect(seule.api.videoStop).not.toHaveBeenCalled();
    expect(seule.machine.lire().secondesEnregistrees).toBe(14);
    await vi.advanceTimersByTimeAsync(1);
    expect(seule.api.videoStop).toHaveBeenCalledTimes(1);
    expect(seule.musique.fondu).toHaveBeenCalledTimes(1);
    expect(seule.machine.lire().attenteVisible).toBe(true);
    seule.machine.quitter();

    const main = monter("video", { video_capture_duration_s: 15 }, moteur(1));
    main.machine.demarrer();
    await vi.advanceTimersByTimeAsync(3_000 + 5_000);
    main.machine.arreter();
    await regler();
    expect(main.api.videoStop).toHaveBeenCalledTimes(1);
    expect(main.assemblage.assembler).toHaveBeenCalledWith("video");
    await vi.advanceTimersByTimeAsync(20_000);
    expect(main.api.videoStop).toHaveBeenCalledTimes(1);
  });

  it("la caméra qui se reconnecte pendant l'enregistrement : message de déconnexion et Réessayer, sans aller à l'accueil", async () => {
    const { machine, api, navigation } = monter("video", {}, moteur(1));
    machine.demarrer();
    await vi.advanceTimersByTimeAsync(3_000 + 2_000);
    machine.etatDeLaCamera("streaming");
    expect(machine.lire().phase).toBe("recording");
    machine.etatDeLaCamera("reconnecting");
    expect(machine.lire()).toMatchObject({ phase: "error", erreur: { message: "errors.cameraDisconnected" }, erreurMeneALAccueil: false });
    await vi.advanceTimersByTimeAsync(20_000);
    expect(api.videoStop).not.toHaveBeenCalled();
    expect(navigation.goToIdle).not.toHaveBeenCalled();
  });

  it("un arrêt d'enregistrement refusé mène à l'accueil", async () => {
    const m = moteur(1);
    m.api.videoStop.mockRejectedValueOnce(Object.assign(new Error("x"), { code: "CAPTURE-017" }));
    const { machine, navigation } = monter("boomerang", { boomerang_duration_ms: 2_000 }, m);
    machine.demarrer();
    await vi.advanceTimersByTimeAsync(3_000 + 2_000);
    expect(machine.lire()).toMatchObject({ phase: "error", erreurMeneALAccueil: true });
    await vi.advanceTimersByTimeAsync(7_000);
    expect(navigation.goToIdle).toHaveBeenCalledTimes(1);
  });

  it("vidéo HD : pas de départ avant la préparation ; quitter l'écran la défait", async () => {
    const m = moteur(1);
    let preparer: (v: { ok: boolean }) => void = () => {};
    m.api.videoPrepare.mockReturnValueOnce(new Promise<{ ok: boolean }>((r) => (preparer = r)));
    const { machine } = monter("video_hd", {}, m);
    expect(machine.lire().preparation).toBe("preparing");
    machine.demarrer();
    expect(machine.lire().phase).toBe("ready");
    preparer({ ok: true });
    await regler();
    expect(machine.lire().preparation).toBe("ready");
    machine.demarrer();
    expect(machine.lire().phase).toBe("countdown");
    machine.quitter();
    expect(m.api.videoUnprepare).toHaveBeenCalledTimes(1);
  });

  it("skip_preview en photo IA : la photo est validée et l'écran d'après l'aperçu s'affiche", async () => {
    const { machine, api, navigation } = monter("photo_ia", {}, moteur(1), { skip_preview: true });
    machine.demarrer();
    await vi.advanceTimersByTimeAsync(3_000);
    await regler();
    expect(api.validate).toHaveBeenCalledTimes(1);
    expect(navigation.goTo).toHaveBeenCalledWith("processing");
    expect(navigation.goNext).not.toHaveBeenCalled();
  });

  it("une caméra en panne pendant l'erreur est dite avec son code ; un écran quitté ne fait plus rien", async () => {
    const m = moteur(1, [1]);
    m.api.etatDeLaCamera
      .mockResolvedValueOnce({ state: "error", error_code: null })
      .mockResolvedValueOnce({ state: "error", error_code: "CAMERA-033" });
    const { machine } = monter("photo_ia", {}, m);
    machine.demarrer();
    await vi.advanceTimersByTimeAsync(3_000);
    expect(machine.lire().cameraEnPanne).toBe(false);
    await vi.advanceTimersByTimeAsync(3_000);
    expect(machine.lire().cameraEnPanne).toBe(true);
    machine.quitter();
    machine.reessayer();
    await regler();
    expect(m.api.sequenceStart).toHaveBeenCalledTimes(1);
  });
});
