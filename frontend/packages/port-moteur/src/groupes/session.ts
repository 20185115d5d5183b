import type { AxiosInstance } from "axios";
import { lire, poster, type Reponse } from "./commun";

/** The chosen background is unknown to the engine. */
export const CODE_FOND_INCONNU = "INCRUSTATION-FOND-INCONNU";
/** The engine has no room left to start a session. */
export const CODE_DISQUE_PLEIN = "SESSION-DISK-FULL";

export type Vide = Reponse<object>;

export interface MasqueDeSession {
  mask_id: string | null;
  mask_info?: Reponse<{ analysis?: Reponse<{ zone1?: unknown }> }> | null;
}

export function groupeSession(client: AxiosInstance) {
  return {
    start: (body?: Record<string, unknown>) => poster<Reponse<{ session_id: string }>>(client, "/session/start", body ?? {}),
    reset: () => poster<Vide>(client, "/session/reset"),
    selectTheme: (body: { theme_id: string | null; theme_name?: string | null }) => poster<Vide>(client, "/session/theme", body),
    selectBackground: (body: { background_id: string }) => poster<Vide>(client, "/session/background", body),
    selectFormat: (body: { format: string }) => poster<Vide>(client, "/session/format", body),
    selectMask: (body: { mask_id: string; event_id: string }) => poster<Vide>(client, "/session/mask", body),
    clearMask: async () => (await client.delete<Vide>("/session/mask")).data,
    getMask: () => lire<Reponse<MasqueDeSession>>(client, "/session/mask"),
    autoSelectMask: (body: { event_id: string; capture_mode: string }) =>
      poster<Vide>(client, "/session/mask/auto-select", body),
    selectCaptureMode: (mode: string) => poster<Vide>(client, "/session/capture-mode", { capture_mode: mode }),
    setGalleryConsent: (consent: boolean, label?: string) =>
      poster<Vide>(client, "/session/gallery-consent", label === undefined ? { consent } : { consent, label }),
    submitSurvey: (body: { answers: unknown; final: boolean }) => poster<Vide>(client, "/session/survey", body),
    skipSurvey: () => poster<Vide>(client, "/session/survey/skip"),
    /** An address the session already knows, trimmed, or null. */
    emailConnu: async (pour?: string): Promise<string | null> => {
      const reponse = await lire<Reponse<{ email?: unknown }>>(
        client,
        "/session/email-connu",
        pour !== undefined ? { params: { pour } } : undefined,
      );
      const email = reponse?.email;
      return typeof email === "string" && email.trim() !== "" ? email.trim() : null;
    },
    getQr: () =>
      lire<Reponse<{ qr_url?: string | null; gallery_qr?: { url?: string; code?: string } | null }>>(client, "/session/qr"),
    continueWithPhoto: () => poster<Reponse<{ photo_url?: string }>>(client, "/session/continue-with-photo"),
  };
}
