// The first own PIN, asked while the factory PIN is still in force. Both fields refuse the
// system keyboard: one drawn keypad types into the field that has the focus, the new PIN
// first, then the confirmation once the new PIN has its four digits.
import { useRef, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { estUneApiError } from "@pelmorane/port-moteur";

import { Button } from "../Button";
import { NumericKeypad } from "../NumericKeypad";
import { PinInput } from "../PinInput";
import { PIN_D_USINE, definirLePin } from "./pin";
import { LONGUEUR_DU_PIN, erreurDuNouveauPin } from "./reglesDuVerrou";

export function PinSetupForm({ onDefined }: { onDefined: () => void }) {
  const { t } = useTranslation("startup");
  const [nouveau, setNouveau] = useState("");
  const [confirmation, setConfirmation] = useState("");
  const [erreur, setErreur] = useState<string | null>(null);
  const [envoi, setEnvoi] = useState(false);
  const [champ, setChamp] = useState<"nouveau" | "confirmation">("nouveau");
  const zoneDeConfirmation = useRef<HTMLLabelElement>(null);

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

  const changerLeNouveau = (valeur: string) => {
    setErreur(null);
    setNouveau(valeur);
    if (valeur.length === LONGUEUR_DU_PIN && nouveau.length < LONGUEUR_DU_PIN) {
      setChamp("confirmation");
      zoneDeConfirmation.current?.querySelector("input")?.focus();
    }
  };
  const changerLaConfirmation = (valeur: string) => {
    setErreur(null);
    setConfirmation(valeur);
  };
  const [valeur, changer] = champ === "nouveau" ? [nouveau, changerLeNouveau] : [confirmation, changerLaConfirmation];

  return (
    <form className="pin-setup" onSubmit={(e) => void soumettre(e)} data-testid="pin-setup">
      <label className="pin-setup__champ" onFocus={() => setChamp("nouveau")}>
        <span>{t("pinSetup.newPinLabel")}</span>
        <PinInput value={nouveau} onChange={changerLeNouveau} masked={false} autoFocus saisieMaison aria-label={t("pinSetup.newPinLabel")} />
      </label>
      <label ref={zoneDeConfirmation} className="pin-setup__champ" onFocus={() => setChamp("confirmation")}>
        <span>{t("pinSetup.confirmPinLabel")}</span>
        <PinInput value={confirmation} onChange={changerLaConfirmation} masked={false} saisieMaison aria-label={t("pinSetup.confirmPinLabel")} />
      </label>
      <NumericKeypad
        ecouteGlobale={false}
        disabled={envoi}
        onDigit={(chiffre) => {
          if (valeur.length < LONGUEUR_DU_PIN) changer(valeur + chiffre);
        }}
        onBackspace={() => changer(valeur.slice(0, -1))}
        libelles={{ pave: t("commun.pave"), effacer: t("commun.effacer") }}
      />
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
