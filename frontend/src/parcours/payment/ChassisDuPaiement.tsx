// What the payment screen and the order screen share around the payment body: the header,
// the card deadline, the time-out bar and what its end means, the back link, the receipt
// offer, and leaving once.
import { useEffect, useRef, type ReactNode } from "react";

import { useDerniersMoyens } from "../../commerce-et-effets/paiement/derniersMoyens";
import { useEcheanceDeLaCarte } from "../../commerce-et-effets/paiement/useEcheanceDeLaCarte";
import type { ControleDuPaiement } from "../../commerce-et-effets/paiement/usePaiement";
import type { ApparenceDEcran } from "../../moteur/configuration/useScreenAppearance";
import { BoutonRetour } from "../kit/BoutonRetour";
import { EnTeteDEcran } from "../kit/EnTeteDEcran";
import { ScreenTimeout } from "../kit/ScreenTimeout";
import { CorpsDuPaiement } from "./CorpsDuPaiement";
import { OffreDeRecu, recuProposable } from "./OffreDeRecu";

export const PAUSE_APRES_L_ACCEPTATION_MS = 1_500;

const PHASES_AVEC_RETOUR = new Set(["recapitulatif", "chargement", "lecteurIndisponible"]);
const PHASES_EN_PAUSE = new Set(["chargement", "accepte", "avancer", "accueil"]);

export interface ChassisDuPaiementProps {
  controle: ControleDuPaiement;
  texte: (cle: string) => string;
  apparence: ApparenceDEcran;
  recapitulatif: ReactNode;
  prixAnnonce: string | null;
  sousTitre: string;
  /** Seconds of the time-out bar. */
  delai: number;
  dureeDeLOffreDeRecu: number;
  /** The bar ran out while no attempt was open. */
  onDelaiEcoule: () => void;
  /** Leaves once: moved on (with or without the right), or paid. */
  onFini: (droitAcquis: boolean) => void;
  onAccueil: () => void;
  onRetour: () => void;
  testId: string;
}

export function ChassisDuPaiement({
  controle,
  texte,
  apparence,
  recapitulatif,
  prixAnnonce,
  sousTitre,
  delai,
  dureeDeLOffreDeRecu,
  onDelaiEcoule,
  onFini,
  onAccueil,
  onRetour,
  testId,
}: ChassisDuPaiementProps) {
  const { etat, moyens, echeance } = controle;
  const derniersMoyens = useDerniersMoyens((s) => s.moyens);
  useEcheanceDeLaCarte(etat, echeance, true);

  // Leaving happens once, whatever the phases that follow.
  const parti = useRef(false);
  const sortir = (action: () => void) => {
    if (parti.current) return;
    parti.current = true;
    action();
  };
  const finir = useRef(onFini);
  const accueil = useRef(onAccueil);
  useEffect(() => {
    finir.current = onFini;
    accueil.current = onAccueil;
  });

  useEffect(() => {
    if (etat.phase === "avancer") sortir(() => finir.current(etat.droitAcquis));
    else if (etat.phase === "accueil") sortir(() => accueil.current());
    else if (etat.phase === "accepte") {
      // A receipt offer first: it continues by itself.
      if (recuProposable(etat.paiement)) return;
      const minuterie = setTimeout(() => sortir(() => finir.current(true)), PAUSE_APRES_L_ACCEPTATION_MS);
      return () => clearTimeout(minuterie);
    }
  }, [etat]);

  const { accentColor, textColor, fontFamily } = apparence;
  const vue = etat.phase === "ouvert" ? etat.vue : null;
  const avecRetour = PHASES_AVEC_RETOUR.has(etat.phase) || (etat.phase === "echec" && etat.moyen === "carte");

  if (etat.phase === "accepte" && recuProposable(etat.paiement))
    return (
      <div className="flex h-full w-full flex-col items-center justify-center" data-testid={`${testId}-recu`}>
        <OffreDeRecu
          paiement={etat.paiement}
          texte={texte}
          apparence={apparence}
          delaiDeSaisie={delai}
          dureeDeLOffre={dureeDeLOffreDeRecu}
          onContinuer={() => sortir(() => finir.current(true))}
        />
      </div>
    );

  return (
    <div className="relative flex h-full w-full flex-col items-center" data-testid={`${testId}-${etat.phase}`}>
      <EnTeteDEcran
        title={texte("title")}
        subtitle={etat.phase === "recapitulatif" || etat.phase === "chargement" ? sousTitre : undefined}
        fontFamily={fontFamily}
        textColor={textColor}
        accentColor={accentColor}
      />
      <div className="flex w-full flex-1 items-center justify-center px-6">
        <CorpsDuPaiement
          etat={etat}
          texte={texte}
          recapitulatif={recapitulatif}
          prixAnnonce={prixAnnonce}
          derniersMoyens={derniersMoyens}
          moyens={moyens}
          actions={controle}
          onRetour={onRetour}
          apparence={apparence}
        />
      </div>
      {avecRetour && (
        <div className="absolute bottom-4 left-4">
          <BoutonRetour onClick={onRetour} label={texte("button_back")} textColor={textColor} />
        </div>
      )}
      {vue !== "carte" && vue !== "autorisation" && (
        <ScreenTimeout
          screenId="payment"
          duration={delai}
          paused={PHASES_EN_PAUSE.has(etat.phase)}
          onTimeout={() => {
            if (controle.ouvert) echeance();
            else onDelaiEcoule();
          }}
          accentColor={accentColor}
          textColor={textColor}
        />
      )}
    </div>
  );
}
