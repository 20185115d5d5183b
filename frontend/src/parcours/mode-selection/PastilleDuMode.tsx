// The price badge under a mode tile: a price, an announcement, free, or unavailable.
import type { CSSProperties } from "react";

import type { BadgeDeMode } from "../../commerce-et-effets/offre/offre";
import { avecAlpha } from "../kit/avecAlpha";
import { longueurMultipliee } from "../kit/mesures";

export function PastilleDuMode({
  mode,
  badge,
  facteur,
  accentColor,
  textColor,
  textes,
}: {
  mode: string;
  badge: BadgeDeMode;
  facteur: number;
  accentColor: string;
  textColor: string;
  textes: { gratuit: string; indisponible: string };
}) {
  if (badge.type === "aucune") return null;
  const commun: CSSProperties = {
    fontSize: longueurMultipliee("1.05rem", facteur),
    fontVariantNumeric: "tabular-nums",
    padding: "0.3rem 1rem",
  };
  const testId = `pastille-${mode}`;
  switch (badge.type) {
    case "prix":
      return (
        <span data-testid={testId} className="rounded-full font-semibold" style={{ ...commun, background: avecAlpha(accentColor, 0.28) }}>
          {badge.prix}
        </span>
      );
    case "annonce":
      return (
        <span
          data-testid={testId}
          className={badge.libre ? "font-normal" : "font-semibold"}
          style={{
            ...commun,
            maxWidth: "16rem",
            textAlign: "center",
            lineHeight: 1.3,
            borderRadius: "0.9rem",
            ...(badge.libre
              ? { border: `1.5px solid ${avecAlpha(textColor, 0.28)}` }
              : { background: avecAlpha(accentColor, 0.22), border: `1.5px solid ${avecAlpha(accentColor, 0.55)}` }),
          }}
        >
          {badge.lignes.map((ligne, i) => (
            <span key={i} className="block whitespace-nowrap" data-testid="ligne-de-l-annonce">
              {ligne}
            </span>
          ))}
        </span>
      );
    case "gratuit":
      return (
        <span data-testid={testId} className="rounded-full" style={{ ...commun, border: `1.5px solid ${avecAlpha(textColor, 0.28)}` }}>
          {textes.gratuit}
        </span>
      );
    case "indisponible":
    case "attente":
      return (
        <span
          data-testid={testId}
          className="rounded-full"
          aria-hidden={badge.type === "attente" || undefined}
          style={{
            ...commun,
            border: `1.5px dashed ${avecAlpha(textColor, 0.45)}`,
            visibility: badge.type === "attente" ? "hidden" : undefined,
          }}
        >
          {textes.indisponible}
        </span>
      );
  }
}
