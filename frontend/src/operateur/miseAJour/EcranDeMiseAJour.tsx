// The start-up update screen: the mandatory update waits for the operator, the automatic one
// counts down and installs by itself. Either can end the process (the installer restarts the
// kiosk); a refusal leaves to the normal start, by way of the engine gate when the engine was
// stopped for an install that failed.
import { useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { useTranslation } from "react-i18next";
import { Download } from "lucide-react";
import { clsx } from "clsx";

import { Button } from "../Button";
import { ProgressBar } from "../ProgressBar";
import * as demarrage from "./miseAJourAuDemarrage";
import type { GenreDeLOffre, OffreDeMiseAJour, RappelsDeLaMiseAJour, ResultatDeLaMiseAJour } from "./fluxDeMiseAJour";
import "./miseAJour.css";

const COMPTE_A_REBOURS_S = 10;

export type EtatDeLEcran = "repos" | "telechargement" | "installation";

export type MiseAJourProposee = {
  miseAJourProposee: () => OffreDeMiseAJour | null;
  typeDeLaMiseAJourProposee: () => GenreDeLOffre | null;
  abandonnerLaMiseAJour: () => void;
  installerLaMiseAJourProposee: (offre: OffreDeMiseAJour, rappels: RappelsDeLaMiseAJour) => Promise<ResultatDeLaMiseAJour>;
  reprendreLeMoteur: () => Promise<void>;
};

/** The status line's key and values, in the order the screen chooses it. */
export function ligneDEtat(v: {
  occupe: boolean;
  etat: EtatDeLEcran;
  ralenti: boolean;
  pourcent: number | null;
  raison: string | null;
  automatique: boolean;
  secondes: number;
}): { cle: string; valeurs?: Record<string, unknown>; echec?: true } | null {
  if (v.occupe && v.etat === "installation") return { cle: "miseAJour.installation" };
  if (v.occupe && v.ralenti) return { cle: "miseAJour.ralenti" };
  if (v.occupe && v.pourcent !== null) return { cle: "miseAJour.telechargement", valeurs: { pct: v.pourcent } };
  if (v.occupe) return { cle: "miseAJour.telechargementSansPct" };
  if (v.raison === "download_failed") return { cle: "miseAJour.echecTelechargement", echec: true };
  if (v.raison !== null) return { cle: "miseAJour.pasPrete", echec: true };
  if (v.automatique) return { cle: "miseAJour.auto.compte", valeurs: { secondes: v.secondes } };
  return null;
}

export function EcranDeMiseAJour({ source = demarrage }: { source?: MiseAJourProposee }) {
  const { t } = useTranslation("startup");
  const navigate = useNavigate();
  // Taken once: the kept offer does not change under the screen.
  const [{ offre, genre }] = useState(() => ({ offre: source.miseAJourProposee(), genre: source.typeDeLaMiseAJourProposee() }));
  const automatique = genre === "automatique";
  const [etat, setEtat] = useState<EtatDeLEcran>("repos");
  const [pourcent, setPourcent] = useState<number | null>(null);
  const [ralenti, setRalenti] = useState(false);
  const [raison, setRaison] = useState<string | null>(null);
  const [secondes, setSecondes] = useState(COMPTE_A_REBOURS_S);
  const commencee = useRef(false);
  // An attempt reached the install, so the engine was stopped for it: the way out starts it again.
  const moteurArrete = useRef(false);
  const occupe = etat !== "repos";

  useEffect(() => {
    if (!offre) void navigate("/", { replace: true });
  }, [offre, navigate]);

  const partir = async () => {
    commencee.current = true;
    source.abandonnerLaMiseAJour();
    // The engine first: its new start closes the engine gate before the start-up routes
    // reach for it, and the gate opens on "/" once it is ready.
    if (moteurArrete.current) {
      moteurArrete.current = false;
      await source.reprendreLeMoteur();
    }
    void navigate("/", { replace: true });
  };

  const installer = async () => {
    if (!offre || occupe) return;
    commencee.current = true;
    setRaison(null);
    setPourcent(null);
    setRalenti(false);
    setEtat("telechargement");
    let resultat: ResultatDeLaMiseAJour;
    try {
      resultat = await source.installerLaMiseAJourProposee(offre, {
        progress: setPourcent,
        stalled: setRalenti,
        phase: (phase) => {
          if (phase === "installing") moteurArrete.current = true;
          setEtat(phase === "installing" ? "installation" : "telechargement");
        },
      });
    } catch {
      resultat = { ok: false, reason: "download_failed" };
    }
    if (resultat.ok) return;
    if (resultat.reason === "gone" || automatique) {
      if (automatique) console.warn(`[MiseAJour] installation automatique non faite (${resultat.reason}) : démarrage normal`);
      await partir();
      return;
    }
    setEtat("repos");
    setRaison(resultat.reason);
  };

  // The automatic screen's countdown, while nothing was started.
  useEffect(() => {
    if (!automatique || etat !== "repos" || commencee.current) return;
    const minuterie = setInterval(() => setSecondes((s) => Math.max(0, s - 1)), 1_000);
    return () => clearInterval(minuterie);
  }, [automatique, etat]);

  useEffect(() => {
    if (automatique && secondes === 0 && etat === "repos" && !commencee.current) void installer();
    // `installer` reads the latest state at each render.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [automatique, secondes, etat]);

  if (!offre) return null;
  const ligne = ligneDEtat({ occupe, etat, ralenti, pourcent, raison, automatique, secondes });

  return (
    <div className="mise-a-jour" data-testid="ecran-de-mise-a-jour" data-genre={automatique ? "automatique" : "obligatoire"}>
      <Download className="mise-a-jour__icone" size={48} aria-hidden="true" />
      <h1 className="mise-a-jour__titre">{t(automatique ? "miseAJour.auto.titre" : "miseAJour.titre")}</h1>
      <p className="mise-a-jour__corps">{t(automatique ? "miseAJour.auto.corps" : "miseAJour.corps", { version: offre.version })}</p>
      <p className={clsx("mise-a-jour__etat", ligne?.echec && "mise-a-jour__etat--echec")} role="status" aria-live="polite" data-testid="etat-de-la-mise-a-jour">
        {ligne ? t(ligne.cle as "miseAJour.installation", ligne.valeurs) : null}
      </p>
      {etat === "telechargement" && !ralenti && pourcent !== null && <ProgressBar value={pourcent} size="sm" />}
      <div className="mise-a-jour__actions">
        <Button variant="primary" loading={occupe} onClick={() => void installer()} data-testid="installer-la-mise-a-jour">
          {t("miseAJour.installer")}
        </Button>
        {automatique && !occupe && (
          <Button variant="ghost" onClick={() => void partir()}>
            {t("miseAJour.auto.passer")}
          </Button>
        )}
        {!automatique && !occupe && raison !== null && (
          <Button variant="ghost" onClick={() => void partir()}>
            {t("miseAJour.continuer")}
          </Button>
        )}
      </div>
    </div>
  );
}
