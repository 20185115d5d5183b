// The video question: the AI photo is ready; does the guest want the animated video too (made
// now, or sent by e-mail later in the event's online mode)?
import { useEffect, useRef, useState } from "react";
import { ImageOff, Maximize2 } from "lucide-react";

import { api, resoudreLUrlDuMoteur } from "@pelmorane/port-moteur";

import { useLangueDesTextes, useSystemTexts } from "../../socle/textes/useSystemTexts";
import { pileDePolices } from "../../moteur/configuration/policesWeb";
import { useScreenAppearance } from "../../moteur/configuration/useScreenAppearance";
import { useScreenConfig } from "../../moteur/configuration/useScreenConfig";
import { useBoothNavigation } from "../../moteur/navigation/useBoothNavigation";
import { useSessionStore } from "../../moteur/sessionStore";
import { avecAlpha } from "../kit/avecAlpha";
import { BoothButton } from "../kit/BoothButton";
import { Spinner } from "../kit/Chargements";
import { EnTeteDEcran } from "../kit/EnTeteDEcran";
import { ErrorMessage } from "../kit/ErrorMessage";
import { messageDErreur } from "../kit/messageDErreur";
import { PhotoSurToile } from "../kit/PhotoSurToile";
import { RepliDuBundle } from "../kit/RepliDuBundle";
import { ScreenTimeout } from "../kit/ScreenTimeout";
import { TitreEtContenu } from "../kit/TitreEtContenu";
import { CLE_DE_L_ERREUR_GENERIQUE, CLES_DES_ERREURS_DE_GENERATION } from "../processing/etatsDuTravail";
import { VueAgrandie } from "../kit/VueAgrandie";
import { textesDeLaQuestionVideo } from "./textes";

async function recupererLeResultat(job: string, toujoursLa: () => boolean): Promise<void> {
  console.log("[VideoConfirmation] Récupération URLs pour job:", job);
  try {
    const resultat = await api.generation.getResult(job);
    console.log("[VideoConfirmation] Result data:", resultat);
    if (!toujoursLa()) return;
    const s = useSessionStore.getState();
    const original = resoudreLUrlDuMoteur(resultat.photo_original_url ?? null);
    if (original) {
      console.log("[VideoConfirmation] Storing original URL:", original);
      s.setCapturedPhotoUrl(original);
    }
    const transformee = resoudreLUrlDuMoteur(resultat.photo_transformed_url ?? null);
    if (transformee) {
      console.log("[VideoConfirmation] Storing transformed URL:", transformee);
      s.setGeneratedPhoto(transformee);
      s.setTransformedPhotoUrl(transformee);
    }
  } catch (erreur) {
    console.error("[VideoConfirmation] Erreur récupération URLs:", erreur);
  }
}

export function EcranDeConfirmationVideo() {
  const config = useScreenConfig("video_confirmation");
  const { bundle, options, texts } = config;
  const apparence = useScreenAppearance(bundle);
  const navigation = useBoothNavigation();
  const t = useSystemTexts("boothSystem");
  const langue = useLangueDesTextes();
  const photo = useSessionStore((s) => s.transformedPhotoUrl);
  const jobDuMagasin = useSessionStore((s) => s.currentJobId);
  // The job is kept when the store later forgets it.
  const [job] = useState(jobDuMagasin);
  const [occupe, setOccupe] = useState(false);
  const [erreur, setErreur] = useState<{ message: string; code?: string } | null>(null);
  const [agrandi, setAgrandi] = useState(false);
  const [imageEnEchec, setImageEnEchec] = useState(false);
  const occupeRef = useRef(false);
  const affiche = useRef(true);
  const { suspendTimeout, goTo, goToResults, goToIdle } = navigation;

  useEffect(() => {
    affiche.current = true;
    suspendTimeout(true);
    return () => {
      affiche.current = false;
      suspendTimeout(false);
    };
  }, [suspendTimeout]);

  if (config.isLoading || config.error)
    return <RepliDuBundle isLoading={config.isLoading} error={config.error} refetch={config.refetch} apparence={apparence} onGoHome={goToIdle} />;

  const enLigne = options.video_en_ligne === "online_after_photo";
  const textes = textesDeLaQuestionVideo(texts, enLigne, langue);
  const parDefaut = options.default_choice === "yes" ? "oui" : "non";
  const toujoursLa = () => affiche.current;

  const repondre = async (reponse: "oui" | "non") => {
    if (occupeRef.current || !job) return;
    occupeRef.current = true;
    setOccupe(true);
    if (reponse === "oui" && !enLigne) {
      console.log("[VideoConfirmation] Navigation vers processing pour vidéo, job:", job);
      useSessionStore.getState().setGenerationPhase("video");
      goTo("processing");
      return;
    }
    setErreur(null);
    if (reponse === "non") console.log("[VideoConfirmation] Skip vidéo pour job:", job);
    try {
      await api.generation.confirmVideo(job, false);
    } catch (e) {
      if (reponse === "non") console.error("[VideoConfirmation] Erreur:", e);
      if (!toujoursLa()) return;
      setErreur(messageDErreur(e, (cle) => t(cle as never), CLES_DES_ERREURS_DE_GENERATION, t(CLE_DE_L_ERREUR_GENERIQUE as never)));
      occupeRef.current = false;
      setOccupe(false);
      return;
    }
    if (!toujoursLa()) return;
    if (reponse === "non") console.log("[VideoConfirmation] Vidéo ignorée avec succès");
    await recupererLeResultat(job, toujoursLa);
    if (!toujoursLa()) return;
    if (reponse === "oui") {
      useSessionStore.getState().setVideoEnLigne("demandee");
      void goToResults("email_input");
    } else {
      console.log("[VideoConfirmation] Navigation vers résultats");
      void goToResults();
    }
  };

  // Without a job nothing can be answered, and the journey's own time-out is suspended here:
  // the screen's time-out takes the guest home instead of leaving the booth stuck.
  const finDuDelai = () => {
    if (job) {
      void repondre(parDefaut);
      return;
    }
    console.warn("[VideoConfirmation] Aucun travail à confirmer : retour à l'accueil");
    goToIdle();
  };

  const adresse = resoudreLUrlDuMoteur(photo);

  return (
    <div className="relative flex h-full flex-col items-center" style={{ fontFamily: pileDePolices(apparence.fontFamily) }} data-testid="ecran-confirmation-video" data-ecran="video_confirmation">
      <TitreEtContenu
        titlePosition={typeof options.title_position === "string" ? options.title_position : undefined}
        entete={<EnTeteDEcran title={textes.titre} subtitle={textes.sousTitre} fontFamily={apparence.fontFamily} textColor={apparence.textColor} accentColor={apparence.accentColor} />}
        className="flex flex-1 flex-col items-center justify-center gap-6 px-8"
      >
        {adresse ? (
          <button
            type="button"
            className="group relative flex items-center justify-center overflow-hidden rounded-2xl"
            style={{ maxWidth: "min(80vw, 90vh)", maxHeight: "55vh", border: `2px solid ${avecAlpha(apparence.accentColor, 0.25)}`, background: avecAlpha(apparence.accentColor, 0.05) }}
            onClick={() => setAgrandi(true)}
          >
            {imageEnEchec ? (
              <ImageOff size={64} color={avecAlpha(apparence.textColor, 0.4)} aria-hidden="true" />
            ) : (
              <PhotoSurToile
                src={adresse}
                alt={textes.alt}
                className="object-contain"
                style={{ maxWidth: "min(80vw, 90vh)", maxHeight: "55vh" }}
                onError={() => {
                  console.error("[VideoConfirmationScreen] Erreur chargement image:", adresse);
                  setImageEnEchec(true);
                }}
              />
            )}
            <span className="absolute right-3 bottom-3 rounded-full p-2" style={{ background: "rgba(0, 0, 0, 0.5)" }} aria-hidden="true">
              <Maximize2 size={18} color="#FFFFFF" />
            </span>
          </button>
        ) : (
          <div className="flex items-center justify-center rounded-2xl" style={{ width: "16rem", height: "12rem", background: avecAlpha(apparence.accentColor, 0.05) }}>
            <Spinner color={apparence.accentColor} size="lg" />
          </div>
        )}
        {erreur ? <ErrorMessage message={erreur.message} code={erreur.code} textColor={apparence.textColor} centered /> : null}
        <div className="flex flex-wrap items-center justify-center gap-4">
          <BoothButton data-testid="bouton-non" variant="ghost" accentColor={apparence.accentColor} textColor={apparence.textColor} disabled={occupe} loading={occupe && parDefaut === "non"} onClick={() => void repondre("non")}>
            {textes.non}
          </BoothButton>
          <BoothButton data-testid="bouton-oui" accentColor={apparence.accentColor} textColor={apparence.textColor} disabled={occupe} loading={occupe && parDefaut === "oui"} onClick={() => void repondre("oui")}>
            {textes.oui}
          </BoothButton>
        </div>
      </TitreEtContenu>
      {agrandi && adresse ? (
        <VueAgrandie src={adresse} alt={textes.alt} onClose={() => setAgrandi(false)} backgroundColor={apparence.backgroundColor} accentColor={apparence.accentColor} textColor={apparence.textColor} />
      ) : null}
      {occupe ? null : (
        <ScreenTimeout screenId="video_confirmation" duration={config.timeout} onTimeout={finDuDelai} accentColor={apparence.accentColor} textColor={apparence.textColor} />
      )}
    </div>
  );
}
