// The language screen: one tile per language the event offers. The chosen language's
// configuration is loaded before moving on; a failure still moves on, the engine answering
// in its current language.
import { useEffect, useRef, useState } from "react";
import { useQueryClient } from "@tanstack/react-query";

import { pileDePolices } from "../../moteur/configuration/policesWeb";
import {
  CLE_DE_LA_CONFIGURATION,
  cleDeLaConfiguration,
  demanderLaConfiguration,
  DUREE_DANS_LE_CACHE_MS,
  useRuntimeConfig,
} from "../../moteur/configuration/useRuntimeConfig";
import { useScreenAppearance } from "../../moteur/configuration/useScreenAppearance";
import { useScreenConfig } from "../../moteur/configuration/useScreenConfig";
import { useBoothNavigation } from "../../moteur/navigation/useBoothNavigation";
import { useSessionStore } from "../../moteur/sessionStore";
import { avecAlpha } from "../kit/avecAlpha";
import { BoutonRetour } from "../kit/BoutonRetour";
import { EnTeteDEcran } from "../kit/EnTeteDEcran";
import { GrilleDeChoix } from "../kit/GrilleDeChoix";
import { LoadingScreen } from "../kit/Chargements";
import { ScreenTimeout } from "../kit/ScreenTimeout";
import { facteurVoulu, geometrieDeLaVignette } from "../kit/grilleDeChoix";
import { RepliDuBundle } from "../kit/RepliDuBundle";
import { Drapeau } from "./Drapeau";
import { drapeauEnImage, libelleDeLaLangue } from "./langues";

const ECRAN = "language_selection";
/** The chosen language's configuration counts as fresh this long. */
const FRAICHEUR_MS = 300_000;

export function EcranDeLangue() {
  const { bundle, texts, options, timeout, isLoading, error, refetch } = useScreenConfig(ECRAN);
  const apparence = useScreenAppearance(bundle);
  const { availableLanguages, config } = useRuntimeConfig();
  const { goNext, goToIdle } = useBoothNavigation();
  const setLanguage = useSessionStore((etat) => etat.setLanguage);
  const client = useQueryClient();
  const [occupe, setOccupe] = useState(false);
  const boutonRetour = useRef<HTMLDivElement>(null);
  const choixUnique = useRef(false);

  const choisir = async (code: string) => {
    if (occupe) return;
    setOccupe(true);
    console.log("[LanguageSelection] Changement de langue vers:", code);
    try {
      setLanguage(code);
      // Every language's record is marked stale; only the chosen one is loaded, here.
      void client.invalidateQueries({ queryKey: [CLE_DE_LA_CONFIGURATION], refetchType: "none" });
      console.log("[LanguageSelection] Chargement config pour langue:", code);
      const recue = await client.fetchQuery({
        queryKey: cleDeLaConfiguration(code),
        queryFn: ({ signal }) => demanderLaConfiguration(code, signal),
        staleTime: FRAICHEUR_MS,
        gcTime: DUREE_DANS_LE_CACHE_MS,
      });
      console.log("[LanguageSelection] Config reçue:", recue?.config?.language);
      console.log("[LanguageSelection] Traductions chargées, navigation...");
    } catch (erreur) {
      console.error("[LanguageSelection] Erreur changement langue:", erreur);
    }
    await goNext();
  };

  const seule = !isLoading && !error && availableLanguages.length === 1 ? availableLanguages[0] : undefined;
  useEffect(() => {
    if (!seule || choixUnique.current) return;
    choixUnique.current = true;
    void choisir(seule.code);
    // Once per mount, when the bundle has loaded.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [seule]);

  if (isLoading || error) return <RepliDuBundle isLoading={isLoading} error={error} refetch={refetch} apparence={apparence} onGoHome={goToIdle} />;
  if (seule || occupe) return <LoadingScreen accentColor={apparence.accentColor} size="lg" />;

  const avecDrapeau = options.language_tile_mode === "flag";
  const voulu = facteurVoulu(config?.global_tile_size);
  const centre = options.title_position === "center";
  const titre = texts.title || "Select your language";
  const { accentColor, textColor, fontFamily } = apparence;

  return (
    <div className="relative flex h-full flex-col" style={{ fontFamily: pileDePolices(fontFamily), color: textColor }} data-testid="ecran-des-langues">
      <GrilleDeChoix
        nombre={availableLanguages.length}
        voulu={voulu}
        centre={centre}
        avecSousTitre={Boolean(texts.subtitle)}
        entete={<EnTeteDEcran title={titre} subtitle={texts.subtitle} fontFamily={fontFamily} textColor={textColor} accentColor={accentColor} />}
        accentColor={accentColor}
        testId="grille-des-langues"
        zoneTestId="zone-des-langues"
        boutonRetour={boutonRetour}
        tuile={(i, facteur) => {
          const langue = availableLanguages[i];
          if (!langue) return null;
          const g = geometrieDeLaVignette(facteur);
          return (
            <div data-vignette-de-choix className="animate-scale-in" style={{ animationDelay: `${200 + 100 * i}ms` }}>
              <button
                type="button"
                data-tuile-de-choix
                data-testid={`langue-${langue.code}`}
                onClick={() => void choisir(langue.code)}
                className="flex flex-col items-center justify-center transition-transform duration-200 active:scale-95"
                style={{
                  minWidth: g.cote,
                  minHeight: g.cote,
                  padding: g.marge,
                  gap: "1rem",
                  borderRadius: "1rem",
                  border: `2px solid ${avecAlpha(accentColor, 0.25)}`,
                  background: avecAlpha(accentColor, 0.063),
                  color: textColor,
                }}
              >
                {avecDrapeau ? (
                  drapeauEnImage(langue.flag) ? (
                    <img src={langue.flag} alt="" style={{ height: g.hauteurDuDrapeauImage, width: g.drapeau, objectFit: "cover" }} />
                  ) : (
                    <Drapeau code={langue.code} largeur={g.drapeau} />
                  )
                ) : null}
                <span style={{ fontSize: g.libelle }}>{libelleDeLaLangue(langue)}</span>
              </button>
            </div>
          );
        }}
      />
      <div ref={boutonRetour} className="absolute z-20" style={{ bottom: "1.5rem", left: "1rem" }}>
        <BoutonRetour onClick={goToIdle} label={texts.button_back ?? ""} textColor={textColor} />
      </div>
      <ScreenTimeout screenId={ECRAN} duration={timeout} onTimeout={goToIdle} accentColor={accentColor} textColor={textColor} />
    </div>
  );
}
