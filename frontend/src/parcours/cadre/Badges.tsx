// The frame's small status badges: prints left, and the booth's connection.
import { useQuery } from "@tanstack/react-query";
import { Printer, Wifi, WifiOff } from "lucide-react";

import { useLangueDesTextes } from "../../socle/textes/useSystemTexts";
import { avecAlpha } from "../kit/avecAlpha";
import { flouDeFond, useSansFlou } from "./contextes";
import { lireLeCompteurDImpressions } from "./compteurDImpressions";
import { TEXTES_DU_CADRE } from "./textes";

const ECRANS_DE_L_IMPRESSION = new Set(["results", "print_confirmation", "printing", "thank_you"]);

/** "always", "idle" on the idle screen, "print" on the print screens; "none" (or anything else) never. */
export function compteurMontre(affichage: unknown, ecran: string): boolean {
  if (affichage === "always") return true;
  if (affichage === "idle") return ecran === "idle";
  if (affichage === "print") return ECRANS_DE_L_IMPRESSION.has(ecran);
  return false;
}

/** The bar's colour: red under 10 %, amber under 25 %, green otherwise. */
export function couleurDuCompteur(part: number): string {
  if (part < 0.1) return "#ef4444";
  if (part < 0.25) return "#f59e0b";
  return "#22c55e";
}

export function partRestante(restant: number, capacite: number): number {
  if (capacite === 0) return 0;
  return Math.min(1, Math.max(0, restant / capacite));
}

export function BadgeDuCompteur({ accentColor, textColor }: { accentColor: string; textColor: string }) {
  const sansFlou = useSansFlou();
  const { data } = useQuery({
    queryKey: ["print-counter-booth"],
    queryFn: lireLeCompteurDImpressions,
    refetchInterval: 30_000,
    staleTime: 25_000,
  });
  if (!data || data.remaining === null || data.capacity === null) return null;
  const part = partRestante(data.remaining, data.capacity);
  return (
    <div
      data-testid="badge-compteur-d-impressions"
      className="flex items-center gap-2 rounded-lg px-2.5 py-1.5 text-sm"
      style={{
        color: textColor,
        background: avecAlpha(accentColor, 0.15),
        border: `1px solid ${avecAlpha(accentColor, 0.3)}`,
        ...flouDeFond(6, sansFlou),
      }}
    >
      <Printer size={16} aria-hidden="true" />
      <span>{data.remaining}</span>
      <span className="relative overflow-hidden rounded-full" style={{ width: 32, height: 3, background: avecAlpha(textColor, 0.2) }}>
        <span
          data-testid="barre-du-compteur"
          className="absolute inset-y-0 left-0"
          style={{ width: `${part * 100}%`, background: couleurDuCompteur(part) }}
        />
      </span>
    </div>
  );
}

export interface ReglagesDuBadgeDeConnexion {
  connectivity_badge_enabled?: unknown;
  connectivity_badge_screens?: unknown;
  connectivity_badge_visibility?: unknown;
}

/** Whether the connection badge shows on this screen, online or not. */
export function badgeDeConnexionMontre(reglages: ReglagesDuBadgeDeConnexion, ecran: string, enLigne: boolean): boolean {
  if (reglages.connectivity_badge_enabled !== true) return false;
  const ecrans = Array.isArray(reglages.connectivity_badge_screens) ? reglages.connectivity_badge_screens : ["all"];
  const liste = ecrans.includes("all") || ecrans.includes(ecran) || (ecran === "email_input" && ecrans.includes("email"));
  if (!liste) return false;
  const visibilite = typeof reglages.connectivity_badge_visibility === "string" ? reglages.connectivity_badge_visibility : "offline_only";
  if (visibilite === "both") return true;
  if (visibilite === "online_only") return enLigne;
  return !enLigne;
}

export function BadgeDeConnexion({ enLigne, accentColor, textColor }: { enLigne: boolean; accentColor: string; textColor: string }) {
  const Icone = enLigne ? Wifi : WifiOff;
  const textes = TEXTES_DU_CADRE[useLangueDesTextes()];
  return (
    <div
      data-testid="badge-de-connexion"
      title={enLigne ? textes.connecte : textes.horsLigne}
      className="flex items-center justify-center rounded-full"
      style={{ width: 38, height: 38, color: enLigne ? textColor : "#ef4444", background: avecAlpha(accentColor, 0.15) }}
    >
      <Icone size={18} aria-hidden="true" />
    </div>
  );
}
