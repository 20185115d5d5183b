// The session payment ("/booth/payment"): the summary of what the guest buys, the payment
// itself, and the next screen once the engine says the session has its right.
import { createElement, useCallback, useEffect } from "react";
import { Check } from "lucide-react";

import { useLangueDesTextes } from "../../socle/textes/useSystemTexts";
import { ligneDuMode, lireLOffre } from "../../commerce-et-effets/offre/offre";
import { usePaiement } from "../../commerce-et-effets/paiement/usePaiement";
import { useScreenAppearance } from "../../moteur/configuration/useScreenAppearance";
import { useScreenConfig } from "../../moteur/configuration/useScreenConfig";
import { useBoothNavigation } from "../../moteur/navigation/useBoothNavigation";
import { useSessionStore } from "../../moteur/sessionStore";
import { avecAlpha } from "../kit/avecAlpha";
import { RepliDuBundle } from "../kit/RepliDuBundle";
import { iconeDuMode, libelleDuMode } from "../mode-selection/modes";
import { ChassisDuPaiement } from "./ChassisDuPaiement";
import { dureeDeLOffre } from "./OffreDeRecu";

const PHASES_SANS_INACTIVITE = new Set(["ouverture", "ouvert", "accepte", "avancer"]);

/** The mode a session pays, and the offer key that prices it. */
export function modesDuPaiement(
  seance: Record<string, unknown> | null,
  modeDuParcours: string | null,
): { mode: string; modeDeLOffre: string } {
  const mode = typeof seance?.mode === "string" && seance.mode !== "" ? seance.mode : (modeDuParcours ?? "photo_ia");
  const offre = seance?.offre;
  const deLOffre =
    typeof offre === "object" && offre !== null && typeof (offre as { mode?: unknown }).mode === "string"
      ? (offre as { mode: string }).mode
      : mode === "video_hd"
        ? "video"
        : mode;
  return { mode, modeDeLOffre: deLOffre };
}

/** What the guest pays for: the mode as the mode screen names and draws it, what it includes, the price. */
export function RecapitulatifDuPaiement({
  mode,
  textesDesModes,
  inclusions,
  prixAnnonce,
  texte,
  accentColor,
  textColor,
}: {
  mode: string;
  textesDesModes: Readonly<Record<string, string>>;
  inclusions: readonly string[];
  prixAnnonce: string | null;
  texte: (cle: string) => string;
  accentColor: string;
  textColor: string;
}) {
  const langue = useLangueDesTextes();
  return (
    <div
      className="w-full rounded-2xl p-6 text-left"
      style={{ maxWidth: "min(90vw, 38rem)", background: avecAlpha(textColor, 0.06), border: `1px solid ${avecAlpha(textColor, 0.12)}` }}
      data-testid="recapitulatif-du-paiement"
    >
      <div className="mb-4 flex items-center gap-3 text-xl font-semibold">
        {createElement(iconeDuMode(mode), { color: accentColor })}
        {libelleDuMode(mode, textesDesModes, langue)}
      </div>
      {inclusions.length > 0 && (
        <div className="mb-4">
          <p className="mb-2 text-sm uppercase opacity-60">{texte("includes_label")}</p>
          <ul className="space-y-1">
            {inclusions.map((inclusion) => (
              <li key={inclusion} className="flex items-center gap-2">
                <Check size={18} color={accentColor} />
                {inclusion}
              </li>
            ))}
          </ul>
        </div>
      )}
      <div className="flex items-baseline justify-between border-t pt-4" style={{ borderColor: avecAlpha(textColor, 0.12) }}>
        <span className="text-lg">{texte("total_label")}</span>
        <span className="font-bold tabular-nums" style={{ fontSize: "3.2rem" }} data-testid="prix-annonce">
          {prixAnnonce ?? ""}
        </span>
      </div>
    </div>
  );
}

export function EcranDePaiement() {
  const config = useScreenConfig("payment");
  const textesDesModes = useScreenConfig("mode_selection").texts;
  const apparence = useScreenAppearance(config.bundle);
  const navigation = useBoothNavigation();
  const { suspendTimeout, goNext, goToIdle, goBack } = navigation;
  const modeDuParcours = useSessionStore((s) => s.captureMode);
  const setSeancePayee = useSessionStore((s) => s.setSeancePayee);

  const controle = usePaiement(!config.isLoading);
  const { etat, seance } = controle;
  const texte = useCallback((cle: string) => config.texts[cle] ?? "", [config.texts]);

  const { mode, modeDeLOffre } = modesDuPaiement(seance, modeDuParcours);
  const ligne = ligneDuMode(lireLOffre(config.options), modeDeLOffre);
  const offreDeLaSeance = seance?.offre as { prix_affiche?: unknown } | undefined;
  const prixAnnonce =
    ligne.prix_affiche ?? (typeof offreDeLaSeance?.prix_affiche === "string" ? offreDeLaSeance.prix_affiche : null);

  const paye = etat.phase === "accepte" || (etat.phase === "avancer" && etat.droitAcquis);
  useEffect(() => {
    if (paye) setSeancePayee(true);
  }, [paye, setSeancePayee]);

  const sansInactivite = PHASES_SANS_INACTIVITE.has(etat.phase);
  useEffect(() => {
    suspendTimeout(sansInactivite);
    return () => suspendTimeout(false);
  }, [sansInactivite, suspendTimeout]);

  if (config.isLoading || config.error)
    return <RepliDuBundle isLoading={config.isLoading} error={config.error} refetch={config.refetch} apparence={apparence} onGoHome={goToIdle} />;

  const recapitulatif = (
    <RecapitulatifDuPaiement
      mode={mode}
      textesDesModes={textesDesModes}
      inclusions={ligne.inclusions}
      prixAnnonce={prixAnnonce}
      texte={texte}
      accentColor={apparence.accentColor}
      textColor={apparence.textColor}
    />
  );

  return (
    <ChassisDuPaiement
      controle={controle}
      texte={texte}
      apparence={apparence}
      recapitulatif={recapitulatif}
      prixAnnonce={prixAnnonce}
      sousTitre={texte("subtitle")}
      delai={config.timeout}
      dureeDeLOffreDeRecu={dureeDeLOffre(config.options)}
      onDelaiEcoule={goToIdle}
      onFini={() => void goNext()}
      onAccueil={goToIdle}
      onRetour={() => void goBack()}
      testId="ecran-de-paiement"
    />
  );
}
