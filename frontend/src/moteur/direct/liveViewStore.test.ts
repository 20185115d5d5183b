import { afterEach, beforeEach, describe, expect, it, vi, type Mock, type MockInstance } from "vitest";
import { createStore, type StoreApi } from "zustand";

import { ETAT_INITIAL_DU_LIVE_VIEW, creerLeLiveViewStore, type LiveViewStore } from "./liveViewStore";
import { SocketFactice, connexionSuivante } from "./socketFactice";

const ADRESSE = "ws://localhost:17420/ws/liveview";

let store: StoreApi<LiveViewStore>;
let reconnecter: Mock<(signal: AbortSignal) => Promise<unknown>>;
let journal: { log: MockInstance<typeof console.log>; warn: MockInstance<typeof console.warn>; error: MockInstance<typeof console.error> };

const etat = () => store.getState();
const lignes = (m: MockInstance<typeof console.log>) => m.mock.calls.map((appel) => appel.map(String).join(" "));
const tout = () => [...lignes(journal.log), ...lignes(journal.warn), ...lignes(journal.error)];

async function connecter(): Promise<SocketFactice> {
  etat().connect();
  await vi.advanceTimersByTimeAsync(0);
  const socket = SocketFactice.derniere();
  socket.ouvrir();
  return socket;
}


beforeEach(() => {
  vi.useFakeTimers();
  SocketFactice.oublier();
  reconnecter = vi.fn<(signal: AbortSignal) => Promise<unknown>>(async () => ({ success: true }));
  store = createStore(
    creerLeLiveViewStore({
      adresse: ADRESSE,
      WebSocket: SocketFactice as unknown as typeof WebSocket,
      reconnecterLaCamera: reconnecter,
      fenetre: window,
      document,
    }),
  );
  journal = {
    log: vi.spyOn(console, "log").mockImplementation(() => {}),
    warn: vi.spyOn(console, "warn").mockImplementation(() => {}),
    error: vi.spyOn(console, "error").mockImplementation(() => {}),
  };
});

afterEach(() => {
  etat().disconnect();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("connexion", () => {
  it("une seule socket, « connecting » puis connectée ; un second connect() ne fait rien", async () => {
    etat().connect();
    expect(etat().cameraStatus).toBe("connecting");
    etat().connect();
    await vi.advanceTimersByTimeAsync(0);
    expect(SocketFactice.connexions).toHaveLength(1);
    expect(SocketFactice.derniere().url).toBe(ADRESSE);
    expect(tout()).toContain("[LiveViewStore] WebSocket déjà connecté, skip");
    SocketFactice.derniere().ouvrir();
    expect(etat()).toMatchObject({ isConnected: true, errorMessage: null });
    SocketFactice.derniere().recevoirDuJson({ type: "status", status: "streaming", mode: "auto" });
    expect(etat().cameraStatus).toBe("streaming");
  });

  it("disconnect ferme avec 1000, remet l'état, et ce que l'ancienne socket dit ensuite ne compte plus", async () => {
    const socket = await connecter();
    socket.recevoir(new Blob(["jpeg"]));
    etat().disconnect();
    expect(socket.fermeture).toEqual({ code: 1000, reason: "Client disconnect" });
    expect(etat()).toMatchObject({ isConnected: false, isStreaming: false, cameraStatus: "idle", cameraErrorCode: null });
    socket.recevoirDuJson({ type: "error", message: "tard" });
    expect(etat().cameraStatus).toBe("idle");
    // No reconnection of a socket closed on purpose; a new connect opens a new one.
    await vi.advanceTimersByTimeAsync(20_000);
    expect(SocketFactice.connexions).toHaveLength(1);
    await connecter();
    expect(SocketFactice.connexions).toHaveLength(2);
    expect(etat().isConnected).toBe(true);
  });

  it("quitter la page ferme la connexion du moment avec 1000 « Page unload »", async () => {
    const socket = await connecter();
    window.dispatchEvent(new Event("pagehide"));
    expect(socket.fermeture).toEqual({ code: 1000, reason: "Page unload" });
    expect(tout()).toContain("[LiveViewStore] beforeunload - Fermeture WebSocket");
    // After disconnect the handlers are gone.
    const suivante = await connexionSuivante(1);
    suivante.ouvrir();
    etat().disconnect();
    journal.log.mockClear();
    window.dispatchEvent(new Event("beforeunload"));
    expect(tout()).not.toContain("[LiveViewStore] beforeunload - Fermeture WebSocket");
  });
});

describe("reconnexion sans fin", () => {
  it("moteur coupé puis absent longtemps : de nouvelles tentatives, espacées de 10 s au plus, jusqu'au retour", async () => {
    const socket = await connecter();
    socket.terminer(1006);
    expect(etat()).toMatchObject({ isConnected: false, isStreaming: false });
    // Twenty refused attempts: the library never gives up.
    for (let i = 0; i < 20; i++) {
      const tentative = await connexionSuivante(SocketFactice.connexions.length);
      tentative.terminer(1006);
    }
    const retour = await connexionSuivante(SocketFactice.connexions.length);
    retour.ouvrir();
    expect(etat().isConnected).toBe(true);
  });

  it("une tentative sans réponse est abandonnée après 5 s, puis une autre part", async () => {
    etat().connect();
    await vi.advanceTimersByTimeAsync(0);
    const muette = SocketFactice.derniere();
    await vi.advanceTimersByTimeAsync(4_900);
    expect(muette.fermeture).toBeNull();
    await vi.advanceTimersByTimeAsync(200);
    expect(muette.fermeture).not.toBeNull();
    await connexionSuivante(1);
  });

  it("4000 : le direct est pris par un autre client, état d'erreur, et la socket réessaie", async () => {
    const socket = await connecter();
    socket.terminer(4000, "LiveView deja utilise par un autre client");
    expect(etat()).toMatchObject({
      isConnected: false,
      cameraStatus: "error",
      errorMessage: "LiveView déjà utilisé par un autre client",
    });
    const suivante = await connexionSuivante(1);
    suivante.ouvrir();
    expect(etat()).toMatchObject({ isConnected: true, errorMessage: null });
    suivante.recevoirDuJson({ type: "status", status: "streaming", mode: "auto" });
    expect(etat().cameraStatus).toBe("streaming");
  });
});

describe("pause et reprise", () => {
  it("pause envoie « pause », vide la dernière image et écarte les images encore en route ; reprise envoie « resume »", async () => {
    const socket = await connecter();
    const recues: unknown[] = [];
    etat().subscribeToFrames((t) => recues.push(t));
    const premiere = new Blob(["a"]);
    socket.recevoir(premiere);
    etat().pause();
    expect(etat()).toMatchObject({ streamingWanted: false, lastFrame: null });
    socket.recevoir(new Blob(["en route"]));
    expect(etat().lastFrame).toBeNull();
    expect(recues).toEqual([premiere]);
    etat().resume();
    expect(socket.commandes()).toEqual(["pause", "resume"]);
    socket.recevoir(new Blob(["b"]));
    expect(recues).toHaveLength(2);
  });

  it("en pause avant l'ouverture, et à chaque reconnexion : « pause » part dès l'ouverture", async () => {
    etat().pause();
    etat().connect();
    await vi.advanceTimersByTimeAsync(0);
    const socket = SocketFactice.derniere();
    expect(socket.envoyes).toEqual([]);
    socket.ouvrir();
    expect(socket.commandes()).toEqual(["pause"]);
    socket.terminer(1006);
    const suivante = await connexionSuivante(1);
    suivante.ouvrir();
    expect(suivante.commandes()).toEqual(["pause"]);
    // Resumed while disconnected: nothing is sent then, and the engine streams by default.
    suivante.terminer(1006);
    etat().resume();
    const derniere = await connexionSuivante(2);
    derniere.ouvrir();
    expect(derniere.envoyes).toEqual([]);
  });
});

describe("messages du moteur", () => {
  it.each([
    ["erreur avec code", { status: "error", code: "CAMERA-033" }, { cameraStatus: "error", cameraErrorCode: "CAMERA-033" }],
    ["erreur au code vide", { status: "error", code: "" }, { cameraStatus: "error", cameraErrorCode: null }],
    ["code hors erreur ignoré", { status: "disconnected", code: "X" }, { cameraStatus: "disconnected", cameraErrorCode: null }],
    ["mode donné", { status: "waiting", mode: "manual" }, { cameraStatus: "waiting", cameraMode: "manual" }],
    ["mode absent : gardé", { status: "connected" }, { cameraStatus: "connected", cameraMode: "auto" }],
  ])("statut : %s", async (_nom, message, attendu) => {
    const socket = await connecter();
    socket.recevoir(new Blob(["x"]));
    socket.recevoirDuJson({ type: "status", ...message });
    expect(etat()).toMatchObject({ ...attendu, isStreaming: false });
  });

  it("une image rend la diffusion et efface le code d'erreur ; un abonné qui lève n'arrête pas les autres", async () => {
    const socket = await connecter();
    socket.recevoirDuJson({ type: "status", status: "error", code: "CAMERA-033" });
    const fautif = vi.fn(() => {
      throw new Error("abonné cassé");
    });
    const sage = vi.fn();
    etat().subscribeToFrames(fautif);
    const arret = etat().subscribeToFrames(sage);
    socket.recevoirDuJson({ type: "frame", data: "QUJD" });
    expect(etat()).toMatchObject({ isStreaming: true, cameraStatus: "streaming", cameraErrorCode: null, lastFrame: "QUJD" });
    expect(sage).toHaveBeenCalledWith("QUJD");
    expect(lignes(journal.error).some((l) => l.startsWith("[LiveViewStore] Erreur callback frame:"))).toBe(true);
    arret();
    // A late subscriber gets the last frame at once.
    const tardif = vi.fn();
    etat().subscribeToFrames(tardif);
    expect(tardif).toHaveBeenCalledWith("QUJD");
    socket.recevoir(new Blob(["y"]));
    expect(sage).toHaveBeenCalledTimes(1);
  });

  it("texte non JSON, JSON qui n'est pas un objet, type inconnu : ignorés, l'état ne bouge pas, le direct continue", async () => {
    const socket = await connecter();
    socket.recevoirDuJson({ type: "status", status: "streaming", mode: "auto" });
    const avant = { ...etat() };
    socket.recevoir('{"type":"status","status":"strea');
    socket.recevoir("null");
    socket.recevoir("[1,2]");
    socket.recevoirDuJson({ type: "inconnu" });
    socket.recevoirDuJson({ type: "status", status: 42 });
    socket.recevoirDuJson({ type: "frame", data: 7 });
    expect(etat()).toEqual(avant);
    expect(lignes(journal.warn).filter((l) => l === "[LiveViewStore] Message non-JSON reçu")).toHaveLength(1);
    const image = new Blob(["z"]);
    socket.recevoir(image);
    expect(etat().lastFrame).toBe(image);
  });

  it("message d'erreur du moteur : état d'erreur avec son message", async () => {
    const socket = await connecter();
    socket.recevoir(new Blob(["x"]));
    socket.recevoirDuJson({ type: "error", message: "caméra débranchée" });
    expect(etat()).toMatchObject({ cameraStatus: "error", errorMessage: "caméra débranchée", isStreaming: false });
  });

  it.each([
    ["valide, orientation absente", { x: 0.1, y: 0.2, l: 0.5, h: 0.5 }, { x: 0.1, y: 0.2, l: 0.5, h: 0.5 }, 0],
    ["quart de tour", { x: 0, y: 0, l: 1, h: 1, orientation: 90 }, { x: 0, y: 0, l: 1, h: 1 }, 90],
    ["x + l = 1,1 : ignoré", { x: 0.5, y: 0, l: 0.6, h: 1 }, null, null],
    ["orientation 45 : ignoré", { x: 0, y: 0, l: 1, h: 1, orientation: 45 }, null, null],
  ])("recadrage %s", async (_nom, message, recadrage, orientation) => {
    const socket = await connecter();
    socket.recevoirDuJson({ type: "recadrage", x: 0, y: 0, l: 0.5, h: 0.5, orientation: 180 });
    socket.recevoirDuJson({ type: "recadrage", ...message });
    if (recadrage) {
      expect(etat()).toMatchObject({ recadrage, orientation });
    } else {
      expect(etat()).toMatchObject({ recadrage: { x: 0, y: 0, l: 0.5, h: 0.5 }, orientation: 180 });
      expect(lignes(journal.warn).some((l) => l.startsWith("[LiveViewStore] recadrage illisible ignoré"))).toBe(true);
    }
  });

  it("cadre du masque : actif avec ses valeurs par défaut, puis désactivé", async () => {
    const socket = await connecter();
    etat().requestCropOverlay(800, 450);
    expect(JSON.parse(socket.envoyes[0]!)).toEqual({ type: "command", command: "request_crop_overlay", preview_width: 800, preview_height: 450 });
    socket.recevoirDuJson({ type: "crop_overlay", enabled: true, crop: { x: 1, y: 2, width: 3, height: 4 }, preview: { width: 800, height: 450 } });
    expect(etat().cropOverlay).toEqual({
      enabled: true,
      crop: { x: 1, y: 2, width: 3, height: 4 },
      preview: { width: 800, height: 450 },
      aspectRatio: 1,
      maskId: null,
    });
    socket.recevoirDuJson({ type: "crop_overlay", enabled: true, crop: { x: "1" }, preview: { width: 1, height: 1 } });
    expect(etat().cropOverlay).toBeNull();
    etat().disconnect();
    etat().requestCropOverlay(1, 1);
    expect(tout()).toContain("[LiveViewStore] requestCropOverlay: WebSocket non connecté");
  });
});

describe("reconnexion de la caméra", () => {
  it("caméra perdue en mode manuel : une seule demande 1 s après, même pour deux messages dans la seconde", async () => {
    const socket = await connecter();
    socket.recevoirDuJson({ type: "status", status: "connected", mode: "manual" });
    socket.recevoirDuJson({ type: "status", status: "no_camera" });
    await vi.advanceTimersByTimeAsync(600);
    socket.recevoirDuJson({ type: "status", status: "disconnected" });
    await vi.advanceTimersByTimeAsync(900);
    expect(reconnecter).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(200);
    expect(reconnecter).toHaveBeenCalledTimes(1);
    expect(tout()).toContain("[LiveViewStore] Reconnexion caméra réussie");
  });

  it("en mode automatique (ou passé en manuel par ce message même), rien n'est demandé", async () => {
    const socket = await connecter();
    socket.recevoirDuJson({ type: "status", status: "no_camera" });
    socket.recevoirDuJson({ type: "status", status: "disconnected", mode: "manual" });
    await vi.advanceTimersByTimeAsync(5_000);
    expect(reconnecter).not.toHaveBeenCalled();
  });

  it("disconnect annule une reconnexion prévue", async () => {
    const socket = await connecter();
    socket.recevoirDuJson({ type: "status", status: "no_camera", mode: "manual" });
    socket.recevoirDuJson({ type: "status", status: "no_camera" });
    etat().disconnect();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(reconnecter).not.toHaveBeenCalled();
  });

  it.each([
    ["réussie", async () => ({ success: true }), "[LiveViewStore] Reconnexion caméra réussie", "reconnecting"],
    ["refusée", async () => ({ success: false }), "[LiveViewStore] Échec reconnexion caméra", "reconnecting"],
    ["réponse non JSON", async () => null, "[LiveViewStore] Échec reconnexion caméra", "reconnecting"],
    [
      "réseau en panne",
      async () => Promise.reject(new TypeError("Failed to fetch")),
      "[LiveViewStore] Erreur reconnexion caméra: TypeError: Failed to fetch",
      "reconnecting",
    ],
  ])("%s", async (_nom, reponse, ligne, statut) => {
    reconnecter.mockImplementation(reponse);
    await etat().reconnectCamera();
    expect(tout()).toContain(ligne);
    expect(etat().cameraStatus).toBe(statut);
  });

  it("sans réponse en 5 s : abandon et état d'erreur", async () => {
    reconnecter.mockImplementation(
      (signal) => new Promise((_r, rejeter) => signal.addEventListener("abort", () => rejeter(new DOMException("abandon", "AbortError")))),
    );
    const demande = etat().reconnectCamera();
    await vi.advanceTimersByTimeAsync(5_000);
    await demande;
    expect(etat()).toMatchObject({ cameraStatus: "error", errorMessage: "Timeout reconnexion caméra" });
    expect(tout()).toContain("[LiveViewStore] Timeout reconnexion caméra (5s) — backend non joignable");
  });
});

describe("petites opérations", () => {
  it("markCameraConnected ne rabaisse pas une caméra qui diffuse ; les drapeaux ; les dimensions", async () => {
    store.setState({ cameraStatus: "error", cameraErrorCode: "CAMERA-033" });
    etat().markCameraConnected();
    expect(etat()).toMatchObject({ cameraStatus: "connected", cameraErrorCode: null });
    store.setState({ cameraStatus: "streaming" });
    etat().markCameraConnected();
    expect(etat().cameraStatus).toBe("streaming");
    etat().setFrameDimensions(1080, 1920);
    expect(etat()).toMatchObject({ aspectRatio: 1080 / 1920, canvasWidth: 1080, canvasHeight: 1920 });
    expect(tout()).toContain("[LiveViewStore] Ratio détecté: 1080x1920 = 0.563");
    etat().setAspectRatio(16 / 9);
    expect(tout()).toContain("[LiveViewStore] setAspectRatio: 1.778");
    expect(ETAT_INITIAL_DU_LIVE_VIEW.streamingWanted).toBe(true);
  });
});
