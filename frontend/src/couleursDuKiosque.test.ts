// The kiosk's web view (Qt WebEngine 6.4, a Chromium older than oklch()) draws nothing for
// the colours of Tailwind's palette: "text-slate-900" leaves the text in its parent's colour,
// "bg-red-500" leaves no background. The page gives its colours in hex, or through avecAlpha.
import { expect, it } from "vitest";

const SOURCES = import.meta.glob<string>(["./**/*.tsx", "!./**/*.test.tsx"], { query: "?raw", import: "default", eager: true });

const COULEUR_DE_LA_PALETTE =
  /\b(?:text|bg|border|ring|fill|stroke|from|via|to|outline|divide|placeholder|accent|caret|decoration|shadow)-(?:slate|gray|zinc|neutral|stone|red|orange|amber|yellow|lime|green|emerald|teal|cyan|sky|blue|indigo|violet|purple|fuchsia|pink|rose)-\d{2,3}\b/g;

it("aucune couleur de la palette de Tailwind dans les écrans de la page", () => {
  expect(Object.keys(SOURCES).length).toBeGreaterThan(50);
  const trouvees = Object.entries(SOURCES).flatMap(([chemin, source]) => [...source.matchAll(COULEUR_DE_LA_PALETTE)].map((m) => `${chemin} : ${m[0]}`));
  expect(trouvees).toEqual([]);
});
