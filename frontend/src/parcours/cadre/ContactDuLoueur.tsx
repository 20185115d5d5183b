// How a guest reaches the booth's renter: a telephone number, a message and a QR code, in a box
// on normal screens, or as a plain column on error screens (only when the renter asked for it).
import { APPARENCE_INTEGREE } from "../../moteur/configuration/configurationActive";
import { avecAlpha } from "../kit/avecAlpha";
import { CodeQr } from "./CodeQr";
import type { AssistanceDuLoueur } from "./contextes";

export interface ContactDuLoueurProps {
  assistance: AssistanceDuLoueur | null | undefined;
  accentColor?: string;
  textColor?: string;
  /** The error form: shown only when the renter wants it on error screens. */
  erreur?: boolean;
}

/** What the contact shows, or null when it shows nothing. */
export function contenuDuContact(assistance: AssistanceDuLoueur | null | undefined, erreur: boolean) {
  if (!assistance?.active || (erreur && !assistance.sur_erreurs)) return null;
  const textes = erreur || assistance.presentation !== "qr";
  const telephone = textes && assistance.telephone ? assistance.telephone : null;
  const message = textes && assistance.message ? assistance.message : null;
  const qr = assistance.url_qr;
  if (!qr && !telephone && !message) return null;
  return { telephone, message, qr, legende: qr ? assistance.assistance_qr : null };
}

export function ContactDuLoueur({
  assistance,
  accentColor = APPARENCE_INTEGREE.accentColor,
  textColor = "#FFFFFF",
  erreur = false,
}: ContactDuLoueurProps) {
  const contenu = contenuDuContact(assistance, erreur);
  if (!contenu) return null;
  return (
    <div
      data-testid="contact-loueur"
      data-forme={erreur ? "erreur" : "normale"}
      className="flex flex-col items-center gap-3 text-center"
      style={
        erreur
          ? { maxHeight: "45vh", overflowY: "auto", color: textColor }
          : {
              color: textColor,
              padding: "20px 24px",
              borderRadius: 20,
              border: `1px solid ${avecAlpha(accentColor, 0.25)}`,
              background: avecAlpha(accentColor, 0.063),
            }
      }
    >
      {contenu.telephone ? (
        <p className="text-3xl font-bold" style={{ margin: 0, wordBreak: "break-all" }}>
          {contenu.telephone}
        </p>
      ) : null}
      {contenu.message ? (
        <p style={{ margin: 0, whiteSpace: "pre-wrap", color: avecAlpha(textColor, 0.7) }}>{contenu.message}</p>
      ) : null}
      {contenu.qr ? (
        <div data-testid="qr-assistance" className="flex flex-col items-center gap-2">
          <CodeQr url={contenu.qr} size={erreur ? 128 : 220} accentColor={accentColor} />
          {contenu.legende ? (
            <p className="text-sm" style={{ margin: 0, color: avecAlpha(textColor, 0.6) }}>
              {contenu.legende}
            </p>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}
