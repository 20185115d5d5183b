// Keeps the router out until the shell says the engine is ready: start screen while it
// starts, failure screen with the reason when the shell gave up, restart screen when a
// running engine was lost.
import { useEffect, useEffectEvent, useRef, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { invoke } from "@pelmorane/vantor-api/core";

import { LogoDeSignature, hauteurDeLaSignature } from "../../parcours/kit/LogoDeSignature";
import { LogoDuProduit } from "../../parcours/kit/LogoDuProduit";
import { cleDeLaRaison } from "../../socle/pont/raisons";
import { useCompteurDeSecondes } from "./useCompteurDeSecondes";
import { useStatutDuMoteur } from "./useStatutDuMoteur";

export const SEUIL_DU_DEMARRAGE_LENT_S = 10;
const HAUTEUR_DU_LOGO = 80;
const HAUTEUR_DE_LA_SIGNATURE = Math.round(hauteurDeLaSignature(HAUTEUR_DU_LOGO) * 0.75);
const DESCENTE_DE_LA_SIGNATURE = Math.round((HAUTEUR_DE_LA_SIGNATURE * 9.347) / 41.876);

export interface BackendGateProps {
  children: ReactNode;
  onReady?: () => void;
  onMoteurPerdu?: () => void;
}

function Roue({ petite = false }: { petite?: boolean }) {
  return <div className={petite ? "backend-gate__roue backend-gate__roue--petite" : "backend-gate__roue"} aria-hidden="true" />;
}

function reessayer() {
  invoke("backend_retry").catch(() => console.warn("[BackendGate] backend_retry a echoue"));
}

function quitter() {
  import("@pelmorane/vantor-api/process")
    .then(({ exit }) => exit(0))
    .catch(() => console.warn("[BackendGate] exit a echoue"));
}

export function BackendGate({ children, onReady, onMoteurPerdu }: BackendGateProps) {
  const { t } = useTranslation(["startup", "raisonsDuLanceur"]);
  const { status, moteurPerdu } = useStatutDuMoteur();
  const secondes = useCompteurDeSecondes(status);

  // Read when the status changes, so that the latest callbacks are called and a new callback
  // alone re-runs no effect.
  const annoncerPret = useEffectEvent(() => onReady?.());
  const annoncerLaPerte = useEffectEvent(() => onMoteurPerdu?.());

  const pret = status?.state === "ready";
  const dejaPret = useRef(false);
  useEffect(() => {
    if (pret && !dejaPret.current) {
      dejaPret.current = true;
      annoncerPret();
    }
  }, [pret]);

  useEffect(() => {
    if (moteurPerdu) annoncerLaPerte();
  }, [moteurPerdu]);

  if (pret) return <>{children}</>;

  if (status?.state === "failed") {
    const cle = cleDeLaRaison(status.reason_code, status.reason);
    return (
      <div className="backend-gate backend-gate--echec" role="alert" data-testid="backend-gate-echec">
        <div className="backend-gate__carte">
          <h1 className="backend-gate__titre">{t("backendGate.failedTitle")}</h1>
          <p className="backend-gate__texte">{t("backendGate.failedBody")}</p>
          {cle && (
            <p className="backend-gate__raison" data-testid="backend-gate-raison">
              {t("backendGate.reason", { reason: t(`raisonsDuLanceur:${cle}`) })}
            </p>
          )}
          {status.log_path ? (
            <p className="backend-gate__journal" data-testid="backend-gate-journal">
              {t("backendGate.logPath", { path: status.log_path })}
            </p>
          ) : null}
          <div className="backend-gate__actions">
            <button type="button" className="btn btn--primary" onClick={reessayer}>
              {t("backendGate.retry")}
            </button>
            <button type="button" className="btn btn--secondary" onClick={quitter}>
              {t("backendGate.quit")}
            </button>
          </div>
        </div>
      </div>
    );
  }

  if (moteurPerdu) {
    return (
      <div className="backend-gate backend-gate--relance" role="status" aria-live="polite" data-testid="backend-gate-relance">
        <Roue />
        <h1 className="backend-gate__titre">{t("backendGate.restarting")}</h1>
        <p className="backend-gate__texte">
          {secondes >= SEUIL_DU_DEMARRAGE_LENT_S
            ? t("backendGate.slow", { seconds: secondes })
            : t("backendGate.restartingHint")}
        </p>
      </div>
    );
  }

  return (
    <div className="backend-gate backend-gate--demarrage" role="status" aria-live="polite" data-testid="backend-gate-demarrage">
      <div className="backend-gate__logos">
        <LogoDuProduit hauteur={HAUTEUR_DU_LOGO} />
        <div
          className="backend-gate__signature"
          style={{ ["--descente-de-la-signature" as string]: `${DESCENTE_DE_LA_SIGNATURE}px` }}
        >
          <LogoDeSignature hauteur={HAUTEUR_DE_LA_SIGNATURE} />
        </div>
      </div>
      <div className="backend-gate__attente">
        <Roue petite />
        <span>
          {secondes >= SEUIL_DU_DEMARRAGE_LENT_S
            ? t("backendGate.startingSlow", { seconds: secondes })
            : t("backendGate.starting")}
        </span>
      </div>
    </div>
  );
}
