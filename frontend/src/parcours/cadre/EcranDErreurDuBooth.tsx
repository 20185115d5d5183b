// What replaces a guest screen that failed to draw: a short countdown, then the idle screen.
// In English only, like the root's error screen: it must show even when the texts failed.
import { useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { TriangleAlert } from "lucide-react";

import { ContactDuLoueur } from "./ContactDuLoueur";
import { useAssistance } from "./contextes";

export const COMPTE_A_REBOURS_S = 5;
export const CODE_PAR_DEFAUT = "BOOTH-RENDER";

export function codeDeLErreur(erreur: unknown): string {
  const code = typeof erreur === "object" && erreur !== null ? (erreur as { code?: unknown }).code : undefined;
  return typeof code === "string" && code !== "" ? code : CODE_PAR_DEFAUT;
}

export function EcranDErreurDuBooth({ error, reset }: { error: Error; reset: () => void }) {
  const navigate = useNavigate();
  const assistance = useAssistance();
  const [restant, setRestant] = useState(COMPTE_A_REBOURS_S);

  useEffect(() => {
    console.error("[Booth] Render error caught by ErrorBoundary:", error);
  }, [error]);

  const compte = useRef(COMPTE_A_REBOURS_S);
  useEffect(() => {
    const intervalle = setInterval(() => {
      compte.current -= 1;
      setRestant(compte.current);
      if (compte.current <= 0) {
        clearInterval(intervalle);
        // Away from the failing route first, so that the boundary does not draw it again.
        void navigate("/booth/idle", { replace: true });
        reset();
      }
    }, 1_000);
    return () => clearInterval(intervalle);
  }, [navigate, reset]);

  return (
    <div
      role="alert"
      data-testid="ecran-d-erreur-du-booth"
      className="absolute inset-0 flex flex-col items-center justify-center gap-4 p-8 text-center"
      style={{ background: "#000000", color: "#FFFFFF", zIndex: 30 }}
    >
      <TriangleAlert size={56} color="#ef4444" aria-hidden="true" />
      <p className="text-2xl font-semibold">Something went wrong.</p>
      <p style={{ color: "rgba(255, 255, 255, 0.7)" }}>Returning to home screen in {Math.max(0, restant)}s...</p>
      <ContactDuLoueur assistance={assistance} textColor="#FFFFFF" erreur />
      {assistance?.details_techniques ? (
        <pre className="max-w-[80%] whitespace-pre-wrap break-all font-mono text-xs" style={{ color: "#f87171" }}>
          {error.message}
        </pre>
      ) : null}
      <span className="absolute right-4 bottom-4 font-mono text-xs" style={{ opacity: 0.6 }} data-testid="code-de-l-erreur">
        {codeDeLErreur(error)}
      </span>
    </div>
  );
}
