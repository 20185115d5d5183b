// The booth's home between guests: the welcome title over the frame's background, a touch
// hint, and a touch anywhere that starts a journey. Every journey ends here, so the screen
// also cleans up after the previous one.
import { useCallback, useEffect, useRef, useState, type PointerEvent as EvenementDePointeur } from "react";
import { createPortal } from "react-dom";
import { CreditCard, Hand } from "lucide-react";
import { api } from "@pelmorane/port-moteur";

import { ecouterLaMaintenance, prendreUnJetonDeParcours, reconcilierLeJetonDeParcours } from "../../socle/pont/commandes";
import { useLangueDesTextes, useSystemTexts } from "../../socle/textes/useSystemTexts";
import { lireLOffre } from "../../commerce-et-effets/offre/offre";
import { textesIntegres } from "../../moteur/configuration/ecrans";
import { pileDePolices } from "../../moteur/configuration/policesWeb";
import { useScreenAppearance } from "../../moteur/configuration/useScreenAppearance";
import { useScreenConfig } from "../../moteur/configuration/useScreenConfig";
import { useLiveViewStore } from "../../moteur/direct/liveViewStore";
import { useBoothNavigation } from "../../moteur/navigation/useBoothNavigation";
import { useSessionStore, type CaptureMode } from "../../moteur/sessionStore";
import { CodeQr } from "../cadre/CodeQr";
import { lireLAssistance, useAssistance, useCoinsDuCadre } from "../cadre/contextes";
import { PageDAssistance } from "../cadre/PageDAssistance";
import { afficherLaMentionRgpd } from "../kit/afficherLaMentionRgpd";
import { avecAlpha } from "../kit/avecAlpha";
import { BoothButton } from "../kit/BoothButton";
import { MediaAsset } from "../kit/MediaAsset";
import { RepliDuBundle } from "../kit/RepliDuBundle";
import { oublierLAttenteDuMedia } from "../capture/attenteDuMedia";
import {
  dansLeCoinDeSortie,
  demarrerUnParcours,
  lAppuiDemarre,
  lectureDeLaCamera,
  nettoyerLeParcoursPrecedent,
  paiementIndisponible,
  SONDAGE_DE_L_ACCUEIL_MS,
  textesAffiches,
  type Appui,
} from "./demarrage";

const CODE_CAMERA_EN_PANNE = "CAMERA-033";

const texteOuVide = (v: unknown) => (typeof v === "string" ? v : "");

export function EcranDAccueil() {
  const { bundle, texts, options, assets, isLoading, error, refetch, relire } = useScreenConfig("idle");
  const choixDuMode = useScreenConfig("mode_selection");
  const paiement = useScreenConfig("payment");
  const paiementIntegre = textesIntegres("payment", useLangueDesTextes());
  const apparence = useScreenAppearance(bundle);
  const { accentColor, textColor, fontFamily } = apparence;
  const navigation = useBoothNavigation();
  const tSysteme = useSystemTexts("boothSystem");
  const assistanceDuCadre = useAssistance();
  const assistance = lireLAssistance(options.assistance_loueur) ?? assistanceDuCadre;
  const coins = useCoinsDuCadre();

  const [maintenance, setMaintenance] = useState(false);
  const [disquePlein, setDisquePlein] = useState(false);
  const [assistanceOuverte, setAssistanceOuverte] = useState(false);
  const [paiementCoupe, setPaiementCoupe] = useState(false);
  const enCours = useRef(false);
  const appui = useRef<Appui | null>(null);

  const codeDuDirect = useLiveViewStore((s) => s.cameraErrorCode);
  const cameraEnPanne = codeDuDirect === CODE_CAMERA_EN_PANNE;

  // Entering: the session's guest fields are cleared, then the previous journey is cleaned up.
  useEffect(() => {
    const session = useSessionStore.getState();
    session.setSurveyEmail(null);
    session.setGalleryConsent(null);
    session.setSessionId(null);
    session.poserLesTiragesDeLaSeance(0);
    void nettoyerLeParcoursPrecedent({
      reinitialiserLaSeance: () => api.session.reset(),
      reconcilierLeJeton: () => reconcilierLeJetonDeParcours(),
      prechaufferLaCamera: () => api.camera.start(),
    });
  }, []);

  useEffect(() => ecouterLaMaintenance(setMaintenance), []);

  // While the camera is out of order, its status is read until it says something else.
  useEffect(() => {
    if (!cameraEnPanne) return;
    let fini = false;
    let minuterie: ReturnType<typeof setTimeout> | undefined;
    const lire = () => {
      api.camera.getStatus().then(
        (reponse) => {
          if (fini) return;
          const lue = lectureDeLaCamera(reponse);
          if (lue === null) return void (minuterie = setTimeout(lire, SONDAGE_DE_L_ACCUEIL_MS));
          const direct = useLiveViewStore.getState();
          if (lue.connectee) direct.markCameraConnected();
          else direct.clearCameraErrorCode();
        },
        () => {
          if (!fini) minuterie = setTimeout(lire, SONDAGE_DE_L_ACCUEIL_MS);
        },
      );
    };
    lire();
    return () => {
      fini = true;
      clearTimeout(minuterie);
    };
  }, [cameraEnPanne]);

  // While the event sells its journeys, the engine tells whether payment can be taken now.
  const avecOffre = lireLOffre(choixDuMode.options) !== null;
  useEffect(() => {
    if (!avecOffre) return;
    let fini = false;
    const lire = () => {
      api.commerce.accueil().then(
        (reponse) => {
          if (!fini) setPaiementCoupe(paiementIndisponible(reponse));
        },
        () => {
          if (!fini) setPaiementCoupe(false);
        },
      );
    };
    lire();
    const intervalle = setInterval(lire, SONDAGE_DE_L_ACCUEIL_MS);
    return () => {
      fini = true;
      clearInterval(intervalle);
    };
  }, [avecOffre]);
  const paiementIndispo = avecOffre && paiementCoupe;

  const modesActuels = options.enabled_capture_modes;
  const demarrer = useCallback(async () => {
    if (enCours.current || cameraEnPanne || paiementIndispo) return;
    enCours.current = true;
    setDisquePlein(false);
    try {
      const session = useSessionStore.getState();
      const issue = await demarrerUnParcours({
        prendreUnJeton: () => prendreUnJetonDeParcours(),
        reconcilierLeJeton: () => reconcilierLeJetonDeParcours(),
        demarrerLaSeance: () => api.session.start({}),
        relireLesModes: async () => {
          const configuration = await relire();
          return configuration?.screens.find((e) => e.screen_id === "idle")?.options?.enabled_capture_modes;
        },
        modesActuels,
        poserLaSeance: session.setSessionId,
        oublierLAttenteDuMedia,
        choisirLeMode: (mode) => api.session.selectCaptureMode(mode),
        poserLeMode: (mode) => session.setCaptureMode(mode as CaptureMode),
        allerALaSuite: () => navigation.goNext(),
      });
      if (issue === "maintenance") setMaintenance(true);
      if (issue === "disque_plein") setDisquePlein(true);
    } finally {
      enCours.current = false;
    }
  }, [cameraEnPanne, paiementIndispo, modesActuels, relire, navigation]);

  if (isLoading || error) return <RepliDuBundle isLoading={isLoading} error={error} refetch={refetch} apparence={apparence} onGoHome={navigation.goToIdle} />;
  if (assistance && assistanceOuverte)
    return <PageDAssistance assistance={assistance} accentColor={accentColor} textColor={textColor} fontFamily={fontFamily} onAccueil={() => setAssistanceOuverte(false)} />;

  const surAppui = (e: EvenementDePointeur<HTMLDivElement>) => {
    if (!e.isPrimary || e.button !== 0) return;
    appui.current = { id: e.pointerId, instant: e.timeStamp, dansLeCoin: dansLeCoinDeSortie(e.clientX, e.clientY, window.innerWidth) };
  };
  const surRelache = (e: EvenementDePointeur<HTMLDivElement>) => {
    const debut = appui.current;
    if (!debut || debut.id !== e.pointerId) return;
    appui.current = null;
    if (lAppuiDemarre(debut, e.timeStamp)) void demarrer();
  };

  const montrerLesTextes = textesAffiches(options.show_texts);
  const couleurDeBienvenue = typeof options.welcome_text_color === "string" && options.welcome_text_color.trim() !== "" ? options.welcome_text_color : undefined;
  const titre = texteOuVide(texts.title);
  const sousTitre = texteOuVide(texts.subtitle);
  const boite = { maxWidth: 640, padding: "16px 28px", borderRadius: 16, background: avecAlpha(textColor, 0.1), border: `1px solid ${avecAlpha(accentColor, 0.5)}` };

  const bouton = assistance ? (
    <BoothButton
      data-testid="bouton-assistance"
      variant="ghost"
      size="md"
      accentColor={accentColor}
      textColor={textColor}
      onClick={(e) => {
        e.stopPropagation();
        setAssistanceOuverte(true);
      }}
      style={{ maxWidth: "calc(100vw - 136px)", overflowWrap: "anywhere" }}
    >
      {assistance.texte_bouton ?? ""}
    </BoothButton>
  ) : null;
  const coin = assistance?.coin === "haut_gauche" || assistance?.coin === "bas_gauche" ? assistance.coin : "bas_droite";
  const emplacement = coins[coin];
  const placeFixe =
    coin === "haut_gauche"
      ? { top: "calc(var(--decalage-du-haut-du-cadre, 0px) + 80px)", left: 24 }
      : coin === "bas_gauche"
        ? { bottom: 80, left: 24 }
        : { bottom: 80, right: 24 };

  return (
    <div
      data-testid="idle-root"
      data-ecran="idle"
      className="relative flex h-full w-full cursor-pointer touch-none select-none flex-col items-center justify-center"
      style={{ color: textColor, fontFamily: pileDePolices(fontFamily), background: "transparent" }}
      onPointerDown={surAppui}
      onPointerUp={surRelache}
      onPointerCancel={() => (appui.current = null)}
      onClick={(e) => {
        if (e.detail === 0) void demarrer();
      }}
    >
      {bouton ? (
        emplacement ? (
          createPortal(<div onPointerDown={(e) => e.stopPropagation()} onPointerUp={(e) => e.stopPropagation()} className="pointer-events-auto">{bouton}</div>, emplacement)
        ) : (
          <div className="fixed z-30" style={placeFixe} onPointerDown={(e) => e.stopPropagation()} onPointerUp={(e) => e.stopPropagation()}>
            {bouton}
          </div>
        )
      ) : null}
      {maintenance ? (
        <p className="absolute left-0 right-0 text-center text-xs" style={{ top: 16, opacity: 0.6 }} data-testid="maintenance">
          Maintenance in progress
        </p>
      ) : null}
      <div className="flex flex-col items-center text-center" style={{ gap: "1.5rem" }}>
        {montrerLesTextes && titre !== "" ? (
          <h1
            className="text-[2.25rem] font-semibold lg:text-[3rem]"
            style={{ fontFamily: pileDePolices(fontFamily), color: couleurDeBienvenue ?? textColor, textShadow: `0 0 60px ${avecAlpha(accentColor, 0.25)}` }}
          >
            {titre}
          </h1>
        ) : null}
        {montrerLesTextes && sousTitre !== "" ? (
          <p className="text-[1.125rem] lg:text-[1.25rem]" style={{ color: couleurDeBienvenue ?? avecAlpha(textColor, 0.6) }}>
            {sousTitre}
          </p>
        ) : null}
        {cameraEnPanne ? (
          <p data-testid="avis-camera-en-panne" className="text-2xl font-medium" style={boite}>
            {tSysteme("camera.enPanne")}
          </p>
        ) : paiementIndispo ? (
          <div data-testid="avis-paiement-indisponible" className="flex flex-col items-center gap-3">
            <CreditCard size={54} color={avecAlpha(accentColor, 0.9)} aria-hidden="true" />
            <p className="text-[1.875rem] font-semibold">{texteOuVide(paiement.texts.home_unavailable_title) || paiementIntegre.home_unavailable_title}</p>
            {(paiement.texts.home_unavailable_subtitle ?? paiementIntegre.home_unavailable_subtitle) !== "" ? (
              <p className="text-2xl" style={{ opacity: 0.75 }}>
                {paiement.texts.home_unavailable_subtitle ?? paiementIntegre.home_unavailable_subtitle}
              </p>
            ) : null}
          </div>
        ) : (
          <IndiceDeToucher mode={options.touch_hint_mode} asset={assets.animation_idle} taille={options.animation_size} accentColor={accentColor} />
        )}
        {disquePlein && !cameraEnPanne ? (
          <p data-testid="avis-disque-plein" className="text-2xl font-medium" style={boite}>
            {tSysteme("accueil.disquePlein")}
          </p>
        ) : null}
      </div>
      <MentionRgpd options={options} accentColor={accentColor} />
    </div>
  );
}

function IndiceDeToucher({ mode, asset, taille, accentColor }: { mode: unknown; asset: string | undefined; taille: unknown; accentColor: string }) {
  if (mode === "custom") {
    if (!asset) return null;
    const largeur = typeof taille === "number" && taille > 0 ? taille : 64;
    return (
      <div data-testid="touch-hint" style={{ width: largeur, maxWidth: "90vw" }}>
        <MediaAsset src={asset} />
      </div>
    );
  }
  return (
    <div data-testid="touch-hint" className="relative flex items-center justify-center" style={{ width: 120, height: 120 }}>
      {[0.125, 0.19, 0.25].map((alpha, i) => (
        <span
          key={alpha}
          className="absolute rounded-full"
          style={{ width: 32, height: 32, background: avecAlpha(accentColor, alpha), animation: `ripple-out 2.4s ease-out ${i * 0.8}s infinite` }}
        />
      ))}
      <span className="absolute rounded-full" style={{ width: 10, height: 10, background: avecAlpha(accentColor, 0.733) }} />
      <Hand size={48} color={accentColor} className="relative" style={{ animation: "touch-tap 2.4s ease-in-out infinite" }} aria-hidden="true" />
      <style>{`@keyframes ripple-out{from{transform:scale(.6);opacity:1}to{transform:scale(2.6);opacity:0}}@keyframes touch-tap{0%,100%{transform:translateY(0)}50%{transform:translateY(7px)}}`}</style>
    </div>
  );
}

function MentionRgpd({ options, accentColor }: { options: Readonly<Record<string, unknown>>; accentColor: string }) {
  const parDefaut = options.rgpd_idle_enabled === true;
  if (!afficherLaMentionRgpd(options, "idle", parDefaut)) return null;
  const adresse = texteOuVide(options.rgpd_privacy_url);
  const texteIdle = texteOuVide(options.rgpd_idle_text);
  const texte = texteIdle !== "" ? texteIdle : options.rgpd_display_enabled === true ? texteOuVide(options.rgpd_email_text) : "";
  const montrerLeQr = options.rgpd_show_qr !== false && adresse !== "";
  const montrerLeTexte = options.rgpd_show_text !== false && texte !== "";
  const montrerLAdresse = options.rgpd_show_url === true && adresse !== "";
  if (!montrerLeQr && !montrerLeTexte && !montrerLAdresse) return null;
  const image = texteOuVide(options.rgpd_qr_image_path);
  return (
    <div data-testid="mention-rgpd" className="pointer-events-none absolute left-0 right-0 flex flex-col items-center gap-2 text-center" style={{ bottom: 24 }}>
      {montrerLeQr ? (
        options.rgpd_qr_mode === "custom" && image !== "" ? (
          <div className="bg-white" style={{ border: `1px solid ${accentColor}` }}>
            <MediaAsset src={image} style={{ width: 80, height: 80 }} />
          </div>
        ) : (
          <CodeQr url={adresse} size={80} accentColor={accentColor} />
        )
      ) : null}
      {montrerLeTexte ? (
        <p style={{ fontSize: 12, opacity: 0.65, maxWidth: 400 }}>{texte}</p>
      ) : null}
      {montrerLAdresse ? <p style={{ fontSize: 12, opacity: 0.65 }}>{adresse}</p> : null}
    </div>
  );
}
