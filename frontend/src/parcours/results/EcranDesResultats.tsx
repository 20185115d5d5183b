// The results screen: what the session made, and the ways to take it away (QR code, e-mail,
// print), then the end of the journey.
import { useQuery } from "@tanstack/react-query";
import { useEffect, useRef, useState } from "react";
import { toast } from "sonner";

import { api } from "@pelmorane/port-moteur";
import { convertFileSrc } from "@pelmorane/vantor-api";

import { useLangueDesTextes, useSystemTexts } from "../../socle/textes/useSystemTexts";
import { useEnLigne } from "../../moteur/direct/connectivite";
import { pileDePolices } from "../../moteur/configuration/policesWeb";
import { useScreenAppearance } from "../../moteur/configuration/useScreenAppearance";
import { useScreenConfig } from "../../moteur/configuration/useScreenConfig";
import { useBoothNavigation } from "../../moteur/navigation/useBoothNavigation";
import { useSessionStore } from "../../moteur/sessionStore";
import { estImprimanteNonPrete, maximumDeCopiesAtteint, pannesDeLImprimante } from "../cadre/compteurDImpressions";
import { avecAlpha } from "../kit/avecAlpha";
import { BoothButton } from "../kit/BoothButton";
import { Checkbox } from "../kit/Checkbox";
import { CadreDeSuperposition } from "../kit/CadreDeSuperposition";
import { EnTeteDEcran } from "../kit/EnTeteDEcran";
import { messageDErreurDImpression, nouvelIdDeDemande, refusDesSouvenirs } from "../kit/erreursDImpression";
import { ErrorScreen } from "../kit/ErrorScreen";
import { jouerUneFois } from "../kit/jouerUneFois";
import { LoadingScreen } from "../kit/Chargements";
import { messageDErreur } from "../kit/messageDErreur";
import { RepliDuBundle } from "../kit/RepliDuBundle";
import { ScreenTimeout } from "../kit/ScreenTimeout";
import { optionBooleenne, texteDeLEcran } from "../kit/textesDEcran";
import { TitreEtContenu } from "../kit/TitreEtContenu";
import { useEtatDImpression } from "../kit/useEtatDImpression";
import { signalerLeMediaAffiche } from "../capture/attenteDuMedia";
import { DonAuxResultats, LigneDuDon, useDonAuxResultats } from "../donation/DonAuxResultats";
import { CLES_DES_ERREURS_DE_GENERATION } from "../processing/etatsDuTravail";
import { LigneDesSouvenirs, ParcoursDesSouvenirs, useSouvenirsAuxResultats, type DemandeDesResultats } from "../souvenirs/VuesDesSouvenirs";
import { avertissementDeFermeture, boutonsDesResultats, maxCopiesDesResultats } from "./boutons";
import { CarteDeMedia } from "./CarteDeMedia";
import { DialogueQr } from "./DialogueQr";
import { mediasDeLaSession, mediasDuResultat, type MediaDuResultat } from "./medias";
import { VueAgrandie } from "../kit/VueAgrandie";
import { REPLIS_DES_RESULTATS, type CleDesResultats } from "./textes";

// The modes whose created photo comes from the AI; the others' is the guest's own photo.
const MODES_IA: ReadonlySet<string | null> = new Set([null, "photo_ia"]);

const MODES_EN_BOUCLE: ReadonlySet<string | null> = new Set(["gif", "boomerang"]);

/** A kiosk file as an address of the shell's asset protocol; null outside the shell. */
function versFichierLocal(chemin: string): string | null {
  return convertFileSrc(chemin);
}

export function EcranDesResultats() {
  const config = useScreenConfig("results");
  const { bundle, options, texts, assets } = config;
  const apparence = useScreenAppearance(bundle);
  const navigation = useBoothNavigation();
  const t = useSystemTexts("boothSystem");
  const enLigne = useEnLigne();
  const session = useSessionStore();
  const { currentJobId: job, captureMode: mode } = session;
  const questionBox = mode === "question_box";
  const impression = useEtatDImpression(true);
  // The event's sale on this screen: donation and souvenirs, whose views replace the results.
  const dons = useDonAuxResultats(options);
  const souvenirs = useSouvenirsAuxResultats(options, impression.masquee);
  const [vueCommerce, setVueCommerce] = useState<{ type: "don" } | { type: "souvenirs"; demande: DemandeDesResultats } | null>(null);

  const replis = REPLIS_DES_RESULTATS[useLangueDesTextes()];
  const texte = (cle: CleDesResultats) => texteDeLEcran(texts, cle, replis[cle]);
  const libelles = {
    original: texte("media_original"),
    transformed:
      mode === "photo_incrustation"
        ? texteDeLEcran(texts, ["media_incrustation", "media_transformed"], replis.media_incrustation)
        : MODES_IA.has(mode)
          ? texte("media_transformed")
          : texte("media_photo"),
    video: texte("media_video"),
  };
  const choix = {
    showOriginal: optionBooleenne(options, "show_original", true),
    showTransformed: optionBooleenne(options, "show_transformed", true),
    showVideo: optionBooleenne(options, "show_video", true),
  };

  const resultat = useQuery({
    queryKey: ["generation-result", job],
    queryFn: () => api.generation.getResult(job as string),
    enabled: job !== null && !config.isLoading,
    retry: false,
    gcTime: 0,
    staleTime: Infinity,
  });
  const lecture = job !== null && resultat.data !== undefined ? mediasDuResultat(resultat.data, mode, choix, libelles, versFichierLocal) : null;
  const medias: MediaDuResultat[] = job === null ? mediasDeLaSession(session, choix, libelles) : lecture && "medias" in lecture ? lecture.medias : [];
  const incrustation = lecture && "medias" in lecture ? lecture.incrustation : null;
  useEffect(() => {
    if (incrustation) useSessionStore.getState().setIncrustation(incrustation);
  }, [incrustation]);

  // A digital copy still to buy keeps the session's QR code from being asked at all.
  const qrPermis = !questionBox && (souvenirs.decision === null || souvenirs.decision.numerique === "libre");
  const qr = useQuery({
    queryKey: ["session-qr", qrPermis],
    queryFn: async () => {
      try {
        return await api.session.getQr();
      } catch (erreur) {
        console.warn("[ResultsScreen] QR de la séance indisponible:", erreur);
        return null;
      }
    },
    enabled: qrPermis && !config.isLoading,
    retry: false,
    gcTime: 0,
    staleTime: Infinity,
  });
  const qrPersonnel = optionBooleenne(options, "qr_code_enabled", true) && typeof qr.data?.qr_url === "string" && qr.data.qr_url !== "" ? qr.data.qr_url : null;
  const galerieLue = qr.data?.gallery_qr;
  const qrGalerie =
    galerieLue && typeof galerieLue.url === "string" && galerieLue.url !== ""
      ? { url: galerieLue.url, code: typeof galerieLue.code === "string" && galerieLue.code !== "" ? galerieLue.code : null }
      : null;

  const boutons = boutonsDesResultats({
    options,
    mode,
    horsLigne: !enLigne,
    videoEnLigne: session.videoEnLigne,
    qrPersonnel,
    qrGalerie: qrGalerie?.url ?? null,
    souvenirs: souvenirs.decision,
    don: dons.etat,
    impressionMasquee: impression.masquee,
    tiragesDeLaSeance: session.tiragesDeLaSeance,
  });

  const [dialogueQr, setDialogueQr] = useState(false);
  const [agrandi, setAgrandi] = useState<MediaDuResultat | null>(null);
  const [enLecture, setEnLecture] = useState(false);
  const [suppression, setSuppression] = useState<{ enCours: boolean; erreur: boolean } | null>(null);
  const [restant, setRestant] = useState<number | null>(null);
  const impressionEnCours = useRef(false);
  const { suspendTimeout, restartSession, goTo, goToEnd } = navigation;

  useEffect(() => {
    suspendTimeout(enLecture || suppression !== null || vueCommerce !== null);
  }, [enLecture, suppression, vueCommerce, suspendTimeout]);
  useEffect(() => () => suspendTimeout(false), [suspendTimeout]);

  const sonJoue = useRef(false);
  useEffect(() => {
    if (config.isLoading || sonJoue.current) return;
    sonJoue.current = true;
    const son = assets.sound_success;
    if (typeof son === "string" && son !== "") jouerUneFois(son);
  }, [config.isLoading, assets.sound_success]);

  if (config.isLoading || config.error)
    return <RepliDuBundle isLoading={config.isLoading} error={config.error} refetch={config.refetch} apparence={apparence} onGoHome={navigation.goToIdle} />;

  const erreurDeChargement = job !== null ? (resultat.error ?? (lecture && "erreur" in lecture ? new Error(texte("loading_error")) : null)) : null;
  if (job !== null && resultat.isLoading) return <LoadingScreen accentColor={apparence.accentColor} />;
  if (erreurDeChargement) {
    const { message } = messageDErreur(erreurDeChargement, (cle) => t(cle as never), CLES_DES_ERREURS_DE_GENERATION, texte("loading_error"));
    return (
      <ErrorScreen
        error={erreurDeChargement}
        message={message}
        onRetry={() => void resultat.refetch()}
        onGoHome={restartSession}
        accentColor={apparence.accentColor}
        textColor={apparence.textColor}
        backgroundColor={apparence.backgroundColor}
      />
    );
  }

  const maxCopies = maxCopiesDesResultats(options);
  const imprimer = async (media: MediaDuResultat) => {
    const typeDImage = media.id === "original" ? "original" : "transformed";
    const decision = souvenirs.decision;
    if (decision) {
      if (!decision.aJour || decision.relectureEnCours || decision.impression === "attente" || decision.impression === "aucune") return;
      if (decision.impression === "imprimer") {
        setVueCommerce({ type: "souvenirs", demande: { type: "tirages", photo: typeDImage } });
        return;
      }
    }
    if (maxCopies > 1) {
      useSessionStore.getState().setPrintImageType(typeDImage);
      goTo("print_confirmation");
      return;
    }
    if (impressionEnCours.current) return;
    impressionEnCours.current = true;
    // Under the souvenir policy the engine counts the print against what was bought: the
    // request id lets it recognise the same order sent twice.
    const relire = decision ? souvenirs.lecture.relire : () => {};
    try {
      const reponse = await api.delivery.print({ copies: 1, image_type: typeDImage, ...(decision ? { demande_id: nouvelIdDeDemande() } : {}) });
      const s = useSessionStore.getState();
      s.setImprimanteEnAttente(pannesDeLImprimante(reponse).length > 0);
      s.ajouterDesTirages(1);
      goTo("printing");
    } catch (erreur) {
      if (estImprimanteNonPrete(erreur)) {
        impression.marquerNonPrete();
        relire();
        return;
      }
      const maximum = maximumDeCopiesAtteint(erreur);
      if (maximum) useSessionStore.getState().poserLesTiragesDeLaSeance(maximum.dejaImprimees ?? maxCopies);
      const refus = decision ? refusDesSouvenirs(erreur) : null;
      relire();
      if (refus === "a_payer") setVueCommerce({ type: "souvenirs", demande: { type: "tirages", photo: typeDImage } });
      if (refus !== null) return;
      console.error("Erreur impression directe:", erreur);
      toast.error(messageDErreurDImpression(erreur, (cle) => t(cle as never)).message);
    } finally {
      impressionEnCours.current = false;
    }
  };

  const supprimer = async () => {
    if (suppression?.enCours) return;
    setSuppression({ enCours: true, erreur: false });
    try {
      await api.capture.videoDiscard();
      restartSession();
    } catch (erreur) {
      console.warn("[ResultsScreen] videoDiscard failed:", erreur);
      setSuppression({ enCours: false, erreur: true });
    }
  };

  const consentement = optionBooleenne(options, "gallery_consent_enabled", false);
  const libelleDuConsentement = typeof options.gallery_consent_label === "string" && options.gallery_consent_label !== "" ? options.gallery_consent_label : t("results.galleryConsent");
  const basculerLeConsentement = (valeur: boolean) => {
    useSessionStore.getState().setGalleryConsent(valeur);
    api.session.setGalleryConsent(valeur, libelleDuConsentement).catch((erreur: unknown) => console.warn("Consentement galerie non enregistré :", erreur));
  };

  const ligneDesSouvenirs = souvenirs.decision !== null && medias.length > 0;
  // A line under the media takes some of their height.
  const ligneSousLesMedias = (ligneDesSouvenirs && souvenirs.ligne.type !== "aucune") || dons.merci;
  const colonnes = medias.length <= 1 ? "max-w-xl grid-cols-1" : medias.length === 2 ? "max-w-4xl grid-cols-1 md:grid-cols-2" : "max-w-6xl grid-cols-1 md:grid-cols-3";
  const avertissement = restant !== null ? avertissementDeFermeture(restant, typeof options.timeout_warning_at_seconds === "number" ? options.timeout_warning_at_seconds : 10, texte("timeout_warning")) : null;
  const ouvrir = (media: MediaDuResultat) => {
    setAgrandi(media);
    // A video without animated picture plays at once.
    if (media.type === "video" && !media.gifUrl) setEnLecture(true);
  };

  if (vueCommerce?.type === "don")
    return <DonAuxResultats lecture={dons.lecture} apparence={apparence} onFin={() => setVueCommerce(null)} onDelaiEcoule={restartSession} />;
  if (vueCommerce?.type === "souvenirs")
    return (
      <ParcoursDesSouvenirs
        demande={vueCommerce.demande}
        lecture={souvenirs.lecture}
        seanceAvecTirages={souvenirs.politique.seanceAvecTirages}
        impressionMasquee={impression.masquee}
        marquerImprimanteNonPrete={impression.marquerNonPrete}
        copiesMaximum={maxCopies}
        apparence={apparence}
        onRetour={() => setVueCommerce(null)}
        onImpression={() => goTo("printing")}
        onDelaiEcoule={restartSession}
      />
    );

  return (
    <div className="relative flex h-full flex-col items-center" style={{ fontFamily: pileDePolices(apparence.fontFamily), color: apparence.textColor }} data-testid="ecran-des-resultats" data-ecran="results">
      <div className="flex h-full w-full flex-col items-center" style={{ visibility: dialogueQr ? "hidden" : undefined }}>
        <TitreEtContenu
          titlePosition={typeof options.title_position === "string" ? options.title_position : undefined}
          entete={
            <EnTeteDEcran
              title={questionBox ? texte("title_question_box") : texte("title")}
              subtitle={questionBox ? texte("subtitle_question_box") : souvenirs.decision && souvenirs.sousTitre !== "resultats" ? souvenirs.texte(souvenirs.sousTitre) : texte("subtitle")}
              fontFamily={apparence.fontFamily}
              textColor={apparence.textColor}
              accentColor={apparence.accentColor}
            />
          }
          className="flex w-full flex-1 flex-col items-center gap-6 overflow-y-auto px-8 pb-8"
        >
          {medias.length === 0 ? (
            <p style={{ color: avecAlpha(apparence.textColor, 0.6) }} data-testid="aucun-media">
              {texte("no_media")}
            </p>
          ) : (
            <div className={`grid w-full gap-6 ${colonnes}`}>
              {medias.map((media) => (
                <div key={media.id} className="relative">
                  <CarteDeMedia
                    media={media}
                    autoplay={MODES_EN_BOUCLE.has(mode)}
                    hauteur={ligneSousLesMedias ? "max(36vh, 240px)" : "max(45vh, 300px)"}
                    textColor={apparence.textColor}
                    accentColor={apparence.accentColor}
                    onOpen={() => ouvrir(media)}
                    onAffiche={() => signalerLeMediaAffiche("resultat", mode ?? "photo_ia")}
                  >
                    {media.type === "video" ? (
                      <BoothButton size="sm" variant="secondary" accentColor={apparence.accentColor} textColor={apparence.textColor} onClick={() => ouvrir(media)}>
                        {texte("button_watch")}
                      </BoothButton>
                    ) : media.canPrint && boutons.impression ? (
                      <BoothButton
                        data-testid={`imprimer-${media.id}`}
                        size="sm"
                        variant="secondary"
                        accentColor={apparence.accentColor}
                        textColor={apparence.textColor}
                        disabled={boutons.impression.desactive}
                        onClick={() => void imprimer(media)}
                      >
                        {boutons.impression.libelle ?? texte("button_print")}
                      </BoothButton>
                    ) : null}
                  </CarteDeMedia>
                  {media.type !== "video" ? <CadreDeSuperposition adresse={assets.overlay_frame} plan={2} /> : null}
                </div>
              ))}
            </div>
          )}
          {mode === "photo_incrustation" && incrustation?.ok === false && medias.length > 0 ? (
            <p style={{ color: avecAlpha(apparence.textColor, 0.7) }}>{t("fonds.resultatSansFond")}</p>
          ) : null}
          {ligneDesSouvenirs ? <LigneDesSouvenirs ligne={souvenirs.ligne} texte={souvenirs.texte} apparence={apparence} /> : null}
          {dons.merci ? <LigneDuDon apparence={apparence} /> : null}
          {consentement ? (
            <Checkbox
              data-testid="consentement-galerie"
              label={libelleDuConsentement}
              checked={session.galleryConsent === true}
              onChange={basculerLeConsentement}
              accentColor={apparence.accentColor}
              textColor={apparence.textColor}
            />
          ) : null}
          <div className="flex flex-wrap items-center justify-center gap-4">
            {boutons.qr ? (
              <BoothButton data-testid="bouton-qr" variant="secondary" accentColor={apparence.accentColor} textColor={apparence.textColor} onClick={() => setDialogueQr(true)}>
                {texte("button_qr")}
              </BoothButton>
            ) : null}
            {boutons.achatNumerique ? (
              <BoothButton
                data-testid="bouton-achat-numerique"
                variant="secondary"
                accentColor={apparence.accentColor}
                textColor={apparence.textColor}
                disabled={boutons.achatNumerique.desactive}
                onClick={() => setVueCommerce({ type: "souvenirs", demande: { type: "numerique" } })}
              >
                {souvenirs.decision?.libelleDAchat}
              </BoothButton>
            ) : null}
            {boutons.don ? (
              <BoothButton
                data-testid="bouton-don"
                variant="secondary"
                accentColor={apparence.accentColor}
                textColor={apparence.textColor}
                disabled={boutons.don.desactive}
                onClick={() => setVueCommerce({ type: "don" })}
              >
                {boutons.don.libelle}
              </BoothButton>
            ) : null}
            {boutons.email ? (
              <BoothButton data-testid="bouton-email" variant="secondary" accentColor={apparence.accentColor} textColor={apparence.textColor} onClick={() => goTo("email_input")}>
                {texte("button_email")}
              </BoothButton>
            ) : null}
            {boutons.fin === "garder_ou_supprimer" ? (
              <>
                <BoothButton data-testid="bouton-supprimer" variant="secondary" accentColor={apparence.accentColor} textColor={apparence.textColor} onClick={() => setSuppression({ enCours: false, erreur: false })}>
                  {texte("button_delete")}
                </BoothButton>
                <BoothButton data-testid="bouton-garder" accentColor={apparence.accentColor} textColor={apparence.textColor} onClick={() => void goToEnd()}>
                  {texte("button_keep")}
                </BoothButton>
              </>
            ) : (
              <BoothButton data-testid="bouton-terminer" accentColor={apparence.accentColor} textColor={apparence.textColor} onClick={() => void goToEnd()}>
                {texte("button_finish")}
              </BoothButton>
            )}
          </div>
        </TitreEtContenu>
      </div>
      {avertissement ? (
        <div className="absolute top-6 left-1/2 -translate-x-1/2 animate-pulse rounded-full px-5 py-2" style={{ background: avecAlpha(apparence.accentColor, 0.25), color: apparence.textColor }} data-testid="avertissement-de-fermeture">
          {avertissement}
        </div>
      ) : null}
      {dialogueQr ? (
        <DialogueQr
          personnel={qrPersonnel}
          galerie={qrGalerie}
          titre={texteDeLEcran(texts, "qr_title", t("results.qr.title"))}
          sousTitre={texte("qr_subtitle")}
          fermer={texteDeLEcran(texts, "qr_close", t("results.qr.close"))}
          onClose={() => setDialogueQr(false)}
          accentColor={apparence.accentColor}
          textColor={apparence.textColor}
          backgroundColor={apparence.backgroundColor}
        />
      ) : null}
      {agrandi ? (
        <VueAgrandie
          src={agrandi.type === "video" ? (agrandi.lectureUrl ?? agrandi.gifUrl ?? agrandi.url) : agrandi.url}
          type={agrandi.type === "video" && (agrandi.lectureUrl || !agrandi.gifUrl) ? "video" : "image"}
          alt={agrandi.label}
          onClose={() => {
            setAgrandi(null);
            setEnLecture(false);
          }}
          onLecture={setEnLecture}
          backgroundColor={apparence.backgroundColor}
          accentColor={apparence.accentColor}
          textColor={apparence.textColor}
        />
      ) : null}
      {suppression ? (
        <div className="fixed inset-0 z-50 flex items-center justify-center" style={{ background: avecAlpha(apparence.backgroundColor, 0.85) }} data-testid="confirmation-de-suppression">
          <div className="flex flex-col items-center gap-5 rounded-2xl p-8" style={{ background: apparence.backgroundColor, border: `1px solid ${avecAlpha(apparence.textColor, 0.15)}` }}>
            <h2 className="text-2xl font-semibold">{texte("delete_confirm_title")}</h2>
            {suppression.erreur ? <p style={{ color: "#f87171" }}>{texte("delete_error")}</p> : null}
            <div className="flex gap-4">
              <BoothButton variant="ghost" accentColor={apparence.accentColor} textColor={apparence.textColor} disabled={suppression.enCours} onClick={() => setSuppression(null)}>
                {texte("delete_confirm_no")}
              </BoothButton>
              <BoothButton accentColor={apparence.accentColor} textColor={apparence.textColor} loading={suppression.enCours} onClick={() => void supprimer()}>
                {texte("delete_confirm_yes")}
              </BoothButton>
            </div>
          </div>
        </div>
      ) : null}
      <ScreenTimeout
        screenId="results"
        duration={config.timeout}
        onTimeout={restartSession}
        onTick={setRestant}
        paused={enLecture || suppression !== null}
        accentColor={apparence.accentColor}
        textColor={apparence.textColor}
      />
    </div>
  );
}
