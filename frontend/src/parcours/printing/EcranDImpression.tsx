// The printing screen: collect your print, for a few seconds or longer when the printer
// reported a fault, then back to the results or on to the end of the journey.
import { useEffect } from "react";
import { Printer } from "lucide-react";

import { useLangueDesTextes, useSystemTexts } from "../../socle/textes/useSystemTexts";
import { textesIntegres } from "../../moteur/configuration/ecrans";
import { pileDePolices } from "../../moteur/configuration/policesWeb";
import { useScreenAppearance } from "../../moteur/configuration/useScreenAppearance";
import { useScreenConfig } from "../../moteur/configuration/useScreenConfig";
import { useBoothNavigation } from "../../moteur/navigation/useBoothNavigation";
import { useSessionStore } from "../../moteur/sessionStore";
import { avecAlpha } from "../kit/avecAlpha";
import { EnTeteDEcran } from "../kit/EnTeteDEcran";
import { MediaAsset } from "../kit/MediaAsset";
import { RepliDuBundle } from "../kit/RepliDuBundle";
import { texteDeLEcran } from "../kit/textesDEcran";
import { TitreEtContenu } from "../kit/TitreEtContenu";

export const DUREE_SI_IMPRIMANTE_EN_ATTENTE_S = 8;

/** Seconds on the screen; NaN when the option is not a number (no timer then). */
export function dureeDeLImpression(option: unknown, imprimanteEnAttente: boolean): number {
  const duree = option === undefined ? 4 : typeof option === "number" ? option : Number.NaN;
  return imprimanteEnAttente ? Math.max(duree, DUREE_SI_IMPRIMANTE_EN_ATTENTE_S) : duree;
}

export function EcranDImpression() {
  const config = useScreenConfig("printing");
  const { bundle, options, texts, assets } = config;
  const apparence = useScreenAppearance(bundle);
  const navigation = useBoothNavigation();
  const t = useSystemTexts("boothSystem");
  const integres = textesIntegres("printing", useLangueDesTextes());
  const enAttente = useSessionStore((s) => s.imprimanteEnAttente);
  const duree = dureeDeLImpression(options.duration_seconds, enAttente);
  const versLaFin = options.next_screen === "thank_you";
  const { goToEnd, goTo } = navigation;

  useEffect(() => {
    if (config.isLoading || !Number.isFinite(duree)) return;
    const minuterie = setTimeout(() => {
      if (versLaFin) void goToEnd();
      else goTo("results");
    }, Math.max(0, duree) * 1_000);
    return () => clearTimeout(minuterie);
  }, [config.isLoading, duree, versLaFin, goToEnd, goTo]);

  if (config.isLoading || config.error)
    return <RepliDuBundle isLoading={config.isLoading} error={config.error} refetch={config.refetch} apparence={apparence} onGoHome={navigation.goToIdle} />;

  const titre = enAttente ? t("printing.notReadyTitle") : texteDeLEcran(texts, "title", integres.title ?? "");
  const sousTitre = enAttente ? t("printing.notReadySubtitle") : texteDeLEcran(texts, "subtitle", integres.progress_text ?? "");
  const animation = assets.animation_printing;

  return (
    <div className="relative flex h-full flex-col items-center" style={{ fontFamily: pileDePolices(apparence.fontFamily) }} data-testid="ecran-d-impression" data-ecran="printing" data-en-attente={enAttente}>
      {assets.background_video ? <div className="absolute inset-0" style={{ background: apparence.backgroundColor, opacity: 0.5 }} /> : null}
      <TitreEtContenu
        titlePosition={typeof options.title_position === "string" ? options.title_position : undefined}
        entete={<EnTeteDEcran title={titre} subtitle={sousTitre} fontFamily={apparence.fontFamily} textColor={apparence.textColor} accentColor={apparence.accentColor} />}
        className="relative flex flex-1 items-center justify-center"
      >
        {typeof animation === "string" && animation !== "" ? (
          <div className="flex items-center justify-center overflow-hidden rounded-full" style={{ width: "10rem", height: "10rem", background: avecAlpha(apparence.accentColor, 0.1) }}>
            <MediaAsset src={animation} className="h-full w-full object-cover" />
          </div>
        ) : (
          <div className="relative flex items-center justify-center" style={{ width: "8rem", height: "8rem" }}>
            <div className="absolute inset-0 animate-pulse rounded-full" style={{ background: avecAlpha(apparence.accentColor, 0.25) }} />
            <div
              className="absolute inset-0 animate-spin rounded-full"
              style={{ border: "3px solid transparent", borderTopColor: apparence.accentColor, animationDuration: "1.5s" }}
            />
            <Printer size={48} color={apparence.accentColor} aria-hidden="true" />
          </div>
        )}
      </TitreEtContenu>
    </div>
  );
}
