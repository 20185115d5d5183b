// The mode screen: one tile per capture mode the event enables, each with its price badge
// when the event sells its journeys. A mode the engine refuses keeps the guest here.
import { useRef, useState } from "react";
import { api } from "@pelmorane/port-moteur";

import { useLangueDesTextes, useSystemTexts } from "../../socle/textes/useSystemTexts";
import { badgeDuMode, lireLOffre } from "../../commerce-et-effets/offre/offre";
import { textesIntegres } from "../../moteur/configuration/ecrans";
import { pileDePolices } from "../../moteur/configuration/policesWeb";
import { useRuntimeConfig } from "../../moteur/configuration/useRuntimeConfig";
import { useScreenAppearance } from "../../moteur/configuration/useScreenAppearance";
import { useScreenConfig } from "../../moteur/configuration/useScreenConfig";
import { useBoothNavigation } from "../../moteur/navigation/useBoothNavigation";
import { useSessionStore, type CaptureMode } from "../../moteur/sessionStore";
import { avecAlpha } from "../kit/avecAlpha";
import { BoutonRetour } from "../kit/BoutonRetour";
import { EnTeteDEcran } from "../kit/EnTeteDEcran";
import { ErrorMessage } from "../kit/ErrorMessage";
import { GrilleDeChoix } from "../kit/GrilleDeChoix";
import { facteurVoulu, geometrieDeLaVignette } from "../kit/grilleDeChoix";
import { messageDErreur } from "../kit/messageDErreur";
import { RepliDuBundle } from "../kit/RepliDuBundle";
import { ScreenTimeout } from "../kit/ScreenTimeout";
import { iconeDuMode, libelleDuMode, modesProposes } from "./modes";
import { PastilleDuMode } from "./PastilleDuMode";
import { REPLIS_DES_MODES } from "./textes";
import { useVentePossible } from "./useVentePossible";

const ECRAN = "mode_selection";

export function EcranDesModes() {
  const { bundle, texts, options, timeout, isLoading, error, refetch } = useScreenConfig(ECRAN);
  const apparence = useScreenAppearance(bundle);
  const paiement = useScreenConfig("payment").texts;
  const { config } = useRuntimeConfig();
  const { goNext, goBack, goToIdle, canGoBack } = useBoothNavigation();
  const setCaptureMode = useSessionStore((etat) => etat.setCaptureMode);
  const t = useSystemTexts("boothSystem");
  const langue = useLangueDesTextes();
  const paiementIntegre = textesIntegres("payment", langue);
  const [occupe, setOccupe] = useState(false);
  const [erreur, setErreur] = useState<{ message: string; code?: string } | null>(null);
  const enCours = useRef(false);
  const boutonRetour = useRef<HTMLDivElement>(null);

  const offre = lireLOffre(options);
  const vente = useVentePossible(Boolean(offre?.vente));

  if (isLoading || error) return <RepliDuBundle isLoading={isLoading} error={error} refetch={refetch} apparence={apparence} onGoHome={goToIdle} />;

  const modes = modesProposes(options.enabled_capture_modes);
  const { accentColor, textColor, fontFamily } = apparence;
  const centre = options.title_position === "center";
  const libre = (texte: string | undefined) => (texte && texte.trim() !== "" ? texte : undefined);

  const choisir = async (mode: string) => {
    if (enCours.current) return;
    enCours.current = true;
    setOccupe(true);
    setErreur(null);
    try {
      await api.session.selectCaptureMode(mode);
      setCaptureMode(mode as CaptureMode);
      await goNext();
    } catch (e) {
      console.error("[ModeSelection] Erreur sélection mode:", e);
      setErreur(messageDErreur(e, (cle) => t(cle as never), {}, t("errors.generic")));
      enCours.current = false;
      setOccupe(false);
    }
  };

  return (
    <div className="relative flex h-full flex-col" style={{ fontFamily: pileDePolices(fontFamily), color: textColor }} data-testid="ecran-des-modes">
      <GrilleDeChoix
        nombre={modes.length}
        voulu={facteurVoulu(config?.global_tile_size)}
        centre={centre}
        avecSousTitre={Boolean(texts.subtitle)}
        entete={
          <EnTeteDEcran title={libre(texts.title) ?? REPLIS_DES_MODES[langue].title} subtitle={texts.subtitle ?? ""} fontFamily={fontFamily} textColor={textColor} accentColor={accentColor} />
        }
        erreur={
          erreur ? (
            <div className="mx-auto mb-4 w-full max-w-xl px-6">
              <ErrorMessage message={erreur.message} code={erreur.code} textColor={textColor} />
            </div>
          ) : null
        }
        accentColor={accentColor}
        testId="grille-des-modes"
        zoneTestId="zone-des-modes"
        boutonRetour={boutonRetour}
        tuile={(i, facteur) => {
          const mode = modes[i];
          if (!mode) return null;
          const g = geometrieDeLaVignette(facteur);
          const Icone = iconeDuMode(mode);
          const badge = badgeDuMode(offre, mode, vente);
          const bloque = badge.type === "indisponible" || badge.type === "attente";
          return (
            <button
              type="button"
              data-vignette-de-choix
              data-tuile-de-choix
              data-testid={`mode-${mode}`}
              disabled={occupe || bloque}
              onClick={() => void choisir(mode)}
              className="animate-scale-in flex flex-col items-center justify-center transition-colors duration-200"
              style={{
                animationDelay: `${200 + 100 * i}ms`,
                minWidth: g.cote,
                minHeight: g.cote,
                padding: g.marge,
                gap: "1rem",
                borderRadius: "1rem",
                border: `2px solid ${avecAlpha(accentColor, 0.25)}`,
                background: avecAlpha(accentColor, 0.063),
                color: textColor,
                opacity: occupe ? 0.6 : undefined,
                filter: badge.type === "indisponible" ? "opacity(0.42) grayscale(0.6)" : undefined,
              }}
            >
              <Icone aria-hidden="true" size={g.icone} strokeWidth={1.5} color={accentColor || textColor} />
              <span style={{ fontSize: g.libelle }}>{libelleDuMode(mode, texts, langue)}</span>
              <PastilleDuMode
                mode={mode}
                badge={badge}
                facteur={facteur}
                accentColor={accentColor}
                textColor={textColor}
                textes={{ gratuit: libre(paiement.price_free) ?? paiementIntegre.price_free ?? "", indisponible: libre(paiement.price_unavailable) ?? paiementIntegre.price_unavailable ?? "" }}
              />
            </button>
          );
        }}
      />
      {canGoBack && !occupe ? (
        <div ref={boutonRetour} className="absolute z-20" style={{ bottom: "1.5rem", left: "1rem" }}>
          <BoutonRetour onClick={() => void goBack()} label={texts.button_back ?? ""} textColor={textColor} />
        </div>
      ) : null}
      {occupe ? null : <ScreenTimeout screenId={ECRAN} duration={timeout} onTimeout={goToIdle} accentColor={accentColor} textColor={textColor} />}
    </div>
  );
}
