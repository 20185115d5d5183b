// The preview: the photo the engine has just taken, to keep (the journey goes on), retake
// (back to the capture) or cancel (back home); a touch enlarges it.
import { useEffect, useMemo, useRef, useState } from "react";
import { Expand, ImageOff } from "lucide-react";
import { api, resoudreLUrlDuMoteur } from "@pelmorane/port-moteur";

import { useLangueDesTextes, useSystemTexts } from "../../socle/textes/useSystemTexts";
import { lireLOffre, payeApresLaSource } from "../../commerce-et-effets/offre/offre";
import { textesIntegres } from "../../moteur/configuration/ecrans";
import { pileDePolices } from "../../moteur/configuration/policesWeb";
import { useScreenAppearance } from "../../moteur/configuration/useScreenAppearance";
import { useScreenConfig } from "../../moteur/configuration/useScreenConfig";
import { useBoothNavigation } from "../../moteur/navigation/useBoothNavigation";
import { useSessionStore } from "../../moteur/sessionStore";
import { signalerLeMediaAffiche } from "../capture/attenteDuMedia";
import { texteDErreurDeCapture } from "../capture/texteDErreurDeCapture";
import { avecAlpha } from "../kit/avecAlpha";
import { BoothButton } from "../kit/BoothButton";
import { CadreDeSuperposition } from "../kit/CadreDeSuperposition";
import { Spinner } from "../kit/Chargements";
import { ErrorMessage } from "../kit/ErrorMessage";
import { PhotoSurToile } from "../kit/PhotoSurToile";
import { EnTeteDEcran } from "../kit/EnTeteDEcran";
import { RepliDuBundle } from "../kit/RepliDuBundle";
import { ScreenTimeout } from "../kit/ScreenTimeout";
import { VueAgrandie } from "../kit/VueAgrandie";
import { avecCacheBuster, ratioDuMasque } from "./regles";
import { REPLIS_DE_L_APERCU } from "./textes";

type Action = "idle" | "validating" | "retaking" | "cancelling";

export function EcranDApercu() {
  const { bundle, texts, options, assets, isLoading, error, refetch, timeout } = useScreenConfig("preview");
  const paiement = useScreenConfig("payment");
  const langue = useLangueDesTextes();
  const apparence = useScreenAppearance(bundle);
  const { accentColor, textColor, backgroundColor, fontFamily } = apparence;
  const navigation = useBoothNavigation();
  const t = useSystemTexts("captureScreen") as unknown as (cle: string) => string;
  const photo = useSessionStore((s) => s.capturedPhotoUrl);
  const mode = useSessionStore((s) => s.captureMode);
  const setCapturedPhotoUrl = useSessionStore((s) => s.setCapturedPhotoUrl);

  const [action, setAction] = useState<Action>("idle");
  const [erreur, setErreur] = useState<{ message: string; code?: string } | null>(null);
  const [agrandie, setAgrandie] = useState(false);
  const [imageEnEchec, setImageEnEchec] = useState(false);
  const [ratio, setRatio] = useState<number | null>(null);
  const [cacheBuster] = useState(() => {
    const instant = Date.now();
    console.log("[PreviewScreen] Nouveau cache-buster:", instant);
    return instant;
  });
  const monte = useRef(true);
  useEffect(() => {
    monte.current = true;
    return () => {
      monte.current = false;
    };
  }, []);

  useEffect(() => {
    api.session.getMask().then(
      (reponse) => {
        const lu = ratioDuMasque(reponse);
        if (lu !== null) console.log("[PreviewScreen] Mask aspect ratio:", lu);
        if (monte.current) setRatio(lu);
      },
      (e: unknown) => console.log("[PreviewScreen] Pas de masque ou erreur:", e),
    );
  }, []);

  // The journey's inactivity timer never ends a visit while an action runs.
  const { suspendTimeout } = navigation;
  useEffect(() => {
    suspendTimeout(action !== "idle");
    return () => suspendTimeout(false);
  }, [suspendTimeout, action]);

  const adresse = useMemo(() => {
    if (!photo) {
      console.warn("[PreviewScreen] Pas de capturedPhotoUrl dans le store");
      return null;
    }
    const resolue = resoudreLUrlDuMoteur(photo);
    if (!resolue) {
      console.warn("[PreviewScreen] resolveAssetUrl a retourné null");
      return null;
    }
    const finale = avecCacheBuster(resolue, cacheBuster);
    console.log("[PreviewScreen] URL photo:", finale);
    return finale;
  }, [photo, cacheBuster]);

  if (isLoading || error) return <RepliDuBundle isLoading={isLoading} error={error} refetch={refetch} apparence={apparence} onGoHome={navigation.goToIdle} />;

  const enCours = action !== "idle";
  const payable = payeApresLaSource(lireLOffre(options), mode ?? "photo_ia");
  const libelleDAcceptation = payable ? (paiement.texts.button_validate_and_pay ?? textesIntegres("payment", langue).button_validate_and_pay) : (texts.button_validate ?? "✔");

  const valider = async () => {
    setErreur(null);
    setAction("validating");
    try {
      await api.capture.validate();
      await navigation.goNext();
    } catch (e) {
      console.error("[PreviewScreen] Erreur validation:", e);
      if (!monte.current) return;
      setErreur(texteDErreurDeCapture(e, t, "errors.captureFailed"));
      setAction("idle");
    }
  };
  const reprendre = async () => {
    setErreur(null);
    setAction("retaking");
    setCapturedPhotoUrl(null);
    try {
      await api.capture.retake();
      await navigation.goBack();
    } catch (e) {
      console.error("[PreviewScreen] Erreur retake:", e);
      if (!monte.current) return;
      setErreur(texteDErreurDeCapture(e, t, "errors.captureFailed"));
      setAction("idle");
    }
  };
  const annuler = async () => {
    setErreur(null);
    setAction("cancelling");
    setCapturedPhotoUrl(null);
    try {
      await api.session.reset();
    } catch (e) {
      console.error("[PreviewScreen] Erreur annulation:", e);
    }
    navigation.goToIdle();
  };
  const delaiEcoule = () => {
    setCapturedPhotoUrl(null);
    api.session.reset().catch((e: unknown) => console.error("[PreviewScreen] Erreur annulation:", e));
    navigation.goToIdle();
  };

  const zoom = options.enable_zoom_preview !== false;
  const recadre = options.enable_crop_preview !== false && ratio !== null;
  const centre = options.title_position === "center";

  let contenu;
  if (!adresse) {
    contenu =
      action === "retaking" || action === "cancelling" ? (
        <Spinner color={accentColor} size="lg" />
      ) : (
        <div className="flex flex-col items-center gap-6" data-testid="apercu-sans-photo">
          <p style={{ fontSize: "3rem" }}>{texts.no_photo_message ?? "📷"}</p>
          <BoothButton variant="ghost" accentColor={accentColor} textColor={textColor} onClick={navigation.goToIdle}>
            {texts.button_home ?? "←"}
          </BoothButton>
        </div>
      );
  } else {
    const boite = recadre
      ? { aspectRatio: String(ratio), width: `min(min(80vw, 90vh), calc(55vh * ${ratio}))`, maxHeight: "55vh" }
      : { maxWidth: "min(80vw, 90vh)", maxHeight: "55vh" };
    contenu = (
      <div
        data-testid="photo-de-l-apercu"
        className="group relative overflow-hidden rounded-2xl bg-black"
        style={{ ...boite, border: `3px solid ${backgroundColor}`, boxShadow: "0 10px 40px rgba(0, 0, 0, 0.4)", cursor: zoom ? "zoom-in" : "default" }}
        onClick={() => {
          if (zoom && !enCours) setAgrandie(true);
        }}
      >
        {imageEnEchec ? (
          <div className="flex items-center justify-center p-16" style={{ color: avecAlpha(textColor, 0.5) }}>
            <ImageOff size={64} aria-hidden="true" />
          </div>
        ) : (
          <PhotoSurToile
            src={adresse}
            alt={texts.title ?? ""}
            className={recadre ? "h-full w-full object-cover" : "block object-contain"}
            style={recadre ? undefined : { maxWidth: "min(80vw, 90vh)", maxHeight: "55vh" }}
            onLoad={() => {
              console.log("[PreviewScreen] Image chargée OK:", adresse);
              signalerLeMediaAffiche("apercu", mode ?? "photo_ia");
            }}
            onError={() => {
              console.error("[PreviewScreen] Erreur chargement image:", adresse);
              setImageEnEchec(true);
            }}
          />
        )}
        <div className="pointer-events-none absolute inset-0 rounded-2xl" style={{ boxShadow: `inset 0 0 0 3px ${avecAlpha(accentColor, 0.5)}` }} />
        {zoom ? (
          <>
            <div className="pointer-events-none absolute inset-0 bg-black/0 transition-colors group-hover:bg-black/15" />
            <span className="absolute bottom-2 right-2 rounded-full p-1.5" style={{ background: "rgba(0, 0, 0, 0.5)", color: "#fff" }}>
              <Expand size={16} aria-hidden="true" />
            </span>
          </>
        ) : null}
        {enCours ? (
          <div className="absolute inset-0 flex items-center justify-center" style={{ background: "rgba(0, 0, 0, 0.5)" }}>
            <Spinner color="#FFFFFF" size="lg" />
          </div>
        ) : null}
      </div>
    );
  }

  return (
    <div className={`relative flex h-full w-full flex-col items-center ${centre ? "justify-center" : ""}`} data-testid="ecran-d-apercu" data-ecran="preview" style={{ fontFamily: pileDePolices(fontFamily), color: textColor }}>
      <CadreDeSuperposition adresse={assets.overlay_frame} plan={1} />
      <EnTeteDEcran title={texts.title ?? ""} subtitle={texts.subtitle} fontFamily={fontFamily} textColor={textColor} accentColor={accentColor} sousLeLogo={!centre} />
      <div className={`flex ${centre ? "" : "flex-1"} items-center justify-center px-6`}>{contenu}</div>
      <div className="relative z-20 flex flex-col items-center gap-4 p-6">
        {erreur ? <ErrorMessage message={erreur.message} code={erreur.code} errorColor={accentColor} textColor={textColor} centered /> : null}
        {adresse ? (
          <div className="flex items-center gap-4">
            <BoothButton data-testid="bouton-annuler" variant="ghost" accentColor={accentColor} textColor={textColor} disabled={enCours} loading={action === "cancelling"} onClick={() => void annuler()}>
              {texts.button_cancel ?? "✕"}
            </BoothButton>
            <BoothButton data-testid="bouton-reprendre" variant="secondary" accentColor={accentColor} textColor={textColor} disabled={enCours} loading={action === "retaking"} onClick={() => void reprendre()}>
              {texts.button_retry ?? "↻"}
            </BoothButton>
            <BoothButton data-testid="bouton-valider" variant="primary" accentColor={accentColor} textColor={textColor} disabled={enCours} loading={action === "validating"} onClick={() => void valider()}>
              {libelleDAcceptation}
            </BoothButton>
          </div>
        ) : null}
      </div>
      {action === "idle" ? <ScreenTimeout screenId="preview" duration={timeout} onTimeout={delaiEcoule} accentColor={accentColor} textColor={textColor} /> : null}
      {agrandie && adresse ? (
        <VueAgrandie src={adresse} alt={REPLIS_DE_L_APERCU[langue].photo_agrandie} onClose={() => setAgrandie(false)} backgroundColor={backgroundColor} accentColor={accentColor} textColor={textColor} />
      ) : null}
    </div>
  );
}
