// The renter's assistance page, opened from the idle screen: a title, the contact, and the way
// back to the idle screen.
import { APPARENCE_INTEGREE } from "../../moteur/configuration/configurationActive";
import { BoutonRetour } from "../kit/BoutonRetour";
import { ContactDuLoueur } from "./ContactDuLoueur";
import type { AssistanceDuLoueur } from "./contextes";

export interface PageDAssistanceProps {
  assistance: AssistanceDuLoueur | null | undefined;
  accentColor?: string;
  textColor?: string;
  fontFamily?: string;
  onAccueil: () => void;
}

export function PageDAssistance({
  assistance,
  accentColor = APPARENCE_INTEGREE.accentColor,
  textColor = "#FFFFFF",
  fontFamily,
  onAccueil,
}: PageDAssistanceProps) {
  return (
    <div
      data-testid="page-assistance"
      className="absolute inset-0 flex flex-col items-center gap-8 overflow-y-auto px-6 text-center"
      // Room at the bottom for the back button, fixed over the page.
      style={{ color: textColor, fontFamily, paddingTop: "var(--reserve-du-logo, 7rem)", paddingBottom: 160 }}
    >
      {assistance?.assistance_titre ? (
        <h1 className="text-4xl font-bold" style={{ margin: 0, overflowWrap: "anywhere" }}>
          {assistance.assistance_titre}
        </h1>
      ) : null}
      <div className="my-auto flex justify-center">
        <ContactDuLoueur assistance={assistance} accentColor={accentColor} textColor={textColor} />
      </div>
      <BoutonRetour
        onClick={onAccueil}
        label={assistance?.assistance_accueil ?? ""}
        textColor={textColor}
        style={{ position: "fixed", bottom: 80, left: 24, zIndex: 20 }}
      />
    </div>
  );
}
