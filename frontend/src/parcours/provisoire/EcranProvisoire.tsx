// Stand-in for a guest screen that is not built yet: its title, and the way on through the
// engine's navigation, so that the whole journey can be walked.
import { ArrowRight } from "lucide-react";

import { pileDePolices } from "../../moteur/configuration/policesWeb";
import { useScreenAppearance } from "../../moteur/configuration/useScreenAppearance";
import { useScreenConfig } from "../../moteur/configuration/useScreenConfig";
import { useBoothNavigation } from "../../moteur/navigation/useBoothNavigation";
import { avecAlpha } from "../kit/avecAlpha";
import { BoutonRetour } from "../kit/BoutonRetour";
import { EnTeteDEcran } from "../kit/EnTeteDEcran";
import { longueurALEchelle } from "../kit/mesures";

export function EcranProvisoire({ ecran }: { ecran: string }) {
  const { bundle, texts } = useScreenConfig(ecran);
  const apparence = useScreenAppearance(bundle);
  const { goNext, goBack, canGoBack } = useBoothNavigation();
  return (
    <div className="flex h-full flex-col" data-testid="ecran-provisoire" data-ecran={ecran} style={{ fontFamily: pileDePolices(apparence.fontFamily) }}>
      <EnTeteDEcran
        title={texts.title ?? ""}
        subtitle={texts.subtitle}
        fontFamily={apparence.fontFamily}
        textColor={apparence.textColor}
        accentColor={apparence.accentColor}
      />
      <div className="flex-1" />
      <div className="flex items-center justify-between gap-4 p-6">
        {canGoBack ? (
          <BoutonRetour onClick={() => void goBack()} label={texts.button_back ?? ""} textColor={apparence.textColor} />
        ) : (
          <span />
        )}
        <button
          type="button"
          data-testid="bouton-suivant"
          onClick={() => void goNext()}
          className="flex items-center gap-2 rounded-xl font-medium transition-transform duration-300 hover:scale-[1.03]"
          style={{
            background: apparence.accentColor,
            color: "#FFFFFF",
            paddingInline: longueurALEchelle("2rem"),
            paddingBlock: longueurALEchelle("1rem"),
            fontSize: longueurALEchelle("1.125rem"),
            boxShadow: `0 4px 20px ${avecAlpha(apparence.accentColor, 0.25)}`,
          }}
        >
          {texts.button_primary ? <span>{texts.button_primary}</span> : null}
          <ArrowRight size={22} aria-hidden="true" />
        </button>
      </div>
    </div>
  );
}
