// The card reader's countdown: read once from the attempt's deadline, then counted down
// locally, so that a clock step between the engine and the page never makes it jump.

export const MAXIMUM_DE_LA_CARTE_S = 180;

/** Seconds left when the card view first shows; none when the deadline is no readable date. */
export function secondesDeDepart(carteExpireAt: unknown, maintenant: number): number | null {
  if (typeof carteExpireAt !== "string" || carteExpireAt.trim() === "") return null;
  const fin = Date.parse(carteExpireAt);
  if (!Number.isFinite(fin)) return null;
  const secondes = Math.ceil((fin - maintenant) / 1000);
  const bornees = Math.min(MAXIMUM_DE_LA_CARTE_S, Math.max(0, secondes));
  // A deadline already past reads as a reader that just started waiting.
  return bornees === 0 ? MAXIMUM_DE_LA_CARTE_S : bornees;
}

/** "2:05". */
export function minutesEtSecondes(secondes: number): string {
  const s = Math.max(0, Math.floor(secondes));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}
