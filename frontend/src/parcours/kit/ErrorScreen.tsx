// The full-window page of a screen that cannot go on (its bundle failed to load): what
// happened, the renter's contact, and the ways out the screen offers.
import { TriangleAlert } from "lucide-react";

import { useSystemTexts } from "../../socle/textes/useSystemTexts";
import { ContactDuLoueur } from "../cadre/ContactDuLoueur";
import { useAssistance } from "../cadre/contextes";
import { avecAlpha } from "./avecAlpha";

export const CODE_DE_L_ECRAN_PAR_DEFAUT = "BOOTH-LOAD";

export interface TextesDeLEcranDErreur {
  message?: string;
  submessage?: string;
  buttonRetry?: string;
  buttonHome?: string;
}

export interface ErrorScreenProps {
  error?: unknown;
  message?: string;
  onRetry?: () => void;
  onGoHome?: () => void;
  showDetails?: boolean;
  accentColor?: string;
  textColor?: string;
  backgroundColor?: string;
  texts?: TextesDeLEcranDErreur;
}

function champ(objet: unknown, cle: "code" | "message"): string | undefined {
  if (typeof objet !== "object" || objet === null) return undefined;
  const valeur = (objet as Record<string, unknown>)[cle];
  return typeof valeur === "string" && valeur !== "" ? valeur : undefined;
}

export function ErrorScreen({
  error,
  message,
  onRetry,
  onGoHome,
  showDetails = false,
  accentColor = "#8b5cf6",
  textColor = "#FFFFFF",
  backgroundColor = "#0F172A",
  texts,
}: ErrorScreenProps) {
  const t = useSystemTexts("boothSystem");
  const assistance = useAssistance();
  const details = assistance ? assistance.details_techniques : showDetails;
  const messageDeLErreur = champ(error, "message");
  return (
    <div
      role="alert"
      data-testid="ecran-d-erreur"
      className="fixed inset-0 flex flex-col items-center justify-center gap-5 p-8 text-center"
      style={{ background: backgroundColor, color: textColor }}
    >
      <div className="flex items-center justify-center rounded-full" style={{ width: 80, height: 80, background: "rgba(239, 68, 68, 0.15)" }}>
        <TriangleAlert size={40} color="#ef4444" aria-hidden="true" />
      </div>
      <h1 className="text-2xl font-semibold">{message ?? texts?.message ?? t("errorScreen.title")}</h1>
      <p style={{ color: avecAlpha(textColor, 0.6) }}>{texts?.submessage ?? t("errorScreen.message")}</p>
      <ContactDuLoueur assistance={assistance} accentColor={accentColor} textColor={textColor} erreur />
      {error !== undefined && details && messageDeLErreur ? (
        <pre className="max-w-[80%] whitespace-pre-wrap break-all font-mono text-xs" style={{ color: "#f87171" }} data-testid="details-de-l-erreur">
          {messageDeLErreur}
        </pre>
      ) : null}
      <div className="flex flex-wrap items-center justify-center gap-4">
        {onRetry ? (
          <button
            type="button"
            data-testid="bouton-reessayer"
            onClick={onRetry}
            className="rounded-[0.75rem] px-6 py-3 font-medium"
            style={{ background: accentColor, color: "#FFFFFF", minWidth: 140 }}
          >
            {texts?.buttonRetry ?? t("errorScreen.retry")}
          </button>
        ) : null}
        {onGoHome ? (
          <button
            type="button"
            data-testid="bouton-accueil"
            onClick={onGoHome}
            className="rounded-[0.75rem] px-6 py-3 font-medium"
            style={{ background: avecAlpha(textColor, 0.063), border: `1px solid ${avecAlpha(textColor, 0.19)}`, color: textColor }}
          >
            {texts?.buttonHome ?? t("errorScreen.backHome")}
          </button>
        ) : null}
      </div>
      {error !== undefined && error !== null ? (
        <span className="absolute right-4 bottom-4 font-mono text-xs" style={{ opacity: 0.4 }} data-testid="code-de-l-ecran-d-erreur">
          {champ(error, "code") ?? CODE_DE_L_ECRAN_PAR_DEFAUT}
        </span>
      ) : null}
    </div>
  );
}
