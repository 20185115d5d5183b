// An order paid like the session (a donation, souvenirs): the payment body over the
// order's own opening operations, its summary and total; the caller decides what follows.
import { useCallback, useEffect, type ReactNode } from "react";

import type { OperationsDOuverture } from "../../commerce-et-effets/paiement/controleurDePaiement";
import { usePaiement } from "../../commerce-et-effets/paiement/usePaiement";
import type { ApparenceDEcran } from "../../moteur/configuration/useScreenAppearance";
import { useScreenConfig } from "../../moteur/configuration/useScreenConfig";
import { useBoothNavigation } from "../../moteur/navigation/useBoothNavigation";
import { ChassisDuPaiement } from "./ChassisDuPaiement";
import { dureeDeLOffre } from "./OffreDeRecu";

export interface EcranDeCommandeProps {
  operations: OperationsDOuverture;
  recapitulatif: ReactNode;
  /** None: the order cannot be paid. */
  total: string | null;
  sousTitre: string;
  apparence: ApparenceDEcran;
  /** Seconds; the payment screen's time-out when none is given. */
  delai?: number;
  onDelaiEcoule: () => void;
  onFini: (droitAcquis: boolean) => void;
  onRetour: () => void;
  /** Texts over the payment screen's (a donation's, souvenirs'). */
  textes?: Readonly<Record<string, string>>;
}

export function EcranDeCommande({
  operations,
  recapitulatif,
  total,
  sousTitre,
  apparence,
  delai,
  onDelaiEcoule,
  onFini,
  onRetour,
  textes,
}: EcranDeCommandeProps) {
  const config = useScreenConfig("payment");
  const { suspendTimeout, goToIdle } = useBoothNavigation();
  const payable = total !== null;
  const controle = usePaiement(payable, operations);
  const texte = useCallback((cle: string) => textes?.[cle] || config.texts[cle] || "", [config.texts, textes]);

  useEffect(() => {
    suspendTimeout(true);
    return () => suspendTimeout(false);
  }, [suspendTimeout]);

  return (
    <ChassisDuPaiement
      controle={payable ? controle : { ...controle, etat: { phase: "indisponible" }, ouvert: false }}
      texte={texte}
      apparence={apparence}
      recapitulatif={recapitulatif}
      prixAnnonce={total}
      sousTitre={sousTitre}
      delai={delai ?? config.timeout}
      dureeDeLOffreDeRecu={dureeDeLOffre(config.options)}
      onDelaiEcoule={onDelaiEcoule}
      onFini={onFini}
      onAccueil={goToIdle}
      onRetour={onRetour}
      testId="commande"
    />
  );
}
