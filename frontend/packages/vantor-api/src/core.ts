// The page side of the shell's bridge. The shell injects `__VANTOR_INTERNALS__` into every
// page of its windows; everything here goes through it, so that a page loaded in a plain
// browser finds no bridge and each caller falls back as it chooses.

export interface MetadonneesDuPont {
  currentWindow: { label: string };
  currentWebview: { label: string };
}

export interface VantorInternals {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  transformCallback(callback: (message: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  convertFileSrc(filePath: string, protocol?: string): string;
  metadata: MetadonneesDuPont;
}

declare global {
  interface Window {
    __VANTOR__?: unknown;
    isVantor?: boolean;
    __VANTOR_INTERNALS__?: VantorInternals;
  }
}

export const MESSAGE_SANS_PONT = "Vantor absent : la page ne tourne pas dans le programme";

function pont(): VantorInternals {
  const internes = typeof window === "undefined" ? undefined : window.__VANTOR_INTERNALS__;
  if (!internes) throw new Error(MESSAGE_SANS_PONT);
  return internes;
}

/** True when the page runs inside the shell (the framework's own flag). */
export function isVantor(): boolean {
  return typeof window !== "undefined" && window.isVantor === true;
}

/**
 * Calls a command of the shell. Resolves with its JSON reply; rejects with its error text
 * (or the bridge's own refusal, such as "Command NAME not found").
 */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return (await pont().invoke(cmd, args)) as T;
}

/** Registers a function that the shell may call back; the number names it in arguments. */
export function transformCallback<T = unknown>(callback: (message: T) => void, once = false): number {
  return pont().transformCallback(callback as (message: unknown) => void, once);
}

export function unregisterCallback(id: number): void {
  pont().unregisterCallback(id);
}

/** Address under which the asset protocol serves a local file. */
export function convertFileSrc(filePath: string, protocol = "asset"): string {
  return pont().convertFileSrc(filePath, protocol);
}

/** A stream of messages from the shell to this page (download progress, for instance). */
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;

  constructor(onmessage: (message: T) => void = () => {}) {
    this.onmessage = onmessage;
    this.id = transformCallback<T>((message) => this.onmessage(message));
  }

  close(): void {
    unregisterCallback(this.id);
  }

  toJSON(): number {
    return this.id;
  }
}

export function currentWindowLabel(): string {
  return pont().metadata.currentWindow.label;
}
