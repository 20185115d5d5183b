// Where the engine answers. The engine listens on this PC only; tests and development may
// point the page at another local port, never at another host.

export const ORIGINE_PAR_DEFAUT = "http://localhost:17420";

const ORIGINE_LOCALE = /^http:\/\/(localhost|127\.0\.0\.1|\[::1\]):\d{1,5}$/;

declare global {
  // Set by a test harness before the page loads (for instance an engine on a free port).
  var __ORIGINE_DU_MOTEUR__: string | undefined;
}

function choisirLOrigine(): string {
  const candidates = [
    typeof globalThis !== "undefined" ? globalThis.__ORIGINE_DU_MOTEUR__ : undefined,
    import.meta.env?.VITE_ORIGINE_DU_MOTEUR as string | undefined,
  ];
  for (const candidate of candidates) {
    if (typeof candidate === "string" && ORIGINE_LOCALE.test(candidate.trim())) return candidate.trim();
  }
  return ORIGINE_PAR_DEFAUT;
}

/** "http://localhost:17420", unless a local test origin was given. */
export const ORIGINE_DU_MOTEUR = choisirLOrigine();
/** The same origin for WebSockets. */
export const ORIGINE_WS_DU_MOTEUR = ORIGINE_DU_MOTEUR.replace(/^http/, "ws");
/** Base of every REST path of the engine. */
export const BASE_API = `${ORIGINE_DU_MOTEUR}/api/v1`;

/** Version of the page, sent with journal events and the capture assembly. */
export const VERSION_DE_LA_PAGE = "0.9.6";
