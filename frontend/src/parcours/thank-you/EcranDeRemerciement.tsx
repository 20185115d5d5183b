// The thank-you screen: the journey closes with an animation, then the booth waits for the
// next guest.
import { useEffect, useState } from "react";

import { useLangueDesTextes } from "../../socle/textes/useSystemTexts";
import { textesIntegres } from "../../moteur/configuration/ecrans";
import { pileDePolices } from "../../moteur/configuration/policesWeb";
import { useScreenAppearance } from "../../moteur/configuration/useScreenAppearance";
import { useScreenConfig } from "../../moteur/configuration/useScreenConfig";
import { useBoothNavigation } from "../../moteur/navigation/useBoothNavigation";
import { adresseDuMedia } from "@pelmorane/port-moteur";
import { opaciteDuFond } from "../cadre/CadreDuBooth";
import { avecAlpha } from "../kit/avecAlpha";
import { MediaAsset } from "../kit/MediaAsset";
import { RepliDuBundle } from "../kit/RepliDuBundle";
import { optionNumerique, optionTexte, texteDeLEcran } from "../kit/textesDEcran";
import "./remerciement.css";

export const NOMBRE_DE_CONFETTIS = 12;

/** Where each confetti starts and how it falls. */
export function confettis(aleatoire: () => number) {
  return Array.from({ length: NOMBRE_DE_CONFETTIS }, (_, i) => ({
    gauche: `${10 + 7 * i}%`,
    delai: 0.15 * i,
    duree: 2 + aleatoire(),
    opacite: 0.6 + 0.2 * (i % 3),
  }));
}

export function EcranDeRemerciement() {
  const config = useScreenConfig("thank_you");
  const { bundle, options, texts, assets } = config;
  const apparence = useScreenAppearance(bundle);
  const { restartSession } = useBoothNavigation();
  const duree = optionNumerique(options, "duration_seconds", 5);
  const [pluie] = useState(() => confettis(Math.random));

  useEffect(() => {
    if (config.isLoading) return;
    const minuterie = setTimeout(restartSession, Math.max(0, duree) * 1_000);
    return () => clearTimeout(minuterie);
  }, [config.isLoading, duree, restartSession]);

  const integres = textesIntegres("thank_you", useLangueDesTextes());
  if (config.isLoading || config.error)
    return <RepliDuBundle isLoading={config.isLoading} error={config.error} refetch={config.refetch} apparence={apparence} onGoHome={restartSession} />;

  const image = assets.background_image;
  const video = assets.background_video;
  const opacite = opaciteDuFond(options.background_opacity);
  const mode = optionTexte(options, "success_animation_mode", "default");
  const animation = assets.animation_success;
  const message = texteDeLEcran(texts, "message", "");

  return (
    <div className="relative flex h-full flex-col items-center justify-center overflow-hidden text-center" style={{ fontFamily: pileDePolices(apparence.fontFamily), color: apparence.textColor }} data-testid="ecran-de-remerciement" data-ecran="thank_you">
      {image && !video ? (
        <div
          data-testid="image-de-remerciement"
          className="absolute inset-0 bg-cover bg-center"
          style={{ backgroundImage: `url("${encodeURI(adresseDuMedia(image))}")`, opacity: opacite < 1 ? opacite : undefined }}
        />
      ) : null}
      {image || video ? <div className="absolute inset-0" style={{ background: apparence.backgroundColor, opacity: 0.376 }} data-testid="voile-de-remerciement" /> : null}
      <div className="pointer-events-none absolute inset-0" aria-hidden="true">
        {pluie.map((c, i) => (
          <span
            key={i}
            className="remerciement__confetti absolute rounded-full"
            style={{ left: c.gauche, top: -20, width: 10, height: 10, background: apparence.accentColor, opacity: c.opacite, animationDelay: `${c.delai}s`, animationDuration: `${c.duree}s` }}
          />
        ))}
      </div>
      <div className="relative flex flex-col items-center gap-4 px-8">
        {mode === "custom" && typeof animation === "string" && animation !== "" ? (
          <MediaAsset src={animation} style={{ width: optionNumerique(options, "animation_size", 160), maxWidth: "90vw" }} />
        ) : mode === "none" ? null : (
          <div className="remerciement__cercle flex items-center justify-center rounded-full" style={{ width: "8rem", height: "8rem", background: apparence.accentColor, boxShadow: `0 0 60px ${avecAlpha(apparence.accentColor, 0.5)}` }}>
            <svg viewBox="0 0 24 24" fill="none" stroke="#FFFFFF" strokeWidth={3} strokeLinecap="round" strokeLinejoin="round" style={{ width: "4rem", height: "4rem" }}>
              <path className="remerciement__coche" d="M5 12l5 5L20 7" pathLength={1} />
            </svg>
          </div>
        )}
        <h1 className="remerciement__titre text-5xl font-bold">{texteDeLEcran(texts, "title", integres.title ?? "")}</h1>
        <p className="remerciement__sous-titre text-2xl" style={{ opacity: 0.8 }}>
          {texteDeLEcran(texts, "subtitle", integres.subtitle ?? "")}
        </p>
        {message ? (
          <p className="remerciement__message text-lg" style={{ opacity: 0.5 }}>
            {message}
          </p>
        ) : null}
      </div>
    </div>
  );
}
