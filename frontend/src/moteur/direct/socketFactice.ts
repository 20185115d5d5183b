import { expect, vi } from "vitest";

// A stand-in for the browser's WebSocket in the tests: each connection the page opens is kept,
// and the test plays the engine's side on it (open, messages, close codes).
export class SocketFactice extends EventTarget {
  static readonly CONNECTING = 0;
  static readonly OPEN = 1;
  static readonly CLOSING = 2;
  static readonly CLOSED = 3;
  readonly CONNECTING = 0;
  readonly OPEN = 1;
  readonly CLOSING = 2;
  readonly CLOSED = 3;

  /** Every connection opened since the last `oublier()`, oldest first. */
  static connexions: SocketFactice[] = [];
  static oublier() {
    SocketFactice.connexions = [];
  }
  static derniere(): SocketFactice {
    const derniere = SocketFactice.connexions.at(-1);
    if (!derniere) throw new Error("aucune connexion ouverte");
    return derniere;
  }

  readyState = SocketFactice.CONNECTING;
  binaryType: BinaryType = "blob";
  envoyes: string[] = [];
  fermeture: { code?: number; reason?: string } | null = null;

  constructor(
    readonly url: string,
    readonly protocols?: string | string[],
  ) {
    super();
    SocketFactice.connexions.push(this);
  }

  send(donnees: string) {
    if (this.readyState !== SocketFactice.OPEN) throw new Error("envoi sur une connexion fermée");
    this.envoyes.push(donnees);
  }

  /** The commands the page sent, in order. */
  commandes(): unknown[] {
    return this.envoyes.map((e) => (JSON.parse(e) as { command: unknown }).command);
  }

  close(code?: number, reason?: string) {
    if (this.readyState === SocketFactice.CLOSED) return;
    this.fermeture = { code, reason };
    this.terminer(code ?? 1005, reason ?? "");
  }

  // The engine's side.
  ouvrir() {
    this.readyState = SocketFactice.OPEN;
    this.dispatchEvent(new Event("open"));
  }
  recevoir(donnees: unknown) {
    this.dispatchEvent(new MessageEvent("message", { data: donnees }));
  }
  recevoirDuJson(objet: unknown) {
    this.recevoir(JSON.stringify(objet));
  }
  /** Closed by the engine (4000: seat taken), or cut (1006). */
  terminer(code: number, raison = "") {
    this.readyState = SocketFactice.CLOSED;
    this.dispatchEvent(Object.assign(new Event("close"), { code, reason: raison, wasClean: code !== 1006 }));
  }
}

// The reconnecting socket's next connection, which comes within its longest delay (10 s), on
// the tests' fake timers.
export async function connexionSuivante(avant: number): Promise<SocketFactice> {
  for (let attente = 0; attente <= 10_000 && SocketFactice.connexions.length === avant; attente += 50)
    await vi.advanceTimersByTimeAsync(50);
  expect(SocketFactice.connexions.length).toBe(avant + 1);
  return SocketFactice.derniere();
}
