// The booth's QR codes (the renter's contact, the privacy notice): dark modules on white in a
// white box edged with the event's accent.
import { useMemo } from "react";
import QRCode from "qr.js/lib/QRCode";
import ErrorCorrectLevel from "qr.js/lib/ErrorCorrectLevel";

import { APPARENCE_INTEGREE } from "../../moteur/configuration/configurationActive";

export interface CodeQrProps {
  url: string | null | undefined;
  size?: number;
  accentColor?: string;
}

/** The text as UTF-8 bytes, one character per byte: qr.js writes each character's low 8 bits. */
function enOctetsUtf8(texte: string): string {
  let octets = "";
  for (const octet of new TextEncoder().encode(texte)) octets += String.fromCharCode(octet);
  return octets;
}

/**
 * The modules of the code, level M. The package's own entry point is avoided on purpose: it
 * takes the level with `||`, so level M (0) silently becomes H.
 */
export function modulesDuCode(url: string): boolean[][] | null {
  const code = new QRCode(-1, ErrorCorrectLevel.M);
  code.addData(enOctetsUtf8(url));
  try {
    code.make();
  } catch {
    // Too long for the largest code: drawing nothing keeps the screen alive.
    return null;
  }
  return code.modules;
}

/** One path for all dark modules, in module units. */
export function cheminDesModules(modules: readonly (readonly boolean[])[]): string {
  let chemin = "";
  modules.forEach((ligne, y) =>
    ligne.forEach((sombre, x) => {
      if (sombre) chemin += `M${x} ${y}h1v1h-1z`;
    }),
  );
  return chemin;
}

export function CodeQr({ url, size = 80, accentColor = APPARENCE_INTEGREE.accentColor }: CodeQrProps) {
  const modules = useMemo(() => (url ? modulesDuCode(url) : null), [url]);
  if (!modules) return null;
  const cote = modules.length;
  return (
    <div
      className="code-qr"
      style={{ display: "inline-block", lineHeight: 0, background: "#FFFFFF", border: `1px solid ${accentColor}`, borderRadius: 6, padding: 4 }}
    >
      <svg
        role="img"
        aria-label={url ?? undefined}
        width={size}
        height={size}
        viewBox={`0 0 ${cote} ${cote}`}
        shapeRendering="crispEdges"
      >
        <rect width={cote} height={cote} fill="#FFFFFF" />
        <path d={cheminDesModules(modules)} fill="#000000" />
      </svg>
    </div>
  );
}
