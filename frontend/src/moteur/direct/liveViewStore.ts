// The camera live view as the page knows it: one socket for the whole guest journey, the
// camera's state as the engine reports it, the last frame and the crop. Screens read it;
// the live-view display draws the frames it hands out.
import { create, type StateCreator } from "zustand";
import { ORIGINE_DU_MOTEUR } from "@pelmorane/port-moteur";

import { RECADRAGE_COMPLET, type Orientation, type Recadrage } from "./geometrie";
import { lireUnMessage, type CropOverlay } from "./messages";
import { ADRESSE_DU_DIRECT, ouvrirUneSocket, type SocketSuivie } from "./sockets";

/** A frame: binary JPEG as the socket gives it, or Base64 text. */
export type Trame = Blob | ArrayBuffer | string;
export type EcouteurDeTrames = (trame: Trame) => void;

export type StatutDeLaCamera =
  | "idle"
  | "connecting"
  | "waiting"
  | "connected"
  | "streaming"
  | "disconnected"
  | "reconnecting"
  | "no_camera"
  | "error"
  | (string & {});

export interface EtatDuLiveView {
  isConnected: boolean;
  isStreaming: boolean;
  cameraStatus: StatutDeLaCamera;
  cameraMode: string;
  errorMessage: string | null;
  cameraErrorCode: string | null;
  lastFrame: Trame | null;
  aspectRatio: number | null;
  canvasWidth: number;
  canvasHeight: number;
  cropOverlay: CropOverlay | null;
  recadrage: Recadrage;
  orientation: Orientation;
  isHiddenByCapture: boolean;
  streamingWanted: boolean;
  recordingNoPreview: boolean;
}

export interface ActionsDuLiveView {
  connect: () => void;
  disconnect: () => void;
  pause: () => void;
  resume: () => void;
  reconnectCamera: () => Promise<void>;
  requestCropOverlay: (largeur: number, hauteur: number) => void;
  setAspectRatio: (ratio: number) => void;
  /** The turned size of the frames drawn, when it changes. */
  setFrameDimensions: (largeur: number, hauteur: number) => void;
  setHiddenByCapture: (cachee: boolean) => void;
  setRecordingNoPreview: (sansApercu: boolean) => void;
  markCameraConnected: () => void;
  clearCameraErrorCode: () => void;
  /** Calls the listener with every frame from now on (at once with the last one); answers how to stop. */
  subscribeToFrames: (ecouteur: EcouteurDeTrames) => () => void;
}

export type LiveViewStore = EtatDuLiveView & ActionsDuLiveView;

export const ETAT_INITIAL_DU_LIVE_VIEW: EtatDuLiveView = Object.freeze({
  isConnected: false,
  isStreaming: false,
  cameraStatus: "idle",
  cameraMode: "auto",
  errorMessage: null,
  cameraErrorCode: null,
  lastFrame: null,
  aspectRatio: null,
  canvasWidth: 1920,
  canvasHeight: 1080,
  cropOverlay: null,
  recadrage: RECADRAGE_COMPLET,
  orientation: 0,
  isHiddenByCapture: false,
  streamingWanted: true,
  recordingNoPreview: false,
});

export const CODE_DU_DIRECT_DEJA_PRIS = 4000;
export const MESSAGE_DU_DIRECT_DEJA_PRIS = "LiveView déjà utilisé par un autre client";
export const DELAI_DE_LA_RECONNEXION_CAMERA_MS = 1_000;
export const DELAI_MAXIMAL_DE_LA_RECONNEXION_CAMERA_MS = 5_000;

const STATUTS_A_RECONNECTER = new Set(["disconnected", "no_camera"]);

export interface DependancesDuLiveView {
  adresse: string;
  WebSocket: typeof WebSocket;
  /** POST /api/v1/camera/reconnect; answers the parsed reply (null when it is not JSON). */
  reconnecterLaCamera: (signal: AbortSignal) => Promise<unknown>;
  fenetre: Pick<Window, "addEventListener" | "removeEventListener">;
  document: Pick<Document, "addEventListener" | "removeEventListener" | "visibilityState">;
}

export async function posterLaReconnexionDeLaCamera(signal: AbortSignal): Promise<unknown> {
  const reponse = await fetch(`${ORIGINE_DU_MOTEUR}/api/v1/camera/reconnect`, { method: "POST", signal });
  const corps = await reponse.text();
  try {
    return JSON.parse(corps) as unknown;
  } catch {
    return null;
  }
}

const reussie = (r: unknown) => typeof r === "object" && r !== null && (r as { success?: unknown }).success === true;

export function creerLeLiveViewStore(deps: DependancesDuLiveView): StateCreator<LiveViewStore> {
  return (set, get) => {
    let liaison: SocketSuivie | null = null;
    let gestionnaires: { dechargement: () => void; visibilite: () => void } | null = null;
    let reconnexionPrevue: ReturnType<typeof setTimeout> | null = null;
    const ecouteurs = new Set<EcouteurDeTrames>();

    const envoyer = (commande: string, autres: Record<string, unknown> = {}) =>
      liaison?.socket.send(JSON.stringify({ type: "command", command: commande, ...autres }));

    const annulerLaReconnexionCamera = () => {
      if (reconnexionPrevue !== null) clearTimeout(reconnexionPrevue);
      reconnexionPrevue = null;
    };

    const retirerLesGestionnaires = () => {
      if (!gestionnaires) return;
      deps.fenetre.removeEventListener("beforeunload", gestionnaires.dechargement);
      deps.fenetre.removeEventListener("pagehide", gestionnaires.dechargement);
      deps.document.removeEventListener("visibilitychange", gestionnaires.visibilite);
      gestionnaires = null;
    };

    const recevoirUneTrame = (trame: Trame) => {
      // A frame already on its way when the page paused: the guest has left the camera, so it
      // is neither kept nor shown when the live view comes back.
      if (!get().streamingWanted) return;
      set({ lastFrame: trame, isStreaming: true, cameraStatus: "streaming", cameraErrorCode: null });
      for (const ecouteur of [...ecouteurs]) {
        try {
          ecouteur(trame);
        } catch (erreur) {
          console.error("[LiveViewStore] Erreur callback frame:", erreur);
        }
      }
    };

    const recevoirUnStatut = (status: string, mode: string | null, code: string | null) => {
      const modeAvant = get().cameraMode;
      set({
        cameraStatus: status,
        cameraErrorCode: status === "error" && code ? code : null,
        ...(mode !== null ? { cameraMode: mode } : {}),
        ...(status !== "streaming" ? { isStreaming: false } : {}),
      });
      if (STATUTS_A_RECONNECTER.has(status) && modeAvant !== "auto") {
        annulerLaReconnexionCamera();
        reconnexionPrevue = setTimeout(() => {
          reconnexionPrevue = null;
          void get().reconnectCamera();
        }, DELAI_DE_LA_RECONNEXION_CAMERA_MS);
      }
    };

    const recevoirUnTexte = (texte: string) => {
      const message = lireUnMessage(texte);
      switch (message.type) {
        case "frame":
          return recevoirUneTrame(message.data);
        case "status":
          return recevoirUnStatut(message.status, message.mode, message.code);
        case "crop_overlay":
          if (message.overlay) console.log("[LiveViewStore] crop_overlay reçu: mask=" + String(message.maskId));
          else console.log("[LiveViewStore] crop_overlay désactivé");
          return set({ cropOverlay: message.overlay });
        case "recadrage":
          return set({ recadrage: message.recadrage, orientation: message.orientation });
        case "recadrage_illisible":
          return console.warn("[LiveViewStore] recadrage illisible ignoré", texte);
        case "error":
          console.error("[LiveViewStore] Erreur:", message.message);
          return set({ cameraStatus: "error", errorMessage: message.message, isStreaming: false });
        case "non_json":
          return console.warn("[LiveViewStore] Message non-JSON reçu");
        case "ignore":
          return;
      }
    };

    return {
      ...ETAT_INITIAL_DU_LIVE_VIEW,

      connect: () => {
        if (liaison) {
          console.log("[LiveViewStore] WebSocket déjà connecté, skip");
          return;
        }
        console.log("[LiveViewStore] Connexion à", deps.adresse);
        const suivie = ouvrirUneSocket(deps.adresse, deps.WebSocket);
        const { socket } = suivie;
        liaison = suivie;
        // A socket that was replaced (disconnect, then connect) may still report its end: it
        // no longer speaks for the live view.
        const actuelle = () => liaison === suivie;
        socket.onopen = () => {
          if (!actuelle()) return;
          console.log("[LiveViewStore] WebSocket connecté");
          set({ isConnected: true, errorMessage: null });
          if (!get().streamingWanted) envoyer("pause");
        };
        socket.onclose = (evenement) => {
          if (!actuelle()) return;
          console.log("[LiveViewStore] WebSocket déconnecté, code:", evenement.code);
          set({
            isConnected: false,
            isStreaming: false,
            ...(evenement.code === CODE_DU_DIRECT_DEJA_PRIS
              ? { cameraStatus: "error", errorMessage: MESSAGE_DU_DIRECT_DEJA_PRIS }
              : {}),
          });
        };
        socket.onmessage = (evenement: MessageEvent<unknown>) => {
          if (!actuelle()) return;
          const donnees = evenement.data;
          if (typeof donnees === "string") recevoirUnTexte(donnees);
          else if (donnees instanceof Blob || donnees instanceof ArrayBuffer) recevoirUneTrame(donnees);
        };
        socket.onerror = (evenement) => {
          if (!actuelle()) return;
          console.warn("[LiveViewStore] Erreur WebSocket:", evenement.message ?? evenement.type);
        };
        const dechargement = () => {
          console.log("[LiveViewStore] beforeunload - Fermeture WebSocket");
          try {
            const connexion = suivie.courante();
            if (!connexion) throw new Error("aucune connexion ouverte");
            connexion.close(1000, "Page unload");
          } catch {
            socket.close(1000, "Page unload");
          }
        };
        const visibilite = () =>
          console.log(deps.document.visibilityState === "hidden" ? "[LiveViewStore] Page cachée" : "[LiveViewStore] Page visible");
        deps.fenetre.addEventListener("beforeunload", dechargement);
        deps.fenetre.addEventListener("pagehide", dechargement);
        deps.document.addEventListener("visibilitychange", visibilite);
        gestionnaires = { dechargement, visibilite };
        set({ cameraStatus: "connecting" });
      },

      disconnect: () => {
        annulerLaReconnexionCamera();
        retirerLesGestionnaires();
        if (!liaison) return;
        console.log("[LiveViewStore] Fermeture WebSocket");
        const { socket } = liaison;
        liaison = null;
        socket.close(1000, "Client disconnect");
        set({ isConnected: false, isStreaming: false, cameraStatus: "idle", cameraErrorCode: null });
      },

      pause: () => {
        set({ streamingWanted: false, lastFrame: null });
        if (get().isConnected) envoyer("pause");
      },

      resume: () => {
        set({ streamingWanted: true });
        if (get().isConnected) envoyer("resume");
      },

      reconnectCamera: async () => {
        console.log("[LiveViewStore] Tentative de reconnexion caméra...");
        set({ cameraStatus: "reconnecting" });
        const abandon = new AbortController();
        let expiree = false;
        const minuterie = setTimeout(() => {
          expiree = true;
          abandon.abort();
        }, DELAI_MAXIMAL_DE_LA_RECONNEXION_CAMERA_MS);
        try {
          const reponse = await deps.reconnecterLaCamera(abandon.signal);
          if (reussie(reponse)) console.log("[LiveViewStore] Reconnexion caméra réussie");
          else console.warn("[LiveViewStore] Échec reconnexion caméra");
        } catch (erreur) {
          if (expiree) {
            console.warn("[LiveViewStore] Timeout reconnexion caméra (5s) — backend non joignable");
            set({ cameraStatus: "error", errorMessage: "Timeout reconnexion caméra" });
          } else {
            console.warn("[LiveViewStore] Erreur reconnexion caméra:", erreur);
          }
        } finally {
          clearTimeout(minuterie);
        }
      },

      requestCropOverlay: (largeur, hauteur) => {
        if (!get().isConnected) {
          console.log("[LiveViewStore] requestCropOverlay: WebSocket non connecté");
          return;
        }
        console.log("[LiveViewStore] requestCropOverlay: " + largeur + "x" + hauteur);
        envoyer("request_crop_overlay", { preview_width: largeur, preview_height: hauteur });
      },

      setAspectRatio: (ratio) => {
        console.log("[LiveViewStore] setAspectRatio: " + ratio.toFixed(3));
        set({ aspectRatio: ratio });
      },

      setFrameDimensions: (largeur, hauteur) => {
        const ratio = largeur / hauteur;
        console.log("[LiveViewStore] Ratio détecté: " + largeur + "x" + hauteur + " = " + ratio.toFixed(3));
        set({ aspectRatio: ratio, canvasWidth: largeur, canvasHeight: hauteur });
      },

      setHiddenByCapture: (cachee) => set({ isHiddenByCapture: cachee }),
      setRecordingNoPreview: (sansApercu) => set({ recordingNoPreview: sansApercu }),

      markCameraConnected: () => {
        if (get().cameraStatus === "streaming") return;
        set({ cameraStatus: "connected", cameraErrorCode: null });
      },

      clearCameraErrorCode: () => {
        if (get().cameraErrorCode !== null) set({ cameraErrorCode: null });
      },

      subscribeToFrames: (ecouteur) => {
        ecouteurs.add(ecouteur);
        const derniere = get().lastFrame;
        if (derniere !== null) ecouteur(derniere);
        return () => {
          ecouteurs.delete(ecouteur);
        };
      },
    };
  };
}

/** The page's one live-view store. */
export const useLiveViewStore = create<LiveViewStore>()(
  creerLeLiveViewStore({
    adresse: ADRESSE_DU_DIRECT,
    WebSocket: globalThis.WebSocket,
    reconnecterLaCamera: posterLaReconnexionDeLaCamera,
    fenetre: window,
    document,
  }),
);
