// Events between the shell and its pages: the shell's own events, and events that pages
// send each other through it.
import { invoke, transformCallback, unregisterCallback } from "./core";

export interface Event<T> {
  event: string;
  id: number;
  payload: T;
}

export type EventCallback<T> = (event: Event<T>) => void;
export type UnlistenFn = () => Promise<void>;

export interface Options {
  /** Only events addressed to this window label (or to every page); none hears everything. */
  target?: string;
}

export const EVENEMENTS_DE_FENETRE = {
  CREEE: "vantor://created",
  ERREUR: "vantor://error",
  DETRUITE: "vantor://destroyed",
  DEMANDE_DE_FERMETURE: "vantor://close-requested",
} as const;

export async function listen<T>(event: string, handler: EventCallback<T>, options: Options = {}): Promise<UnlistenFn> {
  const handlerId = transformCallback<Event<T>>(handler);
  let eventId: number;
  try {
    eventId = await invoke<number>("plugin:event|listen", { event, target: options.target ?? null, handler: handlerId });
  } catch (erreur) {
    unregisterCallback(handlerId);
    throw erreur;
  }
  return async () => {
    unregisterCallback(handlerId);
    await invoke("plugin:event|unlisten", { event, eventId });
  };
}

export async function once<T>(event: string, handler: EventCallback<T>, options: Options = {}): Promise<UnlistenFn> {
  // The event may come before listen() resolves: a const would still be in its dead zone.
  let arret: UnlistenFn | undefined;
  let recu = false;
  // eslint-disable-next-line prefer-const
  arret = await listen<T>(
    event,
    (evenement) => {
      if (recu) return;
      recu = true;
      void arret?.().catch(() => {});
      handler(evenement);
    },
    options,
  );
  return arret;
}

/** Sends an event to every page, this one included. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke("plugin:event|emit", { event, payload: payload ?? null });
}

/** Sends an event addressed to one window label. */
export async function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  await invoke("plugin:event|emit_to", { target, event, payload: payload ?? null });
}
