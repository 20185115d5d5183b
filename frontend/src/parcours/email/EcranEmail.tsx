// The e-mail screen ("/booth/email"): one to three addresses, the event's consents, the
// online video offer, and the request that the engine sends (or queues while offline); it
// always returns to the results.
import { useEffect, useMemo, useRef, useState } from "react";
import { Check, X } from "lucide-react";

import { api } from "@pelmorane/port-moteur";

import { lireLOffre } from "../../commerce-et-effets/offre/offre";
import { useLangueDesTextes, useSystemTexts } from "../../socle/textes/useSystemTexts";
import { useCloudJoignable, useEnLigne } from "../../moteur/direct/connectivite";
import { useScreenAppearance } from "../../moteur/configuration/useScreenAppearance";
import { useScreenConfig } from "../../moteur/configuration/useScreenConfig";
import { useBoothNavigation } from "../../moteur/navigation/useBoothNavigation";
import { useSessionStore } from "../../moteur/sessionStore";
import { CodeQr } from "../cadre/CodeQr";
import { afficherLaMentionRgpd } from "../kit/afficherLaMentionRgpd";
import { avecAlpha } from "../kit/avecAlpha";
import { BoothButton } from "../kit/BoothButton";
import { Spinner } from "../kit/Chargements";
import { Checkbox } from "../kit/Checkbox";
import { ClavierEmail } from "../kit/ClavierEmail";
import { EnTeteDEcran } from "../kit/EnTeteDEcran";
import { ErrorMessage } from "../kit/ErrorMessage";
import { messageDErreur } from "../kit/messageDErreur";
import { RepliDuBundle } from "../kit/RepliDuBundle";
import { ScreenTimeout } from "../kit/ScreenTimeout";
import { SuggestionsDeDomaine } from "../kit/SuggestionsDeDomaine";
import { useEmailConnu } from "../kit/useEmailConnu";
import { jouerUneFois } from "../kit/jouerUneFois";
import {
  adresseValide,
  appliquerUnDomaine,
  CLE_D_ERREUR_GENERIQUE,
  CLES_D_ERREUR,
  cleDErreurDEnvoi,
  consentementAcquis,
  decisionALEcheance,
  etatDuChamp,
  lireLeResultatDEnvoi,
  lireLesOptions,
  videoEnLigneAEnvoyer,
} from "./regles";
import { CODE_PAIEMENT_REQUIS } from "../../commerce-et-effets/paiement/enregistrements";
import { REPLIS_DE_L_EMAIL } from "./textes";

export const ATTENTE_DE_LA_VIDEO_MS = 15_000;
// Dark text on the white sending panel, whatever the screen's text colour.
const TEXTE_DU_PANNEAU = "#0f172a";

type Etape = "saisie" | "offreVideo" | "envoi" | "envoye";

/** The receipts the guest may also have e-mailed: distinct non-empty payment ids. */
export function recusAProposer(etat: unknown): string[] {
  const liste = (etat as { recus_a_proposer?: unknown } | null)?.recus_a_proposer;
  if (!Array.isArray(liste)) return [];
  const ids = liste.flatMap((r) => {
    const id = (r as { paiement_id?: unknown } | null)?.paiement_id;
    return typeof id === "string" && id !== "" ? [id] : [];
  });
  return [...new Set(ids)];
}

export function EcranEmail() {
  const config = useScreenConfig("email_input");
  const paiement = useScreenConfig("payment");
  const apparence = useScreenAppearance(config.bundle);
  const { accentColor, textColor, fontFamily } = apparence;
  const navigation = useBoothNavigation();
  const t = useSystemTexts("emailInput");
  const o = useMemo(() => lireLesOptions(config.options), [config.options]);
  const replis = REPLIS_DE_L_EMAIL[useLangueDesTextes()];
  const texte = (cle: string, repli = "") => config.texts[cle] || repli;
  const enLigne = useEnLigne();
  const cloudJoignable = useCloudJoignable();
  const langue = useSessionStore((s) => s.language);
  const videoEnregistree = useSessionStore((s) => s.videoEnLigne);
  const setVideoEnLigne = useSessionStore((s) => s.setVideoEnLigne);
  const surveyEmail = useSessionStore((s) => s.surveyEmail);

  const retourAuxResultats = () => navigation.goTo("results");

  // 1. The known address fills the first field once, before the guest types.
  const connue = useEmailConnu(!config.isLoading);
  const [saisies, setSaisies] = useState<string[]>([]);
  const [touchee, setTouchee] = useState(false);
  const preRemplissage = connue ?? (o.preRemplirDuQuestionnaire ? surveyEmail : null);
  // Pre-filled until the guest edits anything; the fields follow the configured count.
  const preRemplie = !touchee && preRemplissage !== null && preRemplissage !== "";
  const adresses = Array.from({ length: o.nombreDeChamps }, (_, i) =>
    i === 0 && preRemplie ? (preRemplissage ?? "") : (saisies[i] ?? ""),
  );
  const [champ, setChamp] = useState(0);
  const champs = useRef<(HTMLInputElement | null)[]>([]);
  useEffect(() => {
    if (!config.isLoading) champs.current[0]?.focus();
  }, [config.isLoading]);

  // 2. Receipts to offer, when the event sells.
  const vend = lireLOffre(paiement.options) !== null;
  const [recus, setRecus] = useState<string[]>([]);
  const [avecRecus, setAvecRecus] = useState(false);
  useEffect(() => {
    if (!vend) return;
    let vivant = true;
    api.commerce.etat().then(
      (etat) => vivant && setRecus(recusAProposer(etat)),
      () => {},
    );
    return () => {
      vivant = false;
    };
  }, [vend]);
  const texteDuRecu = paiement.texts.receipt_also ?? "";

  // 4. Consents.
  const [choixDesCases, setChoixDesCases] = useState<Record<string, boolean>>({});
  const cochees: Record<string, boolean> = {
    ...Object.fromEntries(o.casesPersonnalisees.map((c) => [c.id, c.checked_by_default])),
    ...choixDesCases,
  };
  const [caseUnique, setCaseUnique] = useState(false);
  const consentement = consentementAcquis(o, cochees, caseUnique);
  const [enEvidence, setEnEvidence] = useState(false);

  const valides = adresses.map((a) => a.trim()).filter(adresseValide);
  const [etape, setEtape] = useState<Etape>("saisie");
  const [erreur, setErreur] = useState<{ message: string; code?: string } | null>(null);
  const [mediasEnRoute, setMediasEnRoute] = useState(false);
  // Each step but the video's upload panel ends by itself (the time-out, the confirmation's
  // pause, the video offer's wait) and goes back to the results. The journey's inactivity
  // timer, as long as the time-out and restarted by the same touches, would fire with it and
  // empty the session; it is left to the upload panel, which waits for the guest, and to the
  // loading and error stand-in.
  const { suspendTimeout } = navigation;
  const sansFinPropre = mediasEnRoute || config.isLoading || Boolean(config.error);
  useEffect(() => {
    suspendTimeout(!sansFinPropre);
    return () => suspendTimeout(false);
  }, [sansFinPropre, suspendTimeout]);
  const enCours = useRef(false);

  const envoyer = async (reponseVideo: boolean | null) => {
    if (enCours.current || valides.length === 0) return;
    if (!consentement) {
      setEnEvidence(true);
      setErreur({ message: t("requiredCheckbox.missing") });
      return;
    }
    if (o.videoEnLigne === "online_at_email" && reponseVideo === null && videoEnregistree === null) {
      setEtape("offreVideo");
      return;
    }
    enCours.current = true;
    setErreur(null);
    setEtape("envoi");
    if (avecRecus && recus.length > 0)
      for (const id of recus)
        api.commerce.recu(id, valides[0] ?? "").catch((e: unknown) => console.warn("[Reçu] demande non prise (la séance continue)", e));
    const personnalisees = o.casesPersonnalisees.length > 0;
    const consentGiven = personnalisees ? o.casesPersonnalisees.every((c) => !c.required || cochees[c.id] === true) : null;
    const video = videoEnLigneAEnvoyer(o.videoEnLigne, reponseVideo, videoEnregistree);
    console.log("[EmailInput] Envoi email(s):", valides.length);
    try {
      const reponse = await api.delivery.sendEmail({
        emails: valides,
        ...(langue ? { language: langue } : {}),
        consent_given: consentGiven,
        consent_timestamp: consentGiven !== null ? new Date().toISOString() : null,
        custom_checkboxes: personnalisees
          ? JSON.stringify(Object.fromEntries(o.casesPersonnalisees.map((c) => [c.id, { label: c.label, value: cochees[c.id] === true }])))
          : null,
        ...(video !== undefined ? { video_en_ligne: video } : {}),
      });
      console.log("[EmailInput] Email(s) envoyé(s) :", reponse.success, reponse.total_sent);
      const lu = lireLeResultatDEnvoi(reponse);
      if (!lu.envoye) {
        setErreur({ message: t(cleDErreurDEnvoi(lu.code) as never), code: lu.code ?? undefined });
        setEtape("saisie");
        return;
      }
      const son = config.assets.sound_sent;
      if (typeof son === "string" && son !== "") jouerUneFois(son);
      if (lu.videoEnLigne) {
        setVideoEnLigne("envoyee");
        if (o.videoEnLigne !== null) setMediasEnRoute(true);
      }
      setEtape("envoye");
    } catch (e) {
      if ((e as { code?: unknown }).code === CODE_PAIEMENT_REQUIS) {
        retourAuxResultats();
        return;
      }
      const { message, code } = messageDErreur(e, (k) => t(k as never), CLES_D_ERREUR, t(CLE_D_ERREUR_GENERIQUE as never));
      console.error("[EmailInput] Erreur envoi:", (e as { name?: unknown }).name, code);
      setErreur({ message, code });
      setEtape("saisie");
    } finally {
      enCours.current = false;
    }
  };

  // 6.6: the confirmation stays for its duration, then the results.
  useEffect(() => {
    if (etape !== "envoye" || mediasEnRoute) return;
    const minuterie = setTimeout(retourAuxResultats, o.dureeDuSucces * 1_000);
    return () => clearTimeout(minuterie);
  });

  const repondreALaVideo = (oui: boolean) => {
    setVideoEnLigne(oui ? "demandee" : "refusee");
    setEtape("saisie");
    void envoyer(oui);
  };

  // The video offer answers "no" by itself.
  useEffect(() => {
    if (etape !== "offreVideo") return;
    const minuterie = setTimeout(() => repondreALaVideo(false), ATTENTE_DE_LA_VIDEO_MS);
    return () => clearTimeout(minuterie);
  });
  const annuler = () => {
    if (videoEnregistree === "demandee") setVideoEnLigne(null);
    retourAuxResultats();
  };
  const echeance = () => {
    const decision = decisionALEcheance({ adresses, preRemplieIntacte: preRemplie, consentementAcquis: consentement });
    if (decision === "envoyer") void envoyer(null);
    else retourAuxResultats();
  };

  if (config.isLoading || config.error)
    return <RepliDuBundle isLoading={config.isLoading} error={config.error} refetch={config.refetch} apparence={apparence} onGoHome={navigation.goToIdle} />;

  const modifier = (index: number, valeur: string) => {
    setTouchee(true);
    setErreur(null);
    setSaisies(adresses.map((a, i) => (i === index ? valeur : a)));
  };
  const taper = (touche: string) => {
    const actuelle = adresses[champ] ?? "";
    modifier(champ, touche === "⌫" ? actuelle.slice(0, -1) : actuelle + touche);
  };
  const horsLigneDesactive = !enLigne && o.modeHorsLigne === "disabled";
  const banniere =
    !enLigne && o.modeHorsLigne === "queue_auto"
      ? texte("offline_queue_auto_message", t("offline.queuedAuto"))
      : !enLigne && o.modeHorsLigne === "queue_manual"
        ? texte("offline_queue_manual_message", t("offline.queuedManual"))
        : null;
  const mention = afficherLaMentionRgpd(config.options, "email", o.adresseDeConfidentialite !== "");
  const domainesVisibles = o.domaines.length > 0 && (adresses[champ] ?? "").includes("@");
  const panneauPlein = etape === "offreVideo" || mediasEnRoute;
  const confirmation = enLigne && cloudJoignable ? texte("success_message", t("success.saved")) : texte("offline_queued_confirmation", t("offline.saved"));

  const clavier = (
    <div className="mx-auto w-full max-w-[840px]">
      <ClavierEmail layout={o.disposition} accentColor={accentColor} textColor={textColor} disabled={etape !== "saisie"} onKeyPress={taper} />
    </div>
  );

  return (
    <div className="relative flex h-full w-full flex-col" style={{ color: textColor }} data-testid="ecran-email">
      <div className="flex h-full w-full flex-col items-center gap-4 px-6" style={panneauPlein ? { visibility: "hidden" } : undefined}>
        <EnTeteDEcran title={texte("title", replis.title)} subtitle={texte("subtitle")} fontFamily={fontFamily} textColor={textColor} accentColor={accentColor} />
        {banniere && (
          <p className="rounded-full px-4 py-2" style={{ background: avecAlpha("#f59e0b", 0.2) }} data-testid="banniere-hors-ligne">
            {banniere}
          </p>
        )}
        {horsLigneDesactive ? (
          <div className="flex flex-1 flex-col items-center justify-center gap-6" data-testid="email-hors-ligne">
            <p className="text-xl">{texte("offline_disabled_message", t("offline.disabled"))}</p>
            <BoothButton variant="primary" accentColor={accentColor} textColor={textColor} onClick={retourAuxResultats}>
              {texte("offline_skip_button", texte("button_cancel", replis.button_cancel))}
            </BoothButton>
          </div>
        ) : (
          <>
            {o.clavierEnHaut && clavier}
            <div className="flex w-full flex-wrap justify-center gap-6">
              <div className="flex flex-col gap-3" style={{ flex: "1 1 560px", maxWidth: 640 }}>
                {adresses.map((adresse, index) => {
                  const etat = etatDuChamp(adresse);
                  const bordure =
                    etat === "invalide" ? "#ef4444" : champ === index ? accentColor : etat === "valide" ? "#22c55e" : avecAlpha(textColor, 0.25);
                  return (
                    <div key={index} className="relative">
                      <input
                        ref={(e) => {
                          champs.current[index] = e;
                        }}
                        type="email"
                        autoComplete="off"
                        autoCapitalize="off"
                        autoCorrect="off"
                        spellCheck={false}
                        value={adresse}
                        placeholder={`${texte("placeholder", replis.placeholder)}${adresses.length > 1 ? ` (${index + 1})` : ""}`}
                        onFocus={() => setChamp(index)}
                        onChange={(e) => modifier(index, e.target.value)}
                        onKeyDown={(e) => {
                          if (e.key !== "Enter" && e.key !== "Tab") return;
                          e.preventDefault();
                          if (index + 1 < adresses.length) champs.current[index + 1]?.focus();
                          else if (e.key === "Enter") void envoyer(null);
                        }}
                        data-testid={`champ-email-${index}`}
                        className="w-full rounded-xl bg-transparent px-4 py-3 pr-10 text-xl outline-none"
                        style={{ border: `2px solid ${bordure}`, color: textColor }}
                      />
                      {etat !== "neutre" && (
                        <span className="absolute right-3 top-1/2 -translate-y-1/2">
                          {etat === "valide" ? <Check color="#22c55e" /> : <X color="#ef4444" />}
                        </span>
                      )}
                    </div>
                  );
                })}
                {recus.length > 0 && texteDuRecu !== "" && (
                  <div data-testid="case-du-recu">
                    <Checkbox label={texteDuRecu} checked={avecRecus} onChange={setAvecRecus} accentColor={accentColor} textColor={textColor} />
                  </div>
                )}
              </div>
              <div className="flex flex-col gap-3" style={{ flex: "1 1 360px", maxWidth: 420 }}>
                {o.casesPersonnalisees.length > 0
                  ? o.casesPersonnalisees.map((c) => (
                      <Checkbox
                        key={c.id}
                        label={c.label}
                        checked={cochees[c.id] === true}
                        required={c.required}
                        enEvidence={enEvidence && c.required && cochees[c.id] !== true}
                        mentionObligatoire={t("requiredCheckbox.mention")}
                        onChange={(v) => {
                          setChoixDesCases((actuels) => ({ ...actuels, [c.id]: v }));
                          setErreur(null);
                        }}
                        accentColor={accentColor}
                        textColor={textColor}
                      />
                    ))
                  : o.caseDeConsentement && (
                      <Checkbox
                        label={texte("consent_text")}
                        checked={caseUnique}
                        required={o.consentementRequis}
                        enEvidence={enEvidence && o.consentementRequis && !caseUnique}
                        mentionObligatoire={t("requiredCheckbox.mention")}
                        onChange={(v) => {
                          setCaseUnique(v);
                          setErreur(null);
                        }}
                        accentColor={accentColor}
                        textColor={textColor}
                      />
                    )}
                {mention && o.adresseDeConfidentialite !== "" && (
                  <div className="flex items-start gap-3 text-sm opacity-80" data-testid="mention-rgpd">
                    {o.rgpdQr &&
                      (o.modeDuQrRgpd === "custom" && o.imageDuQrRgpd ? (
                        <img src={o.imageDuQrRgpd} alt="" width={72} height={72} />
                      ) : (
                        <div className="rounded bg-white p-1">
                          <CodeQr url={o.adresseDeConfidentialite} size={72} />
                        </div>
                      ))}
                    <div>
                      {o.rgpdTexte && o.texteRgpd && <p>{o.texteRgpd}</p>}
                      {o.rgpdAdresse && <p className="break-all">{o.adresseDeConfidentialite}</p>}
                    </div>
                  </div>
                )}
                {o.adresseDeConfidentialite === "" && o.qrRgpd && o.adresseRgpd !== "" && (
                  <div className="flex items-center gap-3 text-sm opacity-80">
                    <div className="rounded bg-white p-1">
                      <CodeQr url={o.adresseRgpd} size={72} />
                    </div>
                    <p>{texte("gdpr_qr_label")}</p>
                  </div>
                )}
              </div>
            </div>
            {domainesVisibles && (
              <SuggestionsDeDomaine
                domains={o.domaines}
                accentColor={accentColor}
                disabled={etape !== "saisie"}
                onSelect={(d) => modifier(champ, appliquerUnDomaine(adresses[champ] ?? "", d))}
              />
            )}
            {erreur && (
              <div className="w-full max-w-xl">
                <ErrorMessage message={erreur.message} code={erreur.code} textColor={textColor} />
              </div>
            )}
            <div className="mt-auto flex w-full flex-col gap-4 pb-6">
              {!o.clavierEnHaut && clavier}
              <div className="flex justify-center gap-4">
                <BoothButton variant="ghost" accentColor={accentColor} textColor={textColor} onClick={annuler} data-testid="bouton-annuler-email">
                  {texte("button_cancel", replis.button_cancel)}
                </BoothButton>
                <BoothButton
                  variant="primary"
                  accentColor={accentColor}
                  textColor={textColor}
                  disabled={valides.length === 0 || etape !== "saisie"}
                  onClick={() => void envoyer(null)}
                  data-testid="bouton-envoyer-email"
                >
                  {etape === "envoi" ? texte("sending_message", replis.sending_message) : texte("button_send", replis.button_send)}
                </BoothButton>
              </div>
            </div>
          </>
        )}
      </div>

      {(etape === "envoi" || (etape === "envoye" && !mediasEnRoute)) && (
        <div className="absolute inset-0 z-20 flex items-center justify-center" style={{ background: avecAlpha(apparence.backgroundColor, 0.85) }}>
          <div
            role="status"
            className="flex flex-col items-center gap-4 rounded-3xl bg-white px-10 py-8 text-center"
            style={{ color: TEXTE_DU_PANNEAU }}
            data-testid={etape === "envoi" ? "email-envoi-en-cours" : "email-confirmation"}
          >
            {etape === "envoi" ? (
              <>
                <Spinner color={accentColor} size="lg" />
                <p>{texte("sending_message", replis.sending_message)}</p>
              </>
            ) : (
              <>
                <button type="button" className="self-end text-2xl" aria-label={t("confirmation.close")} onClick={retourAuxResultats}>
                  ×
                </button>
                <Check size={56} color="#22c55e" />
                <p className="text-lg">{confirmation.replaceAll("{email}", "").trim()}</p>
                <p className="font-semibold">{valides.join(", ")}</p>
              </>
            )}
          </div>
        </div>
      )}

      {etape === "offreVideo" && (
        <div className="absolute inset-0 flex flex-col items-center justify-center gap-6 text-center" data-testid="offre-video-en-ligne">
          <p className="max-w-2xl text-3xl font-semibold">
            {texte("video_offer_title", replis.video_offer_title)}
          </p>
          <div className="flex gap-4">
            <BoothButton variant="ghost" accentColor={accentColor} textColor={textColor} onClick={() => repondreALaVideo(false)}>
              {texte("video_offer_no", replis.video_offer_no)}
            </BoothButton>
            <BoothButton variant="primary" accentColor={accentColor} textColor={textColor} onClick={() => repondreALaVideo(true)}>
              {texte("video_offer_yes", replis.video_offer_yes)}
            </BoothButton>
          </div>
        </div>
      )}

      {mediasEnRoute && (
        <button
          type="button"
          className="absolute inset-0 flex flex-col items-center justify-center gap-4 bg-transparent text-center"
          onClick={retourAuxResultats}
          data-testid="medias-en-route"
        >
          <p className="text-4xl font-bold">{texte("media_on_the_way_title", replis.media_on_the_way_title)}</p>
          <p className="text-xl opacity-80">{texte("media_on_the_way_subtitle", replis.media_on_the_way_subtitle)}</p>
        </button>
      )}

      {etape === "saisie" && !panneauPlein && (
        <ScreenTimeout screenId="email_input" duration={config.timeout} onTimeout={echeance} accentColor={accentColor} textColor={textColor} />
      )}
    </div>
  );
}
