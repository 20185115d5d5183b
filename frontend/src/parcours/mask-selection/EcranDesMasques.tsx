// The mask screen: the event's masks for the journey's mode, drawn as miniature prints. With
// nothing to choose it moves on by itself, except when the guest came back to it.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useLocation } from "react-router";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { adresseDuMedia, api } from "@pelmorane/port-moteur";

import { useSystemTexts } from "../../socle/textes/useSystemTexts";
import { echelle } from "../cadre/echelles";
import { pileDePolices } from "../../moteur/configuration/policesWeb";
import { useRuntimeConfig } from "../../moteur/configuration/useRuntimeConfig";
import { useScreenAppearance } from "../../moteur/configuration/useScreenAppearance";
import { useScreenConfig } from "../../moteur/configuration/useScreenConfig";
import { useBoothNavigation } from "../../moteur/navigation/useBoothNavigation";
import { useSessionStore } from "../../moteur/sessionStore";
import { BoutonRetour } from "../kit/BoutonRetour";
import { LoadingScreen } from "../kit/Chargements";
import { EnTeteDEcran } from "../kit/EnTeteDEcran";
import { ErreurDesChoix, type ErreurDUnChoix } from "../kit/ErreurDesChoix";
import { ErrorScreen } from "../kit/ErrorScreen";
import { messageDErreur } from "../kit/messageDErreur";
import { reserveDuTitre } from "../kit/mesures";
import { ScreenTimeout } from "../kit/ScreenTimeout";
import { plancherDesCadres } from "../kit/vignettes";
import { GalerieDesCadres } from "./GalerieDesCadres";
import { MaskCard } from "./MaskCard";
import { evenementDuMasque, masquesDuMode, photosExemple, zonesDuMasque } from "./masques";

const ECRAN = "mask_selection";
const RESERVE_DU_BOUTON_PAR_DEFAUT = 88;

type Masque = { id: string; original_filename?: string } & Record<string, unknown>;

const nonBlanc = (texte: string | undefined) => (texte && texte.trim() !== "" ? texte : undefined);

export function EcranDesMasques() {
  const { bundle, texts, options, timeout, isLoading, error, refetch } = useScreenConfig(ECRAN);
  const apparence = useScreenAppearance(bundle);
  const { config, isLoading: configEnChargement } = useRuntimeConfig();
  const { goNext, goBack, goToIdle, canGoBack } = useBoothNavigation();
  const captureMode = useSessionStore((etat) => etat.captureMode);
  const t = useSystemTexts("boothSystem");
  const client = useQueryClient();
  const etatDeNavigation: unknown = useLocation().state;
  const revenu = (etatDeNavigation as { navDirection?: unknown } | null)?.navDirection === "previous";

  const evenement = typeof config?.event_id === "string" ? config.event_id : "";
  const liste = useQuery({
    queryKey: ["event-masks", evenement],
    queryFn: () => api.eventMasks.list(evenement),
    enabled: evenement !== "",
    staleTime: 300_000,
    gcTime: 1_800_000,
    retry: 2,
  });
  const seance = useQuery({
    queryKey: ["session-mask"],
    queryFn: () => api.session.getMask(),
    staleTime: 30_000,
    gcTime: 300_000,
    retry: 1,
  });

  const [selection, setSelection] = useState(false);
  const [erreur, setErreur] = useState<ErreurDUnChoix | null>(null);
  const [reserveBasse, setReserveBasse] = useState(RESERVE_DU_BOUTON_PAR_DEFAUT);
  const etapeAutomatique = useRef(false);
  const bouton = useRef<HTMLDivElement>(null);
  const ecran = useRef<HTMLDivElement>(null);

  const tous = Array.isArray(liste.data?.masks) ? (liste.data.masks as Masque[]) : [];
  const masques = masquesDuMode(tous, captureMode);
  const listeChargee = evenement === "" || liste.isSuccess;

  const selectionner = async (masque: Masque) => {
    await api.session.selectMask({ mask_id: masque.id, event_id: evenementDuMasque(masque, evenement) });
    await client.invalidateQueries({ queryKey: ["session-mask"] });
  };

  // Once per visit, with everything loaded, and not when the guest came back from a later screen.
  useEffect(() => {
    if (etapeAutomatique.current || revenu || isLoading || error || configEnChargement || !listeChargee) return;
    etapeAutomatique.current = true;
    if (evenement === "" || masques.length === 0) {
      void goNext();
      return;
    }
    const seul = masques.length === 1 ? masques[0] : undefined;
    if (!seul) return;
    void (async () => {
      try {
        await selectionner(seul);
      } catch (e) {
        console.warn("[MaskSelection] Auto-sélection échouée", e);
      }
      await goNext();
    })();
  });

  // The back button's top edge sets the gallery's bottom reserve.
  useLayoutEffect(() => {
    const b = bouton.current?.getBoundingClientRect();
    const conteneur = ecran.current?.getBoundingClientRect();
    if (!b || !conteneur) return;
    const mesuree = conteneur.bottom > b.top ? conteneur.bottom - b.top + 12 : 24 + b.height;
    if (Math.abs(mesuree - reserveBasse) >= 1) setReserveBasse(mesuree);
  }, [reserveBasse]);

  const { accentColor, textColor, fontFamily } = apparence;
  if (isLoading || configEnChargement || (evenement !== "" && liste.isLoading)) return <LoadingScreen accentColor={accentColor} />;
  if (error || liste.error)
    return (
      <ErrorScreen
        error={error ?? liste.error}
        onRetry={() => {
          void refetch();
          void liste.refetch();
        }}
        onGoHome={goToIdle}
        accentColor={accentColor}
        textColor={textColor}
        backgroundColor={apparence.backgroundColor}
      />
    );

  const choisir = async (masque: Masque) => {
    if (selection || evenement === "") return;
    setErreur(null);
    setSelection(true);
    console.log("[MaskSelection] Sélection du masque:", masque.id, masque.original_filename);
    try {
      await selectionner(masque);
      console.log("[MaskSelection] Backend notifié, masque sélectionné");
      await goNext();
    } catch (e) {
      console.error("[MaskSelection] Erreur sélection masque:", e);
      setErreur(messageDErreur(e, (cle) => t(cle as never), {}, t("errors.generic")));
      setSelection(false);
    }
  };

  const video = captureMode === "video" || captureMode === "video_hd";
  const titre = (video ? nonBlanc(texts.title_video) : undefined) ?? texts.title ?? "";
  const sousTitre = (video ? nonBlanc(texts.subtitle_video) : undefined) ?? texts.subtitle ?? "";
  const centre = options.title_position === "center";
  const avecNoms = options.show_mask_names === true;
  const photos = photosExemple(config?.photos_exemple).map(adresseDuMedia);
  const masqueDeLaSeance = seance.data?.mask_id ?? null;
  const zones = new Map(masques.map((m) => [m.id, zonesDuMasque(m)]));
  const ratios = masques.flatMap((m) => {
    const z = zones.get(m.id);
    return z && z.hauteur > 0 ? [z.largeur / z.hauteur] : [];
  });
  const entete = <EnTeteDEcran title={titre} subtitle={sousTitre} fontFamily={fontFamily} textColor={textColor} accentColor={accentColor} />;
  const boiteDErreur = <ErreurDesChoix erreur={erreur} textColor={textColor} />;

  return (
    <div ref={ecran} className="relative flex h-full flex-col" style={{ fontFamily: pileDePolices(fontFamily), color: textColor }} data-testid="ecran-des-masques">
      {masques.length === 0 ? (
        <LoadingScreen accentColor={accentColor} size="lg" />
      ) : (
        <>
          {centre ? null : entete}
          {centre ? null : boiteDErreur}
          <GalerieDesCadres
            masks={masques}
            cle={(m) => m.id}
            pourcentage={echelle("mask_tile_size", config?.global_mask_tile_size)}
            plancher={plancherDesCadres(ratios)}
            showNames={avecNoms}
            centeringReserve={centre ? undefined : reserveDuTitre(sousTitre !== "")}
            bottomReserve={reserveBasse}
            header={
              centre ? (
                <div className="w-full">
                  <EnTeteDEcran title={titre} subtitle={sousTitre} fontFamily={fontFamily} textColor={textColor} accentColor={accentColor} sousLeLogo={false} className="pt-0 pb-6" />
                  {boiteDErreur}
                </div>
              ) : undefined
            }
            accentColor={accentColor}
            renderMask={(m, cote) => (
              <MaskCard
                id={m.id}
                name={avecNoms ? m.original_filename : undefined}
                thumbnailUrl={api.eventMasks.getThumbnailUrl(evenementDuMasque(m, evenement), m.id)}
                onClick={() => void choisir(m)}
                selected={masqueDeLaSeance === m.id}
                disabled={selection}
                accentColor={accentColor}
                textColor={textColor}
                zones={zones.get(m.id) ?? null}
                photos={photos}
                cote={cote}
              />
            )}
          />
        </>
      )}
      {selection ? (
        <div className="absolute inset-0 z-30">
          <LoadingScreen accentColor={accentColor} size="lg" />
        </div>
      ) : null}
      {canGoBack ? (
        <div ref={bouton} className="absolute z-20" style={{ bottom: "1.5rem", left: "1rem" }}>
          <BoutonRetour onClick={() => void goBack()} label={texts.button_back ?? ""} textColor={textColor} disabled={selection} />
        </div>
      ) : null}
      {selection ? null : <ScreenTimeout screenId={ECRAN} duration={timeout} onTimeout={goToIdle} accentColor={accentColor} textColor={textColor} />}
    </div>
  );
}
