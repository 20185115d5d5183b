// The processing screen: the AI creation under way, then the video question, the results,
// or a failure page that always has a way out with the guest's photo.
import { useEffect, useEffectEvent, useLayoutEffect, useRef, useState, useSyncExternalStore } from "react";
import { X } from "lucide-react";
import { toast } from "sonner";

import { api, ORIGINE_WS_DU_MOTEUR } from "@pelmorane/port-moteur";

import { useLangueDesTextes, useSystemTexts } from "../../socle/textes/useSystemTexts";
import { pileDePolices } from "../../moteur/configuration/policesWeb";
import { useScreenAppearance } from "../../moteur/configuration/useScreenAppearance";
import { useScreenConfig } from "../../moteur/configuration/useScreenConfig";
import { useBoothNavigation } from "../../moteur/navigation/useBoothNavigation";
import { useSessionStore } from "../../moteur/sessionStore";
import { ContactDuLoueur } from "../cadre/ContactDuLoueur";
import { useAssistance } from "../cadre/contextes";
import { avecAlpha } from "../kit/avecAlpha";
import { BoothButton } from "../kit/BoothButton";
import { AttenteDuParcours, Spinner } from "../kit/Chargements";
import { EnTeteDEcran } from "../kit/EnTeteDEcran";
import { MediaAsset } from "../kit/MediaAsset";
import { RepliDuBundle } from "../kit/RepliDuBundle";
import { optionBooleenne, optionNumerique, optionTexte, texteDeLEcran } from "../kit/textesDEcran";
import { jouerUneFois } from "../kit/jouerUneFois";
import { CLES_DES_ERREURS_DE_GENERATION, cleDeLEtape, CODE_PLAFOND_ATTEINT } from "./etatsDuTravail";
import { PorteurDuSuivi, SuiviDeLaGeneration, type ApiDuSuivi } from "./suiviDeLaGeneration";
import { REPLIS_DU_TRAITEMENT, type CleDuTraitement } from "./textes";

const API_DU_SUIVI: ApiDuSuivi = {
  start: (corps) => api.generation.start(corps),
  getStatus: (job) => api.generation.getStatus(job),
  getResult: (job) => api.generation.getResult(job),
  cancel: (job, raison) => api.generation.cancel(job, raison),
  confirmVideo: (job, confirmer) => api.generation.confirmVideo(job, confirmer),
  continueWithPhoto: () => api.session.continueWithPhoto(),
};

export function adresseDeLaSocket(job: string): string {
  return `${ORIGINE_WS_DU_MOTEUR}/ws/generation/${encodeURIComponent(job)}`;
}

export function EcranDeTraitement() {
  const config = useScreenConfig("processing");
  const { bundle, options, assets } = config;
  const textes = config.texts;
  const apparence = useScreenAppearance(bundle);
  const delaiDesResultats = useScreenConfig("results").timeout;
  const navigation = useBoothNavigation();
  const t = useSystemTexts("boothSystem");
  const assistance = useAssistance();
  const photoIa = useSessionStore((s) => s.generatedPhotoUrl);
  const photoPrise = useSessionStore((s) => s.capturedPhotoUrl);
  const phase = useSessionStore((s) => s.generationPhase);

  const replis = REPLIS_DU_TRAITEMENT[useLangueDesTextes()];
  const texte = (cle: CleDuTraitement) => texteDeLEcran(textes, cle, replis[cle]);
  const modeDAnimation = optionTexte(options, "loading_animation_mode", "default");
  const animation = assets.animation_loading;
  const animationPerso = modeDAnimation === "custom" && typeof animation === "string" && animation !== "";
  const finDeVideo = optionTexte(options, "video_end_behavior", "loop");
  const videoDAbord = optionTexte(options, "processing_priority", "processing_first") === "video_first";
  const [cercleAuLieuDeLAnimation, setCercle] = useState(false);
  const animationEnCours = useRef(false);
  useLayoutEffect(() => {
    animationEnCours.current = animationPerso && !cercleAuLieuDeLAnimation;
  });
  const sonDeFin = assets.sound_complete;

  const creerLeSuivi = useEffectEvent(
    () =>
      new SuiviDeLaGeneration(
        {
          api: API_DU_SUIVI,
          ouvrirLaSocket: (job) => new WebSocket(adresseDeLaSocket(job)),
          versLaConfirmation: () => navigation.goTo("video_confirmation"),
          versLesResultats: () => void navigation.goToResults(),
          versLAccueil: () => navigation.goToIdle(),
          avertir: (message) => toast.error(message),
          traduire: (cle) => t(cle as never),
          animationEnCours: () => animationEnCours.current,
          quandLeTravailEstFini: () => {
            if (typeof sonDeFin === "string" && sonDeFin !== "") jouerUneFois(sonDeFin);
          },
        },
        {
          formatParDefaut: optionTexte(options, "default_format", "landscape"),
          typeDeGeneration: optionTexte(options, "generation_type", "photo_and_video"),
          delaiDuBoutonAnnulerS: optionNumerique(options, "cancel_button_delay_seconds", 10),
          videoDAbord,
          delaiDesResultatsS: delaiDesResultats,
          erreurParDefaut: texteDeLEcran(textes, "error_default", replis.error_default),
          raisonDAnnulation: texteDeLEcran(textes, "cancel_reason", replis.cancel_reason),
        },
      ),
  );
  // One follow-up per visit, made once the configuration is there.
  const [porteur] = useState(() => new PorteurDuSuivi());
  useEffect(() => {
    if (config.isLoading) return;
    const nouveau = creerLeSuivi();
    porteur.poser(nouveau);
    nouveau.monter();
    return () => {
      nouveau.demonter();
      porteur.poser(null);
    };
  }, [config.isLoading, porteur]);
  const etat = useSyncExternalStore(porteur.abonner, porteur.lire);
  const suivi = useSyncExternalStore(porteur.abonner, porteur.courant);

  if (config.isLoading || config.error || !suivi)
    return <RepliDuBundle isLoading={config.isLoading || !suivi} error={config.error} refetch={config.refetch} apparence={apparence} onGoHome={navigation.goToIdle} />;

  const police = pileDePolices(apparence.fontFamily);

  if (etat.etat === "failed" && etat.erreur) {
    const code = etat.erreur.code;
    const cleDuCode = code !== null ? CLES_DES_ERREURS_DE_GENERATION[code] : undefined;
    const sousTitre = photoIa ? texte("error_video_failed_subtitle") : cleDuCode ? t(cleDuCode as never) : texte("error_ai_failed_subtitle");
    return (
      <div className="relative flex h-full flex-col items-center justify-center gap-5 p-8 text-center" style={{ fontFamily: police, color: apparence.textColor }} data-testid="echec-du-traitement" data-ecran="processing">
        <div className="flex items-center justify-center rounded-full" style={{ width: 88, height: 88, background: "rgba(239, 68, 68, 0.15)" }}>
          <X size={48} color="#ef4444" aria-hidden="true" />
        </div>
        <h1 className="text-3xl font-semibold">{texte("error_title")}</h1>
        <p className="max-w-xl text-lg" style={{ color: avecAlpha(apparence.textColor, 0.7) }} data-testid="sous-titre-de-l-echec">
          {sousTitre}
        </p>
        <ContactDuLoueur assistance={assistance} accentColor={apparence.accentColor} textColor={apparence.textColor} erreur />
        {assistance?.details_techniques ? (
          <pre className="max-w-[80%] whitespace-pre-wrap break-all font-mono text-xs" style={{ color: "#f87171" }}>
            {etat.erreur.message}
          </pre>
        ) : null}
        <div className="flex flex-wrap items-center justify-center gap-4">
          {photoIa ? (
            <>
              <BoothButton data-testid="bouton-continuer-photo-ia" accentColor={apparence.accentColor} textColor={apparence.textColor} disabled={etat.depart} onClick={() => suivi.continuerAvecLaPhotoIa()}>
                {texte("button_continue_with_ai_photo")}
              </BoothButton>
              <BoothButton data-testid="bouton-accueil" variant="ghost" accentColor={apparence.accentColor} textColor={apparence.textColor} disabled={etat.depart} onClick={() => suivi.rentrer()}>
                {texte("button_home")}
              </BoothButton>
            </>
          ) : (
            <>
              <BoothButton
                data-testid="bouton-continuer"
                accentColor={apparence.accentColor}
                textColor={apparence.textColor}
                disabled={etat.depart || !photoPrise}
                onClick={() => void suivi.continuerAvecLaPhoto()}
              >
                {texte("button_continue")}
              </BoothButton>
              {code !== CODE_PLAFOND_ATTEINT ? (
                <BoothButton data-testid="bouton-reessayer" variant="secondary" accentColor={apparence.accentColor} textColor={apparence.textColor} disabled={etat.depart} onClick={() => void suivi.reessayer()}>
                  {texte("button_retry")}
                </BoothButton>
              ) : null}
              <BoothButton data-testid="bouton-accueil" variant="ghost" accentColor={apparence.accentColor} textColor={apparence.textColor} disabled={etat.depart} onClick={() => suivi.rentrer()}>
                {texte("button_home")}
              </BoothButton>
            </>
          )}
        </div>
        <span className="absolute right-4 bottom-4 font-mono text-xs" style={{ opacity: 0.6 }} data-testid="code-de-l-echec">
          {code ?? "GENERATION-FAILED"}
        </span>
      </div>
    );
  }

  const etape = texte(cleDeLEtape(phase === "video", etat.progression.step, etat.etat));
  const largeur = optionNumerique(options, "animation_size", 96);
  const montrerLaPasse = videoDAbord && optionBooleenne(options, "show_skip_button", true) && etat.traitementFini;

  return (
    <div className="flex h-full flex-col items-center" style={{ fontFamily: police }} data-testid="ecran-de-traitement" data-ecran="processing" data-etat={etat.etat}>
      <EnTeteDEcran title={texte("title")} subtitle={texte("subtitle")} fontFamily={apparence.fontFamily} textColor={apparence.textColor} accentColor={apparence.accentColor} />
      <div className="flex flex-1 flex-col items-center justify-center gap-6">
        {animationPerso && !cercleAuLieuDeLAnimation ? (
          <MediaAsset
            src={animation}
            alt={texte("loading_alt")}
            loop={finDeVideo === "loop"}
            onEnded={() => {
              suivi.finDeLAnimation();
              if (finDeVideo === "fallback_default") setCercle(true);
            }}
            style={{ width: largeur, maxWidth: "90vw" }}
          />
        ) : modeDAnimation === "none" ? null : (
          <AttenteDuParcours accentColor={apparence.accentColor} textColor={apparence.textColor} fontFamily={apparence.fontFamily} />
        )}
        <p className="text-xl" style={{ color: avecAlpha(apparence.textColor, 0.8) }} data-testid="etape-du-traitement">
          {etape}
        </p>
        {typeof etat.progression.percent === "number" ? (
          <div className="h-2 w-72 overflow-hidden rounded-full" style={{ background: avecAlpha(apparence.textColor, 0.1) }}>
            <div className="h-full transition-[width] duration-500" style={{ width: `${Math.min(100, Math.max(0, etat.progression.percent))}%`, background: apparence.accentColor }} />
          </div>
        ) : null}
        {montrerLaPasse ? (
          <BoothButton data-testid="bouton-passer" variant="secondary" size="md" accentColor={apparence.accentColor} textColor={apparence.textColor} onClick={() => suivi.passer()}>
            {texte("skip_button")}
          </BoothButton>
        ) : null}
      </div>
      <div className="flex h-24 items-center justify-center">
        {etat.annulation ? (
          <span className="flex items-center gap-2" style={{ color: avecAlpha(apparence.textColor, 0.6) }}>
            <Spinner color={apparence.textColor} size="sm" />
            {texte("cancelling")}
          </span>
        ) : etat.boutonAnnuler ? (
          <BoothButton data-testid="bouton-annuler" variant="ghost" size="md" accentColor={apparence.accentColor} textColor={apparence.textColor} onClick={() => void suivi.annuler()}>
            {texte("button_cancel")}
          </BoothButton>
        ) : null}
      </div>
    </div>
  );
}
