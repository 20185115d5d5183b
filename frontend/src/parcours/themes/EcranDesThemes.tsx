// The theme screen: the AI styles of the event as picture tiles. The engine's own name of
// the theme is sent, whatever name the guest reads.
import { useEffect, useRef, useState } from "react";
import { Inbox, Video } from "lucide-react";
import { adresseDeVignette, api } from "@pelmorane/port-moteur";

import { useSystemTexts } from "../../socle/textes/useSystemTexts";
import { echelle } from "../cadre/echelles";
import { descriptionDuCatalogue, nomDuCatalogue } from "../../moteur/configuration/catalogue";
import { pileDePolices } from "../../moteur/configuration/policesWeb";
import { useRuntimeConfig } from "../../moteur/configuration/useRuntimeConfig";
import { useScreenAppearance } from "../../moteur/configuration/useScreenAppearance";
import { useScreenConfig } from "../../moteur/configuration/useScreenConfig";
import { useBoothNavigation } from "../../moteur/navigation/useBoothNavigation";
import { useSessionStore } from "../../moteur/sessionStore";
import { langueSysteme, useLangueDesTextes } from "../../socle/textes/useSystemTexts";
import { useLangueDuCadre } from "../../socle/textes/langueDuCadre";
import { avecAlpha } from "../kit/avecAlpha";
import { BoothButton } from "../kit/BoothButton";
import { LoadingScreen } from "../kit/Chargements";
import { ChoiceTitleLayout } from "../kit/ChoiceTitleLayout";
import { EnTeteDEcran } from "../kit/EnTeteDEcran";
import { ErreurDesChoix, type ErreurDUnChoix } from "../kit/ErreurDesChoix";
import { clesDistinctes, RangeesDImages, useZoneDesImages } from "../kit/GrilleDImages";
import { messageDErreur } from "../kit/messageDErreur";
import { AJOUT_SOUS_LE_LOGO } from "../kit/mesures";
import { RepliDuBundle } from "../kit/RepliDuBundle";
import { ScreenTimeout } from "../kit/ScreenTimeout";
import { ScrollArea } from "../kit/ScrollArea";
import { VignetteImage } from "../kit/VignetteImage";
import { VoileEtRetourDuChoix } from "../kit/VoileEtRetourDuChoix";
import { REPLIS_DES_THEMES } from "./textes";

const ECRAN = "prompt_selection";

const nonBlanc = (texte: unknown): texte is string => typeof texte === "string" && texte.trim() !== "";
/** An engine value as text: ids may come as numbers. */
const texte = (valeur: unknown) => (typeof valeur === "string" ? valeur : typeof valeur === "number" ? String(valeur) : "");

export function EcranDesThemes() {
  const { bundle, texts, options, timeout, isLoading, error, refetch } = useScreenConfig(ECRAN);
  const replis = REPLIS_DES_THEMES[useLangueDesTextes()];
  const apparence = useScreenAppearance(bundle);
  const { themes, config } = useRuntimeConfig();
  const { goNext, goBack, goToIdle, canGoBack } = useBoothNavigation();
  const setSelectedThemeId = useSessionStore((etat) => etat.setSelectedThemeId);
  const setSelectedThemeName = useSessionStore((etat) => etat.setSelectedThemeName);
  const langueDeSession = useSessionStore((etat) => etat.language);
  const langue = langueSysteme(langueDeSession, useLangueDuCadre());
  const t = useSystemTexts("boothSystem");
  const [occupe, setOccupe] = useState(false);
  const [erreur, setErreur] = useState<ErreurDUnChoix | null>(null);
  const zone = useRef<HTMLDivElement>(null);
  const centre = options.title_position === "center";
  const taille = useZoneDesImages(zone, centre);

  const choisir = async (theme: (typeof themes)[number]) => {
    if (occupe) return;
    setOccupe(true);
    setErreur(null);
    const id = texte(theme.id);
    const nom = texte(theme.name);
    console.log("[PromptSelection] Sélection du thème:", id, nom);
    try {
      await api.session.selectTheme({ theme_id: id, theme_name: nom });
      console.log("[PromptSelection] Backend notifié, thème sélectionné");
      setSelectedThemeId(id);
      setSelectedThemeName(nom);
      await goNext();
    } catch (e) {
      console.error("[PromptSelection] Erreur sélection thème:", e);
      setErreur(messageDErreur(e, (cle) => t(cle as never), {}, t("errors.generic")));
      setOccupe(false);
    }
  };

  const passer = async () => {
    try {
      setSelectedThemeId("");
      setSelectedThemeName("");
      await goNext();
    } catch (e) {
      console.error("[PromptSelection] Erreur skip:", e);
    }
  };

  const seul = !isLoading && !error && themes.length === 1 ? themes[0] : undefined;
  const choixAutomatique = useRef(false);
  useEffect(() => {
    if (!seul || occupe || choixAutomatique.current) return;
    choixAutomatique.current = true;
    void choisir(seul);
    // Once the list has loaded and nothing is being sent.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [seul, occupe]);

  const { accentColor, textColor, fontFamily, backgroundColor } = apparence;
  if (isLoading || error) return <RepliDuBundle isLoading={isLoading} error={error} refetch={refetch} apparence={apparence} onGoHome={goToIdle} />;

  if (themes.length === 0)
    return (
      <div className="flex h-full flex-col items-center justify-center gap-6" style={{ fontFamily: pileDePolices(fontFamily), color: textColor }} data-testid="aucun-theme">
        <span className="flex items-center justify-center rounded-full" style={{ width: 64, height: 64, background: avecAlpha(accentColor, 0.125) }}>
          <Inbox aria-hidden="true" color={accentColor} />
        </span>
        <p style={{ color: avecAlpha(textColor, 0.5) }}>{nonBlanc(texts.empty_message) ? texts.empty_message : replis.empty_message}</p>
        <BoothButton variant="secondary" size="md" accentColor={accentColor} textColor={textColor} onClick={goToIdle}>
          {nonBlanc(texts.button_back) ? texts.button_back : replis.button_back}
        </BoothButton>
      </div>
    );
  if (seul) return <LoadingScreen accentColor={accentColor} size="lg" />;

  const avecNoms = options.show_theme_names !== false;
  const videos = new Set(Array.isArray(options.video_theme_ids) ? options.video_theme_ids.map(texte) : []);
  const avecVideo = (theme: (typeof themes)[number]) => videos.has(texte(theme.id));
  const legende =
    options.show_video_legend === true && nonBlanc(texts.video_legend) && themes.some(avecVideo) ? (
      <div data-testid="legende-video-ia" className="mb-4 flex items-center justify-center gap-2">
        <span className="flex items-center justify-center rounded-full" style={{ width: 24, height: 24, background: accentColor }}>
          <Video aria-hidden="true" size={14} color={backgroundColor} />
        </span>
        <span style={{ color: avecAlpha(textColor, 0.9) }}>{texts.video_legend}</span>
      </div>
    ) : null;
  const noms = themes.map((theme) => nomDuCatalogue("themes", texte(theme.id), langue, theme.name));
  const descriptions = themes.map((theme) => descriptionDuCatalogue("themes", texte(theme.id), langue, theme.description));
  const cles = clesDistinctes(themes.map((theme) => texte(theme.id)));

  return (
    <div className="relative flex h-full flex-col" style={{ fontFamily: pileDePolices(fontFamily), color: textColor }} data-testid="ecran-des-themes">
      <ChoiceTitleLayout
        titlePosition={options.title_position as string | undefined}
        header={<EnTeteDEcran title={texts.title ?? ""} subtitle={texts.subtitle} fontFamily={fontFamily} textColor={textColor} accentColor={accentColor} />}
        notice={
          <>
            <ErreurDesChoix erreur={erreur} textColor={textColor} />
            {legende}
          </>
        }
        centerReserve="4rem"
        scrollArea={(contenu) => (
          <div
            ref={zone}
            data-testid="panneau-des-themes"
            className="flex min-h-0 w-full flex-1 flex-col self-stretch"
            style={{ paddingBottom: `calc(88px - ${AJOUT_SOUS_LE_LOGO})` }}
          >
            <ScrollArea accentColor={accentColor} trackColor={textColor} trackOpacity={0.1} className="h-full">
              <div className="flex min-h-full flex-col justify-center">{contenu}</div>
            </ScrollArea>
          </div>
        )}
      >
        <RangeesDImages
          elements={themes}
          taille={taille}
          pourcentage={echelle("theme_tile_size", config?.global_theme_tile_size)}
          avecNoms={avecNoms}
          avecDescription={descriptions.some(nonBlanc)}
          cle={(_theme, i) => cles[i] ?? String(i)}
          vignette={(theme, i, cote) => (
            <VignetteImage
              image={adresseDeVignette(texte(theme.thumbnail_url))}
              nom={avecNoms ? noms[i] : undefined}
              description={descriptions[i]}
              cote={cote}
              accentColor={accentColor}
              textColor={textColor}
              hasVideo={avecVideo(theme)}
              videoIconColor={backgroundColor}
              disabled={occupe}
              onClick={() => void choisir(theme)}
              testId={`theme-${texte(theme.id)}`}
              indexDEntree={i}
            />
          )}
        />
      </ChoiceTitleLayout>
      <VoileEtRetourDuChoix occupe={occupe} canGoBack={canGoBack} onRetour={() => void goBack()} libelleRetour={texts.button_back ?? ""} accentColor={accentColor} textColor={textColor} />
      {options.skip_ai_enabled === true ? (
        <div className="absolute z-20" style={{ bottom: "1.5rem", right: "1rem" }}>
          <BoothButton variant="ghost" size="sm" accentColor={accentColor} textColor={textColor} onClick={() => void passer()} data-testid="passer-l-ia">
            {texts.button_skip_ai ?? ""}
          </BoothButton>
        </div>
      ) : null}
      {occupe ? null : <ScreenTimeout screenId={ECRAN} duration={timeout} onTimeout={goToIdle} accentColor={accentColor} textColor={textColor} />}
    </div>
  );
}
