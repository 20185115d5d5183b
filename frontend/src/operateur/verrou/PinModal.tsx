// The administrator PIN asked by the event list page before a protected action.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";

import { Modal } from "../Modal";
import { PinSetupForm } from "./PinSetupForm";
import { SaisieDuPin } from "./SaisieDuPin";
import { PIN_D_USINE, useStatutDuPin, useVerificationDuPin } from "./pin";
import { LONGUEUR_DU_PIN } from "./reglesDuVerrou";
import { useSecousse } from "./useSecousse";
import { useOuvertures } from "./LockScreenModal";

export type PinModalProps = { isOpen: boolean; onClose: () => void; onSuccess: () => void };

export function PinModal(props: PinModalProps) {
  const verification = useVerificationDuPin();
  const ouvertures = useOuvertures(props.isOpen);
  return <ContenuDuPin key={ouvertures} {...props} verification={verification} />;
}

function ContenuDuPin({ isOpen, onClose, onSuccess, verification }: PinModalProps & { verification: ReturnType<typeof useVerificationDuPin> }) {
  const { t } = useTranslation("startup");
  const [pin, setPin] = useState("");
  const statut = useStatutDuPin(isOpen);
  // The refused entry stays shown while it shakes, then clears.
  const [secoue, secouer] = useSecousse(() => setPin(""));
  const { reset } = verification;

  useEffect(() => {
    reset();
  }, [reset]);

  const changer = (valeur: string) => {
    if (verification.isLoading || verification.isLocked || secoue) return;
    setPin(valeur);
    if (valeur.length < LONGUEUR_DU_PIN) return;
    void verification.verify(valeur).then((accepte) => {
      if (accepte) onSuccess();
      else secouer();
    });
  };

  return (
    <Modal
      isOpen={isOpen}
      onClose={onClose}
      title={statut.isDefault ? t("pinSetup.title") : t("pin.title")}
      closeLabel={t("commun.fermer")}
      closeOnOverlay={!verification.isLoading}
      closeOnEscape={!verification.isLoading}
    >
      {statut.isDefault ? (
        <>
          <p>{t("pinSetup.subtitle", { pin: PIN_D_USINE })}</p>
          <PinSetupForm onDefined={onSuccess} />
        </>
      ) : (
        <div className="verrou-de-sortie__dialogue">
          <p>{t("pin.subtitle")}</p>
          <SaisieDuPin valeur={pin} onChange={changer} disabled={verification.isLoading || verification.isLocked} secoue={secoue} />
          <p className="verrou-de-sortie__erreur" role="alert">
            {verification.error ? t(verification.error as "pin.error", verification.errorValues) : t("pin.defaultHint", { pin: PIN_D_USINE })}
          </p>
        </div>
      )}
    </Modal>
  );
}
