// The engine's two WebSockets share their reconnection rules: never give up, wait longer
// after each failed attempt up to 10 s, give each attempt 5 s.
import ReconnectingWebSocket, { type Options } from "reconnecting-websocket";
import { ORIGINE_WS_DU_MOTEUR } from "@pelmorane/port-moteur";

export const ADRESSE_DU_DIRECT = `${ORIGINE_WS_DU_MOTEUR}/ws/liveview`;
export const ADRESSE_DES_EVENEMENTS = `${ORIGINE_WS_DU_MOTEUR}/ws/events`;

export const REGLAGES_DES_SOCKETS = Object.freeze({
  maxRetries: Number.POSITIVE_INFINITY,
  reconnectionDelayGrowFactor: 1.3,
  maxReconnectionDelay: 10_000,
  connectionTimeout: 5_000,
} satisfies Options);

export interface SocketSuivie {
  socket: ReconnectingWebSocket;
  /** The connection of the moment under the reconnecting socket, if any. */
  courante: () => WebSocket | null;
}

/**
 * A reconnecting socket that also keeps its connection of the moment: leaving the page closes
 * that one directly, which frees the engine's single live-view seat before the next page asks.
 */
export function ouvrirUneSocket(adresse: string, Base: typeof WebSocket = WebSocket): SocketSuivie {
  let courante: WebSocket | null = null;
  const Suivie = new Proxy(Base, {
    construct(Cible, args: ConstructorParameters<typeof WebSocket>) {
      courante = new Cible(...args);
      return courante;
    },
  });
  const socket = new ReconnectingWebSocket(adresse, undefined, { ...REGLAGES_DES_SOCKETS, WebSocket: Suivie });
  return { socket, courante: () => courante };
}
