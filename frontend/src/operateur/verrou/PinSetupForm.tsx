// The first own PIN, asked while the factory PIN is still in force.
import { useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { estUneApiError } from "@pelmorane/port-moteur";

import { Button } from "../Button";
import { PinInput } from "../PinInput";
import { PIN_D_USINE, definirLePin } from "./pin";
import { LONGUEUR_DU_PIN, erreurDuNouveauPin } from "./reglesDuVerrou";

export function PinSetupForm({ onDefined }: { onDefined: () => void }) {
  const { t } = useTranslation("startup");
  const [nouveau, setNouveau] = useState("");
  const [confirmation, setConfirmation] = useState("");
  const [erreur, setErreur] = useState<string | null>(null);
  const [envoi, setEnvoi] = useState(false);

  const soumettre = async (e: FormEvent) => {
    e.preventDefault();
    if (envoi) return;
    const refus = erreurDuNouveauPin(nouveau, confirmation, PIN_D_USINE);
    if (refus) {
      setErreur(refus);
      return;
    }
    setEnvoi(true);
    try {
      await definirLePin(nouveau);
      onDefined();
    } catch (echec) {
      const statut = estUneApiError(echec) ? echec.status : 0;
      setErreur(statut === 403 ? "pinSetup.errors.currentMismatch" : statut === 400 ? "pinSetup.errors.invalidFormat" : "pinSetup.errors.generic");
    } finally {
      setEnvoi(false);
    }
  };

  const modifier = (changer: (v: string) => void) => (valeur: string) => {
    setErreur(null);
    changer(valeur);
  };

  return (
    <form className="pin-setup" onSubmit={(e) => void soumettre(e)} data-testid="pin-setup">
      <label className="pin-setup__champ">
        <span>{t("pinSetup.newPinLabel")}</span>
        <PinInput value={nouveau} onChange={modifier(setNouveau)} masked={false} autoFocus aria-label={t("pinSetup.newPinLabel")} />
      </label>
      <label className="pin-setup__champ">
        <span>{t("pinSetup.confirmPinLabel")}</span>
        <PinInput value={confirmation} onChange={modifier(setConfirmation)} masked={false} aria-label={t("pinSetup.confirmPinLabel")} />
      </label>
      {erreur && (
        <p className="pin-setup__erreur" role="alert">
          {t(erreur as "pinSetup.errors.generic", { pin: PIN_D_USINE })}
        </p>
      )}
      <Button type="submit" loading={envoi} disabled={nouveau.length !== LONGUEUR_DU_PIN || confirmation.length !== LONGUEUR_DU_PIN}>
        {t("pinSetup.submit")}
      </Button>
    </form>
  );
}
