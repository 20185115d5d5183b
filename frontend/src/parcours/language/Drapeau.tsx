// The languages' flags, drawn rather than taken from emoji, which Windows does not draw as
// flags.
import { useId, type ReactNode } from "react";

const CLAIR = "#F2F2F2";

const bandesVerticales = (a: string, b: string, c: string) => (
  <>
    <rect width="20" height="40" fill={a} />
    <rect x="20" width="20" height="40" fill={b} />
    <rect x="40" width="20" height="40" fill={c} />
  </>
);

const bandesHorizontales = (a: string, b: string, c: string) => (
  <>
    <rect width="60" height="13.34" fill={a} />
    <rect y="13.33" width="60" height="13.34" fill={b} />
    <rect y="26.66" width="60" height="13.34" fill={c} />
  </>
);

/** Five points around (cx, cy): outer radius r, inner 0.382 r. */
function etoile(cx: number, cy: number, r: number): string {
  const points: string[] = [];
  for (let i = 0; i < 10; i++) {
    const rayon = i % 2 === 0 ? r : r * 0.382;
    const angle = -Math.PI / 2 + (i * Math.PI) / 5;
    points.push(`${(cx + rayon * Math.cos(angle)).toFixed(2)},${(cy + rayon * Math.sin(angle)).toFixed(2)}`);
  }
  return points.join(" ");
}

const DESSINS: Readonly<Record<string, ReactNode>> = {
  fr: bandesVerticales("#0B2A75", CLAIR, "#C1272D"),
  it: bandesVerticales("#0F7B3E", CLAIR, "#C1272D"),
  de: bandesHorizontales("#161616", "#C1272D", "#F0C419"),
  nl: bandesHorizontales("#AE1C28", CLAIR, "#21468B"),
  ru: bandesHorizontales(CLAIR, "#0039A6", "#D52B1E"),
  es: (
    <>
      <rect width="60" height="40" fill="#C60B1E" />
      <rect y="10" width="60" height="20" fill="#FFC400" />
    </>
  ),
  pt: (
    <>
      <rect width="60" height="40" fill="#C1272D" />
      <rect width="24" height="40" fill="#0F7B3E" />
      <circle cx="24" cy="20" r="7" fill="#F0C419" />
    </>
  ),
  ja: (
    <>
      <rect width="60" height="40" fill={CLAIR} />
      <circle cx="30" cy="20" r="11" fill="#BC002D" />
    </>
  ),
  zh: (
    <>
      <rect width="60" height="40" fill="#DE2910" />
      <polygon points={etoile(11, 11, 6)} fill="#FFDE00" />
    </>
  ),
  ko: (
    <>
      <rect width="60" height="40" fill={CLAIR} />
      <path d="M20 20a10 10 0 0 1 20 0Z" fill="#CD2E3A" />
      <path d="M20 20a10 10 0 0 0 20 0Z" fill="#0047A0" />
    </>
  ),
  ar: (
    <>
      <rect width="60" height="40" fill="#0F7B3E" />
      <rect x="14" y="24" width="32" height="2.5" fill={CLAIR} />
      <rect x="14" y="14" width="32" height="5" rx="2.5" fill={CLAIR} opacity="0.85" />
    </>
  ),
  en: (
    <>
      <rect width="60" height="40" fill="#012169" />
      <path d="M0 0L60 40M60 0L0 40" stroke={CLAIR} strokeWidth="8" />
      <path d="M0 0L60 40M60 0L0 40" stroke="#C8102E" strokeWidth="4" />
      <path d="M30 0V40M0 20H60" stroke={CLAIR} strokeWidth="13" />
      <path d="M30 0V40M0 20H60" stroke="#C8102E" strokeWidth="8" />
    </>
  ),
};

export function Drapeau({ code, largeur }: { code: string; largeur: number }) {
  const decoupe = useId().replace(/:/g, "");
  const dessin = DESSINS[code];
  return (
    <svg
      viewBox="0 0 60 40"
      width={largeur}
      height={Math.round((largeur * 2) / 3)}
      data-drapeau={dessin ? code : "inconnu"}
      aria-hidden="true"
    >
      <clipPath id={decoupe}>
        <rect width="60" height="40" rx="3" />
      </clipPath>
      <g clipPath={`url(#${decoupe})`}>{dessin ?? <rect width="60" height="40" fill="#8A8A8A" opacity="0.35" />}</g>
    </svg>
  );
}
