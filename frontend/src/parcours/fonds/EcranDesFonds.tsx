// The background screen: the backdrops that replace the scene behind the guest. A
// background the engine no longer knows sends the page to read the configuration again, so
// that the list stops offering it.
import { useEffect, useRef, useState } from "react";
import { adresseDeVignette, api, CODE_FOND_INCONNU } from "@pelmorane/port-moteur";

import { langueSysteme, useSystemTexts } from "../../socle/textes/useSystemTexts";
import { useLangueDuCadre } from "../../socle/textes/langueDuCadre";
import { echelleDesTuilesDeTheme } from "../cadre/echelles";
import { lireLesFonds, nomDuCatalogue, nommeParLeCatalogue, titreLocalise, type Fond } from "../../moteur/configuration/catalogue";
import { pileDePolices } from "../../moteur/configuration/policesWeb";
import { useRuntimeConfig } from "../../moteur/configuration/useRuntimeConfig";
import { useScreenAppearance } from "../../moteur/configuration/useScreenAppearance";
import { useScreenConfig } from "../../moteur/configuration/useScreenConfig";
import { useBoothNavigation } from "../../moteur/navigation/useBoothNavigation";
import { useSessionStore } from "../../moteur/sessionStore";
import { avecAlpha } from "../kit/avecAlpha";
import { BoothButton } from "../kit/BoothButton";
import { LoadingScreen } from "../kit/Chargements";
import { ChoiceTitleLayout } from "../kit/ChoiceTitleLayout";
import { EnTeteDEcran } from "../kit/EnTeteDEcran";
import { ErreurDesChoix, type ErreurDUnChoix } from "../kit/ErreurDesChoix";
import { clesDistinctes, RangeesDImages, useZoneDesImages } from "../kit/GrilleDImages";
import { codeDeLErreur } from "../kit/messageDErreur";
import { AJOUT_SOUS_LE_LOGO } from "../kit/mesures";
import { RepliDuBundle } from "../kit/RepliDuBundle";
import { ScreenTimeout } from "../kit/ScreenTimeout";
import { ScrollArea } from "../kit/ScrollArea";
import { VignetteImage } from "../kit/VignetteImage";
import { VoileEtRetourDuChoix } from "../kit/VoileEtRetourDuChoix";

const ECRAN = "background_selection";

const nonBlanc = (texte: unknown): texte is string => typeof texte === "string" && texte.trim() !== "";

export function EcranDesFonds() {
  const { bundle, texts, options, timeout, isLoading, error, refetch, relire } = useScreenConfig(ECRAN);
  const apparence = useScreenAppearance(bundle);
  const { config } = useRuntimeConfig();
  const { goNext, goBack, goToIdle, canGoBack } = useBoothNavigation();
  const langue = langueSysteme(useSessionStore((etat) => etat.language), useLangueDuCadre());
  const t = useSystemTexts("boothSystem");
  const [occupe, setOccupe] = useState(false);
  const [erreur, setErreur] = useState<ErreurDUnChoix | null>(null);
  const choixAutomatique = useRef(false);
  const zone = useRef<HTMLDivElement>(null);
  const centre = options.title_position === "center";
  const taille = useZoneDesImages(zone, centre);
  const fonds = lireLesFonds(options.backgrounds);

  const choisir = async (fond: Fond) => {
    if (occupe) return;
    setOccupe(true);
    setErreur(null);
    try {
      await api.session.selectBackground({ background_id: fond.id });
      await goNext();
    } catch (e) {
      const code = codeDeLErreur(e);
      console.error("[BackgroundSelection] Erreur sélection fond:", e);
      if (code === CODE_FOND_INCONNU) {
        setErreur({ message: t("fonds.indisponible"), code });
        // The list then no longer offers it; a failed read keeps the one on screen.
        try {
          await relire();
        } catch (lecture) {
          console.warn("[BackgroundSelection] relecture de la configuration impossible :", lecture);
        }
      } else {
        setErreur({ message: t("errors.generic"), code });
      }
      setOccupe(false);
    }
  };

  const seul = !isLoading && !error && fonds.length === 1 ? fonds[0] : undefined;
  useEffect(() => {
    if (!seul || erreur || choixAutomatique.current) return;
    choixAutomatique.current = true;
    void choisir(seul);
    // At most once per visit.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [seul, erreur]);

  const { accentColor, textColor, fontFamily } = apparence;
  if (isLoading || error) return <RepliDuBundle isLoading={isLoading} error={error} refetch={refetch} apparence={apparence} onGoHome={goToIdle} />;

  const delai = <ScreenTimeout screenId={ECRAN} duration={timeout} onTimeout={goToIdle} accentColor={accentColor} textColor={textColor} />;
  if (fonds.length === 0)
    return (
      <div className="relative flex h-full flex-col items-center justify-center gap-6" style={{ fontFamily: pileDePolices(fontFamily), color: textColor }} data-testid="aucun-fond">
        <p style={{ color: avecAlpha(textColor, 0.5) }}>{nonBlanc(texts.empty_message) ? texts.empty_message : t("fonds.aucun")}</p>
        <BoothButton variant="secondary" size="md" accentColor={accentColor} textColor={textColor} onClick={goToIdle}>
          {texts.button_back ?? ""}
        </BoothButton>
        {delai}
      </div>
    );
  if (seul && !erreur) return <LoadingScreen accentColor={accentColor} size="lg" />;

  const avecNoms = options.show_background_names !== false;
  const noms = fonds.map((fond) => (nommeParLeCatalogue("fonds", fond.id, langue) ? nomDuCatalogue("fonds", fond.id, langue) : titreLocalise(fond.titre, langue)));
  const cles = clesDistinctes(fonds.map((fond) => fond.id));
  const propre = options.background_tile_size;

  return (
    <div className="relative flex h-full flex-col" style={{ fontFamily: pileDePolices(fontFamily), color: textColor }} data-testid="ecran-des-fonds">
      <ChoiceTitleLayout
        titlePosition={options.title_position as string | undefined}
        header={<EnTeteDEcran title={texts.title ?? ""} subtitle={texts.subtitle} fontFamily={fontFamily} textColor={textColor} accentColor={accentColor} />}
        notice={<ErreurDesChoix erreur={erreur} textColor={textColor} />}
        centerReserve="4rem"
        scrollArea={(contenu) => (
          <div ref={zone} data-testid="panneau-des-fonds" className="flex min-h-0 w-full flex-1 flex-col self-stretch" style={{ paddingBottom: `calc(88px - ${AJOUT_SOUS_LE_LOGO})` }}>
            <ScrollArea accentColor={accentColor} trackColor={textColor} trackOpacity={0.1} className="h-full">
              <div className="flex min-h-full flex-col justify-center">{contenu}</div>
            </ScrollArea>
          </div>
        )}
      >
        <RangeesDImages
          elements={fonds}
          taille={taille}
          pourcentage={echelleDesTuilesDeTheme(propre, config?.global_theme_tile_size)}
          avecNoms={avecNoms}
          avecDescription={false}
          cle={(_fond, i) => cles[i] ?? String(i)}
          vignette={(fond, i, cote) => (
            <VignetteImage
              image={adresseDeVignette(fond.vignette_url)}
              nom={avecNoms ? noms[i] : undefined}
              cote={cote}
              accentColor={accentColor}
              textColor={textColor}
              disabled={occupe}
              onClick={() => void choisir(fond)}
              testId={`fond-${fond.id}`}
              indexDEntree={i}
            />
          )}
        />
      </ChoiceTitleLayout>
      <VoileEtRetourDuChoix occupe={occupe} canGoBack={canGoBack} onRetour={() => void goBack()} libelleRetour={texts.button_back ?? ""} accentColor={accentColor} textColor={textColor} />
      {occupe ? null : delai}
    </div>
  );
}
