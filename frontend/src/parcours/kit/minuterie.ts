// What the screen time-out bar shows for a time left, in seconds.

export const ROUGE_DU_REMPLISSAGE = "#ef4444";
export const ORANGE_DU_REMPLISSAGE = "#f59e0b";
export const ROUGE_DU_TEMPS = "#f87171";

/** By the whole seconds shown, so that the colour and the figure change together. */
export function couleurDuRemplissage(restant: number, accent: string): string {
  const secondes = Math.ceil(restant);
  if (secondes <= 10) return ROUGE_DU_REMPLISSAGE;
  if (secondes <= 30) return ORANGE_DU_REMPLISSAGE;
  return accent;
}

export function tempsEnRouge(restant: number): boolean {
  return Math.ceil(restant) <= 10;
}

/** 65 → "1:05"; 42 → "42s". */
export function texteDuTemps(secondes: number): string {
  const s = Math.max(0, Math.ceil(secondes));
  if (s >= 60) return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
  return `${s}s`;
}

/** The fill's width in percent, within 0-100. */
export function partRestante(restant: number, duree: number): number {
  if (!(duree > 0)) return 0;
  return Math.min(100, Math.max(0, (restant / duree) * 100));
}
