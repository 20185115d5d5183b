// Translucent colours of the guest screens, from the event's colours as the engine gives them.

const HEXADECIMALE = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i;

/**
 * "#abc" with 0.25 → "rgba(170, 187, 204, 0.25)"; any other colour text goes through
 * color-mix, so that names and rgb() colours keep working.
 */
export function avecAlpha(couleur: string, alpha: number): string {
  const propre = couleur.trim();
  const hex = HEXADECIMALE.exec(propre)?.[1];
  if (hex) {
    const complet = hex.length === 3 ? [...hex].map((c) => c + c).join("") : hex;
    const canal = (i: number) => parseInt(complet.slice(i, i + 2), 16);
    return `rgba(${canal(0)}, ${canal(2)}, ${canal(4)}, ${alpha})`;
  }
  const pourcentage = Math.round(alpha * 1000) / 10;
  return `color-mix(in srgb, ${couleur} ${pourcentage}%, transparent)`;
}
