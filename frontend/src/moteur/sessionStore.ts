// The guest session as the screens need it. The engine holds the real session; only the
// guest language outlives a reload.
import { create } from "zustand";
import { createJSONStorage, devtools, persist } from "zustand/middleware";

export type CaptureMode =
  | "photo_no_ai"
  | "photo_ia"
  | "photo_incrustation"
  | "boomerang"
  | "gif"
  | "video"
  | "video_hd"
  | "question_box";

export type VideoEnLigne = "demandee" | "refusee" | "envoyee";

export interface ChampsDeLaSession {
  sessionId: string | null;
  language: string;
  selectedThemeId: string | null;
  /** The engine's name of the chosen theme (not the name the guest read). */
  selectedThemeName: string | null;
  selectedFormat: string | null;
  capturedPhotoUrl: string | null;
  /** The engine's count of shots in the series being taken, when it gave a number. */
  prisesDeLaSerie: number | null;
  surveyEmail: string | null;
  galleryConsent: boolean | null;
  printImageType: string | null;
  imprimanteEnAttente: boolean;
  tiragesDeLaSeance: number;
  seancePayee: boolean;
  videoEnLigne: VideoEnLigne | null;
  captureMode: CaptureMode | null;
  selectedQuestion: string | null;
  currentJobId: string | null;
  incrustation: Record<string, unknown> | null;
  generationPhase: string | null;
  generatedPhotoUrl: string | null;
  generatedVideoUrl: string | null;
  transformedPhotoUrl: string | null;
}

export interface ActionsDeLaSession {
  setSessionId: (valeur: string | null) => void;
  setLanguage: (valeur: string) => void;
  setSelectedThemeId: (valeur: string | null) => void;
  setSelectedThemeName: (valeur: string | null) => void;
  setSelectedFormat: (valeur: string | null) => void;
  setCapturedPhotoUrl: (valeur: string | null) => void;
  setPrisesDeLaSerie: (valeur: number | null) => void;
  setSurveyEmail: (valeur: string | null) => void;
  setGalleryConsent: (valeur: boolean | null) => void;
  setPrintImageType: (valeur: string | null) => void;
  setImprimanteEnAttente: (valeur: boolean) => void;
  setSeancePayee: (valeur: boolean) => void;
  setVideoEnLigne: (valeur: VideoEnLigne | null) => void;
  setCaptureMode: (valeur: CaptureMode | null) => void;
  setSelectedQuestion: (valeur: string | null) => void;
  setCurrentJobId: (valeur: string | null) => void;
  setIncrustation: (valeur: Record<string, unknown> | null) => void;
  setGenerationPhase: (valeur: string | null) => void;
  setGeneratedPhoto: (valeur: string | null) => void;
  setGeneratedVideo: (valeur: string | null) => void;
  setTransformedPhotoUrl: (valeur: string | null) => void;
  ajouterDesTirages: (n: number) => void;
  poserLesTiragesDeLaSeance: (n: number) => void;
  reset: () => void;
}

export type SessionStore = ChampsDeLaSession & ActionsDeLaSession;

export const CLE_DE_LA_SESSION = "pelmorane-session";

export const SESSION_INITIALE: ChampsDeLaSession = {
  sessionId: null,
  language: "",
  selectedThemeId: null,
  selectedThemeName: null,
  selectedFormat: null,
  capturedPhotoUrl: null,
  prisesDeLaSerie: null,
  surveyEmail: null,
  galleryConsent: null,
  printImageType: null,
  imprimanteEnAttente: false,
  tiragesDeLaSeance: 0,
  seancePayee: false,
  videoEnLigne: null,
  captureMode: null,
  selectedQuestion: null,
  currentJobId: null,
  incrustation: null,
  generationPhase: null,
  generatedPhotoUrl: null,
  generatedVideoUrl: null,
  transformedPhotoUrl: null,
};

const CHAMPS_REMIS_A_ZERO = (Object.keys(SESSION_INITIALE) as (keyof ChampsDeLaSession)[]).filter(
  (champ) => champ !== "language",
);

function nombreDeTirages(n: number): number {
  return Number.isFinite(n) ? Math.max(0, n) : 0;
}

export const useSessionStore = create<SessionStore>()(
  devtools(
    persist(
      (set, get) => {
        const poser =
          <K extends keyof ChampsDeLaSession>(champ: K, action: string) =>
          (valeur: ChampsDeLaSession[K]) =>
            set({ [champ]: valeur } as Pick<ChampsDeLaSession, K>, false, action);
        return {
          ...SESSION_INITIALE,
          setSessionId: poser("sessionId", "setSessionId"),
          setLanguage: poser("language", "setLanguage"),
          setSelectedThemeId: poser("selectedThemeId", "setSelectedThemeId"),
          setSelectedThemeName: poser("selectedThemeName", "setSelectedThemeName"),
          setSelectedFormat: poser("selectedFormat", "setSelectedFormat"),
          setCapturedPhotoUrl: poser("capturedPhotoUrl", "setCapturedPhotoUrl"),
          setPrisesDeLaSerie: poser("prisesDeLaSerie", "setPrisesDeLaSerie"),
          setSurveyEmail: poser("surveyEmail", "setSurveyEmail"),
          setGalleryConsent: poser("galleryConsent", "setGalleryConsent"),
          setPrintImageType: poser("printImageType", "setPrintImageType"),
          setImprimanteEnAttente: poser("imprimanteEnAttente", "setImprimanteEnAttente"),
          setSeancePayee: poser("seancePayee", "setSeancePayee"),
          setVideoEnLigne: poser("videoEnLigne", "setVideoEnLigne"),
          setCaptureMode: poser("captureMode", "setCaptureMode"),
          setSelectedQuestion: poser("selectedQuestion", "setSelectedQuestion"),
          setCurrentJobId: poser("currentJobId", "setCurrentJobId"),
          setIncrustation: poser("incrustation", "setIncrustation"),
          setGenerationPhase: poser("generationPhase", "setGenerationPhase"),
          setGeneratedPhoto: poser("generatedPhotoUrl", "setGeneratedPhoto"),
          setGeneratedVideo: poser("generatedVideoUrl", "setGeneratedVideo"),
          setTransformedPhotoUrl: poser("transformedPhotoUrl", "setTransformedPhotoUrl"),
          ajouterDesTirages: (n) =>
            set(
              (etat) => ({ tiragesDeLaSeance: etat.tiragesDeLaSeance + nombreDeTirages(n) }),
              false,
              "ajouterDesTirages",
            ),
          poserLesTiragesDeLaSeance: (n) =>
            set({ tiragesDeLaSeance: nombreDeTirages(n) }, false, "poserLesTiragesDeLaSeance"),
          reset: () => {
            const etat = get();
            // Nothing to clear: subscribers are not woken for nothing.
            if (CHAMPS_REMIS_A_ZERO.every((champ) => Object.is(etat[champ], SESSION_INITIALE[champ]))) return;
            const { language: _langue, ...reste } = SESSION_INITIALE;
            void _langue;
            set(reste, false, "reset");
          },
        };
      },
      {
        name: CLE_DE_LA_SESSION,
        storage: createJSONStorage(() => localStorage),
        partialize: (etat) => ({ language: etat.language }),
        version: 0,
        // Only a text language comes back from storage; anything else leaves "".
        merge: (persiste, actuel) => {
          const langue = (persiste as { language?: unknown } | undefined)?.language;
          return typeof langue === "string" ? { ...actuel, language: langue } : actuel;
        },
      },
    ),
    { name: "SessionStore" },
  ),
);
