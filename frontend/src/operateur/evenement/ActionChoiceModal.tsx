// Once an event is chosen: launch the booth on it, or configure it in the back-office.
import { useTranslation } from "react-i18next";

import { Modal } from "../Modal";

export type ActionChoiceModalProps = {
  isOpen: boolean;
  eventName: string;
  onClose: () => void;
  onLaunch: () => void;
  onConfigure: () => void;
};

export function ActionChoiceModal({ isOpen, eventName, onClose, onLaunch, onConfigure }: ActionChoiceModalProps) {
  const { t } = useTranslation("startup");
  return (
    <Modal isOpen={isOpen} onClose={onClose} size="sm" title={t("actionChoice.title")} closeLabel={t("commun.fermer")}>
      <p className="choix-d-action__sous-titre">{t("actionChoice.subtitle", { eventName })}</p>
      <div className="choix-d-action__boutons">
        <button type="button" className="choix-d-action__bouton choix-d-action__bouton--lancer" onClick={onLaunch}>
          <span aria-hidden="true">▶</span> {t("actionChoice.launch")}
        </button>
        <button type="button" className="choix-d-action__bouton" onClick={onConfigure}>
          <span aria-hidden="true">⚙</span> {t("actionChoice.configure")}
        </button>
      </div>
    </Modal>
  );
}
