// The overlay of a choice screen: the loader above the whole screen while a choice is sent, and
// the way back at the bottom left when the journey allows it, held while the choice is sent.
import { BoutonRetour } from "./BoutonRetour";
import { LoadingScreen } from "./Chargements";

export function VoileEtRetourDuChoix({
  occupe,
  canGoBack,
  onRetour,
  libelleRetour,
  accentColor,
  textColor,
}: {
  occupe: boolean;
  canGoBack: boolean;
  onRetour: () => void;
  libelleRetour: string;
  accentColor: string;
  textColor: string;
}) {
  return (
    <>
      {occupe ? (
        <div className="absolute inset-0 z-30">
          <LoadingScreen accentColor={accentColor} size="lg" />
        </div>
      ) : null}
      {canGoBack ? (
        <div className="absolute z-20" style={{ bottom: "1.5rem", left: "1rem" }}>
          <BoutonRetour onClick={onRetour} label={libelleRetour} textColor={textColor} disabled={occupe} />
        </div>
      ) : null}
    </>
  );
}
