// The exit lock's dialog: the event's code or the administrator PIN, then the exit choice,
// and the warning about guest sessions not uploaded yet.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useLocation } from "react-router";

import { Button } from "../Button";
import { ClavierDuCode } from "../ClavierDuCode";
import { EventCodeInput } from "../EventCodeInput";
import { Modal } from "../Modal";
import { NumericKeypad } from "../NumericKeypad";
import { LONGUEUR_DU_CODE } from "../regles";
import { PinSetupForm } from "./PinSetupForm";
import { SaisieDuPin } from "./SaisieDuPin";
import { PIN_D_USINE, useRecuperationDuPin, useStatutDuPin, useVerificationDuPin } from "./pin";
import { LONGUEUR_DU_PIN, codeDeSortieValide, ilResteDesPhotos } from "./reglesDuVerrou";
import { useFermetureSansGeste } from "./useFermetureSansGeste";
import { useSecousse } from "./useSecousse";

export type EtapeDuVerrou = "event_code" | "pin" | "exit_choice" | "photos_en_attente";

export type LockScreenModalProps = {
  isOpen: boolean;
  onClose: () => void;
  onPinSuccess: () => void;
  onConfigureEvent: () => void;
  onQuitApp: () => void;
  lirePhotosEnAttente: () => Promise<number | null>;
  avertissement: number;
  allowExitByEventCode: boolean;
  eventCodeAllowsConfig: boolean;
  currentEventCode: string;
};

export function etapeDOuverture(avertissement: number, parLeCode: boolean): EtapeDuVerrou {
  if (avertissement > 0) return "photos_en_attente";
  return parLeCode ? "event_code" : "pin";
}

/** A counter that moves at each opening: the dialog's content starts afresh with it. */
export function useOuvertures(ouvert: boolean): number {
  const [etat, setEtat] = useState({ ouvert, ouvertures: 0 });
  if (etat.ouvert !== ouvert) setEtat({ ouvert, ouvertures: etat.ouvertures + (ouvert ? 1 : 0) });
  return etat.ouvertures;
}

export function LockScreenModal(props: LockScreenModalProps) {
  // The PIN check outlives the openings: its lock holds until the engine's delay ends.
  const verification = useVerificationDuPin();
  const recuperation = useRecuperationDuPin();
  const ouvertures = useOuvertures(props.isOpen);
  return <ContenuDuVerrou key={ouvertures} {...props} verification={verification} recuperation={recuperation} />;
}

function ContenuDuVerrou(
  props: LockScreenModalProps & { verification: ReturnType<typeof useVerificationDuPin>; recuperation: ReturnType<typeof useRecuperationDuPin> },
) {
  const { isOpen, onClose, onPinSuccess, onConfigureEvent, onQuitApp, avertissement, allowExitByEventCode, eventCodeAllowsConfig, currentEventCode } =
    props;
  const { verification, recuperation } = props;
  const { t } = useTranslation(["startup", "photosEnAttente"]);
  const [etape, setEtape] = useState<EtapeDuVerrou>(() => etapeDOuverture(avertissement, allowExitByEventCode));
  const [code, setCode] = useState("");
  // Digits first, as most event codes are; each opening starts there.
  const [avecDesLettres, setAvecDesLettres] = useState(false);
  const [pin, setPin] = useState("");
  const [erreurDuCode, setErreurDuCode] = useState(false);
  const [compte, setCompte] = useState(avertissement);
  const [lecture, setLecture] = useState(false);
  const lectureEnCours = useRef(false);
  const statut = useStatutDuPin(isOpen && etape === "pin");
  const [secoueLeCode, secouerLeCode] = useSecousse();
  const [secoueLePin, secouerLePin] = useSecousse();
  const { reset } = verification;
  const { effacer } = recuperation;
  // Among guests, an open dialog (an exit choice after a right code above all) must not wait
  // for whoever comes next: left alone, it closes.
  const { pathname } = useLocation();
  const dialogue = useFermetureSansGeste(isOpen && pathname.startsWith("/booth/"), onClose);

  // Each opening starts without the last one's error or recovery answer.
  useEffect(() => {
    reset();
    effacer();
  }, [reset, effacer]);

  const changerLeCode = (valeur: string) => {
    const coupe = valeur.slice(0, LONGUEUR_DU_CODE);
    setErreurDuCode(false);
    if (coupe.length < LONGUEUR_DU_CODE) {
      setCode(coupe);
      return;
    }
    setCode("");
    if (codeDeSortieValide(coupe, currentEventCode)) {
      setEtape("exit_choice");
    } else {
      setErreurDuCode(true);
      secouerLeCode();
    }
  };

  const changerLePin = (valeur: string) => {
    if (verification.isLoading || verification.isLocked) return;
    if (valeur.length < LONGUEUR_DU_PIN) {
      setPin(valeur);
      return;
    }
    setPin("");
    void verification.verify(valeur).then((accepte) => {
      if (accepte) onPinSuccess();
      else secouerLePin();
    });
  };

  const quitter = async () => {
    if (lectureEnCours.current) return;
    lectureEnCours.current = true;
    setLecture(true);
    try {
      const enAttente = await props.lirePhotosEnAttente();
      if (ilResteDesPhotos(enAttente)) {
        setCompte(enAttente ?? 0);
        setEtape("photos_en_attente");
      } else {
        onQuitApp();
      }
    } finally {
      lectureEnCours.current = false;
      setLecture(false);
    }
  };

  const titre =
    etape === "event_code"
      ? t("lockScreen.titleEventCode")
      : etape === "exit_choice"
        ? t("lockScreen.exitChoice.title")
        : etape === "photos_en_attente"
          ? t("photosEnAttente:titre")
          : statut.isDefault
            ? t("pinSetup.title")
            : t("lockScreen.titlePin");

  return (
    <Modal
      isOpen={isOpen}
      onClose={onClose}
      title={titre}
      closeLabel={t("commun.fermer")}
      closeOnOverlay={!verification.isLoading}
      closeOnEscape={!verification.isLoading}
    >
      <div ref={dialogue} className="verrou-de-sortie__dialogue" data-testid="dialogue-du-verrou" data-etape={etape}>
        {etape === "event_code" && (
          <>
            <p>{t("lockScreen.subtitleEventCode")}</p>
            <div className={secoueLeCode ? "verrou-de-sortie--secoue" : undefined}>
              <EventCodeInput value={code} onChange={changerLeCode} inputMode="none" error={erreurDuCode} autoFocus aria-label={t("lockScreen.subtitleEventCode")} />
            </div>
            <p className="verrou-de-sortie__erreur" role="alert">
              {erreurDuCode ? t("lockScreen.eventCodeError") : null}
            </p>
            {avecDesLettres ? (
              <ClavierDuCode
                onChar={(caractere) => changerLeCode(code + caractere)}
                onBackspace={() => setCode(code.slice(0, -1))}
                libelles={{ clavier: t("commun.clavierCode"), effacer: t("commun.effacer") }}
              />
            ) : (
              <NumericKeypad
                ecouteGlobale={false}
                onDigit={(chiffre) => changerLeCode(code + chiffre)}
                onBackspace={() => setCode(code.slice(0, -1))}
                libelles={{ pave: t("commun.pave"), effacer: t("commun.effacer") }}
              />
            )}
            <Button variant="ghost" onClick={() => setAvecDesLettres((l) => !l)} data-testid="lettres-ou-chiffres">
              {avecDesLettres ? t("eventCode.avecDesChiffres") : t("eventCode.avecDesLettres")}
            </Button>
            <Button variant="ghost" onClick={() => setEtape("pin")} data-testid="vers-le-pin">
              🔒 {t("lockScreen.switchToPin")}
            </Button>
          </>
        )}

        {etape === "exit_choice" && (
          <>
            <p>{t("lockScreen.exitChoice.subtitle")}</p>
            <div className="verrou-de-sortie__choix">
              {eventCodeAllowsConfig && (
                <Button variant="secondary" onClick={onConfigureEvent} data-testid="configurer">
                  ⚙ {t("lockScreen.exitChoice.configure")}
                </Button>
              )}
              <Button variant="secondary" onClick={onClose} data-testid="relancer">
                ▶ {t("lockScreen.exitChoice.relaunch")}
              </Button>
              <Button variant="danger" disabled={lecture} onClick={() => void quitter()} data-testid="quitter">
                ✕ {t("lockScreen.exitChoice.quit")}
              </Button>
            </div>
          </>
        )}

        {etape === "photos_en_attente" && (
          <>
            <p role="alert">{t("photosEnAttente:message", { count: compte })}</p>
            <div className="verrou-de-sortie__choix">
              <Button variant="primary" onClick={onClose} autoFocus data-testid="attendre">
                ⏳ {t("photosEnAttente:attendre")}
              </Button>
              <Button variant="danger" onClick={onQuitApp} data-testid="quitter-quand-meme">
                ✕ {t("photosEnAttente:quitterQuandMeme")}
              </Button>
            </div>
          </>
        )}

        {etape === "pin" && (
          <>
            {statut.isLoading ? (
              <div className="verrou-de-sortie__chargement" aria-busy="true" />
            ) : statut.isDefault ? (
              <>
                <p>{t("pinSetup.subtitle", { pin: PIN_D_USINE })}</p>
                <PinSetupForm onDefined={onPinSuccess} />
              </>
            ) : (
              <>
                <p>{t("lockScreen.subtitlePin")}</p>
                <SaisieDuPin
                  valeur={pin}
                  onChange={changerLePin}
                  disabled={verification.isLoading || verification.isLocked}
                  secoue={secoueLePin}
                />
                <p className="verrou-de-sortie__erreur" role="alert" data-testid="erreur-du-pin">
                  {verification.error ? t(verification.error as "pin.error", verification.errorValues) : null}
                </p>
                <Button variant="ghost" disabled={recuperation.enCours} onClick={() => void recuperation.demander()}>
                  {recuperation.enCours ? t("lockScreen.forgotPin.sending") : t("lockScreen.forgotPin.button")}
                </Button>
                {recuperation.reponse && (
                  <p className="verrou-de-sortie__recuperation" role="status">
                    {recuperation.reponse.message ?? t("lockScreen.forgotPin.engineUnreachable")}
                  </p>
                )}
              </>
            )}
            {allowExitByEventCode && (
              <Button variant="ghost" onClick={() => setEtape("event_code")}>
                🔑 {t("lockScreen.switchToEventCode")}
              </Button>
            )}
          </>
        )}
      </div>
    </Modal>
  );
}
