// An engine failure as the guest reads it: the message, the reference code, and the renter's
// contact when the renter wants it on errors.
import { useSystemTexts } from "../../socle/textes/useSystemTexts";
import { ContactDuLoueur } from "../cadre/ContactDuLoueur";
import { useAssistance } from "../cadre/contextes";
import { avecAlpha } from "./avecAlpha";
import { classes } from "./classes";

export interface ErrorMessageProps {
  message: string;
  code?: string;
  afficherContact?: boolean;
  errorColor?: string;
  textColor?: string;
  centered?: boolean;
}

export function ErrorMessage({ message, code, afficherContact = true, errorColor = "#ef4444", textColor, centered = false }: ErrorMessageProps) {
  const t = useSystemTexts("boothSystem");
  const assistance = useAssistance();
  return (
    <div
      role="alert"
      data-testid="message-d-erreur"
      className={classes("flex flex-col gap-2 rounded-[0.75rem] p-3", centered && "items-center text-center")}
      style={{
        background: avecAlpha(errorColor, 0.1),
        border: `1px solid ${avecAlpha(errorColor, 0.3)}`,
        color: textColor ?? errorColor,
      }}
    >
      <p className="text-sm">{message}</p>
      {code ? (
        <p className="font-mono text-xs opacity-60" data-testid="reference-de-l-erreur">
          {t("errors.reference")} {code}
        </p>
      ) : null}
      {afficherContact ? <ContactDuLoueur assistance={assistance} erreur textColor={textColor} /> : null}
    </div>
  );
}
