// The administrator PIN dialog as the event list opens it. The exit lock brings the real one
// (it checks the PIN with the engine); until then this one only says that the access is
// locked and never lets anyone through.
import { useTranslation } from "react-i18next";

import { Modal } from "../Modal";

export type PinModalProps = { isOpen: boolean; onClose: () => void; onSuccess: () => void };

export function PinModalEnAttente({ isOpen, onClose }: PinModalProps) {
  const { t } = useTranslation("startup");
  return (
    <Modal isOpen={isOpen} onClose={onClose} size="sm" title={t("pin.title")} closeLabel={t("commun.fermer")}>
      <p>{t("pin.subtitle")}</p>
    </Modal>
  );
}
