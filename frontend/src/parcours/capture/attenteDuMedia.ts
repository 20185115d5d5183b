// How long a guest waited for a media: from the shot (or the assembly) to the screen that
// shows what it made. One page-wide start instant, on the page's monotonic clock.
import { journaliserUnMedia } from "@pelmorane/port-moteur/journal";

let debut: number | null = null;

export function commencerLAttenteDuMedia(): void {
  debut = performance.now();
}

/** Hands the wait to the screen journal once; nothing when no wait was started. */
export function signalerLeMediaAffiche(etape: string, mode: string): void {
  if (debut === null) return;
  const attente = performance.now() - debut;
  debut = null;
  journaliserUnMedia(etape, mode, attente);
}

/** A new session starts: a wait begun in the previous one no longer counts. */
export function oublierLAttenteDuMedia(): void {
  debut = null;
}
