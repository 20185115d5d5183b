// Loaders of the guest screens: the inline circle, the whole-screen one while a screen's
// bundle loads, and the journey's waiting page.
import type { CSSProperties } from "react";

import { pileDePolices } from "../../moteur/configuration/policesWeb";
import { useSystemTexts } from "../../socle/textes/useSystemTexts";
import { avecAlpha } from "./avecAlpha";

type Taille = "sm" | "md" | "lg";

const CERCLES: Record<Taille, { cote: number; bordure: number }> = {
  sm: { cote: 16, bordure: 2 },
  md: { cote: 20, bordure: 2 },
  lg: { cote: 24, bordure: 3 },
};

function cercle(couleur: string, cote: number, bordure: number): CSSProperties {
  return {
    width: cote,
    height: cote,
    borderRadius: "50%",
    borderStyle: "solid",
    borderWidth: bordure,
    borderColor: avecAlpha(couleur, 0.25),
    borderTopColor: couleur,
  };
}

export function Spinner({ color = "#FFFFFF", size = "md" }: { color?: string; size?: Taille }) {
  const t = useSystemTexts("boothSystem");
  const { cote, bordure } = CERCLES[size];
  return (
    <span
      role="status"
      aria-label={t("chargement")}
      data-testid="spinner"
      className="inline-block shrink-0 animate-spin"
      style={cercle(color, cote, bordure)}
    />
  );
}

const COTES_DE_L_ECRAN: Record<Taille, number> = { sm: 32, md: 48, lg: 64 };

export function LoadingScreen({ accentColor = "#8b5cf6", size = "md" }: { accentColor?: string; size?: Taille }) {
  const cote = COTES_DE_L_ECRAN[size];
  return (
    <div className="flex h-full w-full items-center justify-center bg-transparent" data-testid="ecran-de-chargement">
      <div className="animate-spin" style={cercle(accentColor, cote, size === "sm" ? 3 : 4)} />
    </div>
  );
}

export interface AttenteDuParcoursProps {
  accentColor: string;
  textColor: string;
  fontFamily?: string;
  texte?: string;
  parDessus?: boolean;
}

export function AttenteDuParcours({ accentColor, textColor, fontFamily, texte, parDessus = false }: AttenteDuParcoursProps) {
  return (
    <div
      role="status"
      data-testid="attente-du-parcours"
      className={parDessus ? "fixed inset-0 flex flex-col items-center justify-center gap-8" : "flex h-full w-full flex-col items-center justify-center gap-8"}
      style={{ zIndex: parDessus ? 20 : undefined, fontFamily: pileDePolices(fontFamily) }}
    >
      <div
        className="animate-spin"
        style={{
          width: 96,
          height: 96,
          borderRadius: "50%",
          border: `4px solid ${avecAlpha(accentColor, 0.125)}`,
          borderTopColor: accentColor,
          borderRightColor: avecAlpha(accentColor, 0.376),
          animationDuration: "1.2s",
        }}
      />
      {texte ? (
        <p className="px-8 text-center text-xl" style={{ color: avecAlpha(textColor, 0.8) }}>
          {texte}
        </p>
      ) : null}
    </div>
  );
}
