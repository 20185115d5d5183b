// The operators' dialog, drawn into the document body over a dark overlay.
import { useEffect, useId, useRef, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { X } from "lucide-react";
import { clsx } from "clsx";

import { entrerDansLaCouche, estAuSommet, focalisables, sortirDeLaCouche } from "./coucheDeDialogue";

export type ModalProps = {
  isOpen: boolean;
  onClose: () => void;
  title: ReactNode;
  titleInfo?: ReactNode;
  children?: ReactNode;
  footer?: ReactNode;
  size?: "sm" | "default" | "lg";
  closeOnOverlay?: boolean;
  closeOnEscape?: boolean;
  keepMounted?: boolean;
  closeLabel?: string;
};

function useCoucheDeDialogue(ouvert: boolean, panneau: React.RefObject<HTMLDivElement | null>, fermer: { closeOnEscape: boolean; onClose: () => void }) {
  // The latest handler and switch, read by the key listener without re-entering the stack.
  const fermeture = useRef(fermer);
  useEffect(() => {
    fermeture.current = fermer;
  });

  useEffect(() => {
    if (!ouvert) return;
    const avant = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const jeton = entrerDansLaCouche();
    const surTouche = (e: KeyboardEvent) => {
      const dialogue = panneau.current;
      if (!estAuSommet(jeton) || !dialogue) return;
      if (e.key === "Escape") {
        if (fermeture.current.closeOnEscape) {
          e.preventDefault();
          fermeture.current.onClose();
        }
        return;
      }
      if (e.key !== "Tab") return;
      const elements = focalisables(dialogue);
      const premier = elements[0];
      const dernier = elements.at(-1);
      if (!premier || !dernier) return;
      const actif = document.activeElement;
      const dedans = actif instanceof Node && dialogue.contains(actif);
      if (!dedans) {
        e.preventDefault();
        (e.shiftKey ? dernier : premier).focus();
      } else if (e.shiftKey && actif === premier) {
        e.preventDefault();
        dernier.focus();
      } else if (!e.shiftKey && actif === dernier) {
        e.preventDefault();
        premier.focus();
      }
    };
    document.addEventListener("keydown", surTouche);
    return () => {
      document.removeEventListener("keydown", surTouche);
      if (sortirDeLaCouche(jeton) && avant?.isConnected) avant.focus();
    };
  }, [ouvert, panneau]);
}

export function Modal({
  isOpen,
  onClose,
  title,
  titleInfo,
  children,
  footer,
  size = "default",
  closeOnOverlay = true,
  closeOnEscape = true,
  keepMounted = false,
  closeLabel,
}: ModalProps) {
  const panneau = useRef<HTMLDivElement>(null);
  const idDuTitre = useId();
  useCoucheDeDialogue(isOpen, panneau, { closeOnEscape, onClose });
  if (!isOpen && !keepMounted) return null;
  return createPortal(
    <div
      className="modal-overlay"
      hidden={!isOpen}
      onClick={(e) => {
        if (closeOnOverlay && e.target === e.currentTarget) onClose();
      }}
    >
      <div ref={panneau} role="dialog" aria-modal="true" aria-labelledby={idDuTitre} data-testid="modal" className={clsx("modal", `modal-${size}`)}>
        <div className="modal__entete">
          <h2 id={idDuTitre} className="modal__titre">
            {title}
          </h2>
          {titleInfo}
          <button type="button" className="modal__fermer" aria-label={closeLabel} onClick={onClose}>
            <X size={18} aria-hidden="true" />
          </button>
        </div>
        <div className="modal__corps">{children}</div>
        {footer && <div className="modal__pied">{footer}</div>}
      </div>
    </div>,
    document.body,
  );
}
