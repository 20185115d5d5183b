// The capture screen: the camera frame over the live view, the countdown, the flash, the
// review of a shot, the recording's progress, the assembly wait and the error box with its
// way out. The phases themselves live in the capture machine.
import { useEffect, useRef, type CSSProperties } from "react";

import { pileDePolices } from "../../moteur/configuration/policesWeb";
import { useScreenAppearance } from "../../moteur/configuration/useScreenAppearance";
import { useScreenConfig } from "../../moteur/configuration/useScreenConfig";
import { useLiveViewStore } from "../../moteur/direct/liveViewStore";
import type { CropOverlay } from "../../moteur/direct/messages";
import { useBoothNavigation } from "../../moteur/navigation/useBoothNavigation";
import { useSessionStore } from "../../moteur/sessionStore";
import { useLangueDesTextes } from "../../socle/textes/useSystemTexts";
import { usePositionDuTitre } from "../cadre/contextes";
import { HAUTEUR_DE_LA_VUE, HAUT_DE_LA_VUE } from "../cadre/geometrie";
import { avecAlpha } from "../kit/avecAlpha";
import { BoothButton } from "../kit/BoothButton";
import { BoutonRetour } from "../kit/BoutonRetour";
import { CadreDeSuperposition } from "../kit/CadreDeSuperposition";
import { AttenteDuParcours, Spinner } from "../kit/Chargements";
import { ErrorMessage } from "../kit/ErrorMessage";
import { PhotoSurToile } from "../kit/PhotoSurToile";
import { DECALAGE_DU_TITRE, longueurALEchelle } from "../kit/mesures";
import { RepliDuBundle } from "../kit/RepliDuBundle";
import { ScreenTimeout } from "../kit/ScreenTimeout";
import { texteDAssemblage } from "./assemblage";
import { REPLIS_DE_LA_CAPTURE } from "./textes";
import type { EtatDeLaCapture } from "./machineDeCapture";
import { ALPHA_DE_LA_PREPARATION, COULEUR_DU_TITRE_D_ERREUR, couleurDuFlash, demandeUnePreparation, enTeteDeLaPhase, familleDuMode, texteDeDuree, type ReglagesDeCapture } from "./phases";
import { useMachineDeCapture, type Traduire } from "./useMachineDeCapture";

const CODE_CAMERA_EN_PANNE = "CAMERA-033";

export function EcranDeCapture() {
  const { bundle, texts, options, assets, isLoading, error, refetch } = useScreenConfig("capture");
  const apercu = useScreenConfig("preview");
  const apparence = useScreenAppearance(bundle);
  const { goToIdle } = useBoothNavigation();
  if (isLoading || error) return <RepliDuBundle isLoading={isLoading} error={error} refetch={refetch} apparence={apparence} onGoHome={goToIdle} />;
  return (
    <Capture
      textes={texts}
      options={options}
      assets={assets}
      optionsDeLApercu={apercu.options}
      delai={bundle.timeout_seconds}
      apparence={apparence}
    />
  );
}

interface Apparence {
  accentColor: string;
  textColor: string;
  backgroundColor: string;
  fontFamily: string;
}

interface CaptureProps {
  textes: Readonly<Record<string, string | undefined>>;
  options: Readonly<Record<string, unknown>>;
  assets: Readonly<Record<string, string>>;
  optionsDeLApercu: Readonly<Record<string, unknown>>;
  delai: number;
  apparence: Apparence;
}

function Capture({ textes, options, assets, optionsDeLApercu, delai, apparence }: CaptureProps) {
  const { machine, etat, mode, reglages, t } = useMachineDeCapture({
    options,
    assets,
    optionsDeLApercu,
    texteDeLEchecDePrise: textes.error_capture_failed,
  });
  const navigation = useBoothNavigation();
  const seancePayee = useSessionStore((s) => s.seancePayee);
  const question = useSessionStore((s) => s.selectedQuestion);
  const codeDuDirect = useLiveViewStore((s) => s.cameraErrorCode);
  const positionDuCadre = usePositionDuTitre();
  const { accentColor, textColor, fontFamily } = apparence;

  const replis = REPLIS_DE_LA_CAPTURE[useLangueDesTextes()];
  const texte = (cle: string, repli: string) => textes[cle] ?? t(repli);
  const textesDuTitre: Record<string, string | undefined> = {
    ...textes,
    error_title: textes.error_title ?? t("errorIcon"),
  };
  const enTete = enTeteDeLaPhase(etat.phase, mode, etat.compte, reglages.focusA, textesDuTitre);

  if (etat.attenteVisible)
    return (
      <AttenteDuParcours
        accentColor={accentColor}
        textColor={textColor}
        fontFamily={fontFamily}
        texte={texteDAssemblage(mode ?? "photo_ia", textes, t, etat.estimationS, etat.etapeDAssemblage)}
      />
    );

  const cameraEnPanne = etat.phase === "error" && (etat.cameraEnPanne || codeDuDirect === CODE_CAMERA_EN_PANNE);
  // The screen's own title position, else the frame's.
  const centre = (typeof options.title_position === "string" ? options.title_position : positionDuCadre) === "center";
  return (
    <div className="relative h-full w-full" data-testid="ecran-de-capture" data-ecran="capture" data-phase={etat.phase} style={{ fontFamily: pileDePolices(fontFamily), color: textColor }}>
      <div
        data-testid="entete-de-la-capture"
        className="relative z-20 px-8 text-center"
        style={{ paddingTop: `calc(var(--reserve-du-logo, 7rem) + ${centre ? DECALAGE_DU_TITRE : "0px"})` }}
      >
        {enTete.titre !== "" ? (
          <h1
            className="text-2xl font-semibold lg:text-3xl"
            style={{ color: etat.phase === "error" ? COULEUR_DU_TITRE_D_ERREUR : textColor, textShadow: `0 0 60px ${avecAlpha(accentColor, 0.25)}`, whiteSpace: "pre" }}
          >
            {enTete.titre}
          </h1>
        ) : null}
        {enTete.sousTitre !== "" ? (
          <p className="mt-2 text-base lg:text-lg" style={{ color: avecAlpha(textColor, 0.6), whiteSpace: "pre" }}>
            {enTete.sousTitre}
          </p>
        ) : null}
      </div>

      <CadreDeSuperposition adresse={assets.overlay_frame} plan={10} />

      {mode === "question_box" && (etat.phase === "countdown" || etat.phase === "recording") && question ? (
        <div
          className="relative z-20 mx-auto mt-2 rounded-xl px-5 py-3 text-center font-medium text-lg sm:text-xl line-clamp-3"
          style={{ maxWidth: "90vw", background: avecAlpha(accentColor, 0.094), border: `1px solid ${avecAlpha(accentColor, 0.25)}` }}
          data-testid="question-de-la-boite"
        >
          {question}
        </div>
      ) : null}

      <CadreDeLaCamera etat={etat} mode={mode} reglages={reglages} apparence={apparence} t={t} textes={textes} />

      {etat.phase === "error" ? (
        // Over the bottom of the camera frame, so that the message and its button both stay
        // on screen whatever the frame's height.
        <div
          data-testid="erreur-de-la-capture"
          className="absolute left-1/2 z-20 flex -translate-x-1/2 items-end justify-center p-4"
          style={{ top: HAUT_DE_LA_VUE, height: HAUTEUR_DE_LA_VUE, width: "min(90vw, 640px)" }}
        >
          <div className="w-full rounded-xl" style={{ background: avecAlpha(apparence.backgroundColor, 0.85) }}>
            <ErrorMessage
              message={cameraEnPanne ? t("errors.cameraPanne") : (etat.erreur?.message ?? t("errors.captureFailed"))}
              code={cameraEnPanne ? CODE_CAMERA_EN_PANNE : etat.erreur?.code}
              errorColor={accentColor}
              textColor={textColor}
              centered
            />
          </div>
        </div>
      ) : null}

      <div
        className="absolute left-1/2 z-20 flex -translate-x-1/2 flex-col items-center"
        style={{ top: `calc(${HAUT_DE_LA_VUE} + ${HAUTEUR_DE_LA_VUE} + 1.5rem)`, maxWidth: "90vw", gap: "0.75rem" }}
      >
        {etat.phase === "recording" && (familleDuMode(mode) === "boomerang" || familleDuMode(mode) === "enregistrement") ? (
          <ProgressionDeLEnregistrement etat={etat} mode={mode} reglages={reglages} apparence={apparence} />
        ) : null}
        {etat.phase === "recording" && mode === "video_hd" ? (
          <div className="flex items-center gap-2" data-testid="son-enregistre">
            <span className="h-3 w-3 animate-pulse rounded-full" style={{ background: "#ef4444" }} />
            <span>{texte("sound_captured_text", "soundCaptured")}</span>
          </div>
        ) : null}
        {familleDuMode(mode) === "serie" && etat.totalDeLaSerie >= 2 ? (
          <p className="font-semibold" style={{ fontSize: "1.5rem" }} data-testid="compteur-de-photos">
            {texte("photo_counter", "counter")
              .replace("{current}", String(etat.phase === "review" ? etat.prisesFaites : Math.min(etat.prisesFaites + 1, etat.totalDeLaSerie)))
              .replace("{total}", String(etat.totalDeLaSerie))}
          </p>
        ) : null}
        {etat.phase === "ready" && (!demandeUnePreparation(mode) || etat.preparation === "ready") ? (
          <BoothButton data-testid="bouton-de-prise" variant="primary" size="xl" accentColor={accentColor} textColor={textColor} onClick={() => machine.demarrer()}>
            {familleDuMode(mode) === "enregistrement" && textes.button_record ? textes.button_record : texte("button_start_text", "buttonStart")}
          </BoothButton>
        ) : null}
        {etat.phase === "recording" && (mode === "video_hd" || mode === "question_box" || (mode === "video" && reglages.boutonStopVideo)) ? (
          <BoothButton data-testid="bouton-d-arret" variant="ghost" size="lg" accentColor={accentColor} textColor={textColor} onClick={() => machine.arreter()}>
            {mode === "question_box" ? (textes.button_done ?? replis.button_done) : (textes.button_stop ?? replis.button_stop)}
          </BoothButton>
        ) : null}
        {etat.phase === "countdown" || etat.phase === "flash" ? <div style={{ height: "3rem" }} /> : null}
        {etat.phase === "review" ? (
          etat.revue?.attendUnChoix ? (
            <div className="flex gap-4">
              <BoothButton data-testid="bouton-reprendre" variant="ghost" accentColor={accentColor} textColor={textColor} onClick={() => machine.reprendre()}>
                {texte("button_retake", "review.retake")}
              </BoothButton>
              <BoothButton data-testid="bouton-garder" variant="primary" accentColor={accentColor} textColor={textColor} onClick={() => machine.garder()}>
                {texte("button_keep", "review.keep")}
              </BoothButton>
            </div>
          ) : (
            <div style={{ height: "3rem" }} />
          )
        ) : null}
        {etat.phase === "error" ? (
          <div className="flex flex-col items-center gap-3">
            {etat.erreurMeneALAccueil ? (
              <BoothButton data-testid="bouton-retour-accueil" variant="primary" accentColor={accentColor} textColor={textColor} onClick={() => machine.retourALAccueil()}>
                {t("errors.video.backHome")}
              </BoothButton>
            ) : (
              <BoothButton data-testid="bouton-reessayer" variant="primary" accentColor={accentColor} textColor={textColor} onClick={() => machine.reessayer()}>
                {textes.button_retry ?? replis.button_retry}
              </BoothButton>
            )}
          </div>
        ) : null}
        {etat.phase === "capturing" ? (
          <div className="flex items-center gap-2">
            <Spinner color={accentColor} />
            {textes.processing_text ? <span>{textes.processing_text}</span> : null}
          </div>
        ) : null}
      </div>

      {etat.phase === "ready" && navigation.canGoBack && etat.prisesFaites === 0 && !seancePayee ? (
        <div className="absolute bottom-6 left-6 z-30">
          <BoutonRetour onClick={() => void navigation.goBack()} label={textes.button_back ?? ""} textColor={textColor} />
        </div>
      ) : null}

      {etat.phase === "ready" && etat.prisesFaites === 0 ? (
        <ScreenTimeout screenId="capture" duration={delai} onTimeout={navigation.goToIdle} accentColor={accentColor} textColor={textColor} />
      ) : null}
    </div>
  );
}

interface CadreProps {
  etat: EtatDeLaCapture;
  mode: string | null;
  reglages: ReglagesDeCapture;
  apparence: Apparence;
  t: Traduire;
  textes: Readonly<Record<string, string | undefined>>;
}

function CadreDeLaCamera({ etat, mode, reglages, apparence, t, textes }: CadreProps) {
  const { accentColor, textColor, backgroundColor } = apparence;
  const ratio = useLiveViewStore((s) => s.aspectRatio) ?? 16 / 9;
  const crop = useLiveViewStore((s) => s.cropOverlay);
  const sansApercu = useLiveViewStore((s) => s.recordingNoPreview);
  const statut = useLiveViewStore((s) => s.cameraStatus);
  const demanderLeCadre = useLiveViewStore((s) => s.requestCropOverlay);
  const cadre = useRef<HTMLDivElement>(null);

  // The live view needs the frame's size to answer the crop of the mask.
  useEffect(() => {
    const element = cadre.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    let avant = "";
    const observateur = new ResizeObserver(([entree]) => {
      if (!entree) return;
      const { width, height } = entree.contentRect;
      const taille = `${Math.round(width)}x${Math.round(height)}`;
      if (taille === avant || width <= 0 || height <= 0) return;
      avant = taille;
      console.log("[CaptureScreen] Demande crop overlay:", taille);
      demanderLeCadre(Math.round(width), Math.round(height));
    });
    observateur.observe(element);
    return () => observateur.disconnect();
  }, [demanderLeCadre]);

  const bande = (style: CSSProperties, testId: string) => (
    <div data-testid={testId} className="absolute" style={{ background: backgroundColor || "#000", opacity: 0.95, ...style }} />
  );
  const decoupe = crop ? recadrageEnPourcents(crop) : null;
  return (
    <div
      ref={cadre}
      data-testid="cadre-de-la-camera"
      className="absolute left-1/2 z-10 -translate-x-1/2 overflow-hidden"
      style={{
        top: HAUT_DE_LA_VUE,
        height: HAUTEUR_DE_LA_VUE,
        aspectRatio: String(ratio),
        border: `3px solid ${avecAlpha(accentColor, 0.5)}`,
        borderRadius: "0.75rem",
        boxShadow: "0 10px 40px rgba(0, 0, 0, 0.4)",
        pointerEvents: "none",
      }}
    >
      {decoupe ? (
        <div data-testid="crop-overlay" className="absolute inset-0">
          {bande({ left: 0, right: 0, top: 0, height: `${decoupe.haut}%` }, "crop-overlay-top")}
          {bande({ left: 0, right: 0, bottom: 0, height: `${decoupe.bas}%` }, "crop-overlay-bottom")}
          {bande({ left: 0, top: `${decoupe.haut}%`, bottom: `${decoupe.bas}%`, width: `${decoupe.gauche}%` }, "crop-overlay-left")}
          {bande({ right: 0, top: `${decoupe.haut}%`, bottom: `${decoupe.bas}%`, width: `${decoupe.droite}%` }, "crop-overlay-right")}
        </div>
      ) : null}
      {etat.phase === "countdown" || etat.phase === "flash" ? (
        <CercleDuDecompte etat={etat} mode={mode} reglages={reglages} accentColor={accentColor} focus={textes.focus_message} />
      ) : null}
      {etat.phase === "flash" || etat.phase === "capturing" ? (
        <div data-testid="couverture-de-la-prise" className="absolute inset-0" style={{ background: backgroundColor }} />
      ) : null}
      {etat.phase === "review" && etat.revue ? (
        <div className="absolute inset-0" style={{ background: backgroundColor }}>
          <PhotoSurToile data-testid="photo-en-revue" src={etat.revue.adresse} alt="" className="h-full w-full object-contain" />
        </div>
      ) : null}
      {etat.phase === "flash" && reglages.flash ? (
        <Flash couleur={couleurDuFlash(textColor, backgroundColor)} />
      ) : null}
      {demandeUnePreparation(mode) && (statut === "idle" || etat.preparation === "preparing") ? (
        <div className="absolute inset-0 flex flex-col items-center justify-center gap-3" style={{ background: `${accentColor}${ALPHA_DE_LA_PREPARATION}` }}>
          <Spinner color={textColor} size="lg" />
          <span>{textes.video_preparing_text ?? t("videoHdPreparing")}</span>
        </div>
      ) : null}
      {etat.phase === "recording" && sansApercu ? (
        <div data-testid="recording-no-preview" className="absolute inset-0 flex items-center justify-center gap-3" style={{ background: "rgba(0, 0, 0, 0.92)" }}>
          <span className="h-3 w-3 animate-pulse rounded-full" style={{ background: "#ef4444" }} />
          <span>{textes.recording_no_preview_text ?? t("recordingInProgress")}</span>
        </div>
      ) : null}
    </div>
  );
}

/** The crop rectangle (preview pixels) as the four bands' share of the frame. */
export function recadrageEnPourcents({ crop: r, preview: p }: CropOverlay): { haut: number; bas: number; gauche: number; droite: number } | null {
  if (p.width <= 0 || p.height <= 0 || r.width <= 0 || r.height <= 0) return null;
  const pc = (v: number, total: number) => Math.max(0, Math.min(100, (v / total) * 100));
  return {
    haut: pc(r.y, p.height),
    bas: pc(p.height - r.y - r.height, p.height),
    gauche: pc(r.x, p.width),
    droite: pc(p.width - r.x - r.width, p.width),
  };
}

/** A plain layer that fades out over 0.3 s. */
function Flash({ couleur }: { couleur: string }) {
  const calque = useRef<HTMLDivElement>(null);
  useEffect(() => {
    calque.current?.animate?.([{ opacity: 1 }, { opacity: 0 }], { duration: 300, fill: "forwards", easing: "ease-out" });
  }, []);
  return <div ref={calque} data-testid="flash-de-la-prise" className="absolute inset-0" style={{ background: couleur }} />;
}

function CercleDuDecompte({ etat, mode, reglages, accentColor, focus }: { etat: EtatDeLaCapture; mode: string | null; reglages: ReglagesDeCapture; accentColor: string; focus: string | undefined }) {
  const total = Math.max(1, etat.totalDuDecompte);
  const part = (total - etat.compte) / total;
  const circonference = 2 * Math.PI * 60;
  const focusSous = (mode === "video_hd" || mode === "question_box") && etat.compte <= reglages.focusA && focus;
  return (
    <div className="absolute inset-0 flex flex-col items-center justify-center" data-testid="cercle-du-decompte">
      <div className="relative" style={{ width: 150, height: 150 }}>
        <svg width="150" height="150" viewBox="0 0 150 150" className="absolute inset-0">
          <circle cx="75" cy="75" r="60" fill="none" stroke="rgba(255, 255, 255, 0.2)" strokeWidth="6" />
          <circle
            cx="75"
            cy="75"
            r="60"
            fill="none"
            stroke={accentColor}
            strokeWidth="6"
            strokeLinecap="round"
            strokeDasharray={circonference}
            strokeDashoffset={circonference * (1 - part)}
            transform="rotate(-90 75 75)"
            style={{ transition: "stroke-dashoffset 1s linear" }}
          />
        </svg>
        <span
          key={etat.compte}
          data-testid="compte-a-rebours"
          className="absolute inset-0 flex animate-pulse items-center justify-center font-semibold"
          style={{ fontSize: "3.75rem", color: accentColor, textShadow: `0 0 30px ${avecAlpha(accentColor, 0.25)}` }}
        >
          {etat.compte}
        </span>
      </div>
      {focusSous ? <p className="mt-3 text-lg">{focus}</p> : null}
    </div>
  );
}

function ProgressionDeLEnregistrement({ etat, mode, reglages, apparence }: { etat: EtatDeLaCapture; mode: string | null; reglages: ReglagesDeCapture; apparence: Apparence }) {
  if (reglages.progression === "none") return null;
  const total = mode === "boomerang" ? Math.round(reglages.dureeDuBoomerangMs / 1_000) : reglages.dureeDEnregistrementS;
  const texte = `${texteDeDuree(etat.secondesEnregistrees)} / ${texteDeDuree(total)}`;
  const part = total > 0 ? Math.min(1, etat.secondesEnregistrees / total) : 0;
  return (
    <div className="flex items-center gap-3" data-testid="progression-de-l-enregistrement">
      <span className="h-3 w-3 animate-pulse rounded-full" style={{ background: apparence.accentColor }} />
      {reglages.progression === "progress_bar" ? (
        <div className="h-2 overflow-hidden rounded-full" style={{ width: 280, maxWidth: "90vw", background: avecAlpha(apparence.textColor, 0.2) }}>
          <div className="h-full" style={{ width: `${part * 100}%`, background: apparence.accentColor, transition: "width 1s linear" }} />
        </div>
      ) : null}
      <span style={{ fontSize: longueurALEchelle("1rem") }}>{texte}</span>
    </div>
  );
}
