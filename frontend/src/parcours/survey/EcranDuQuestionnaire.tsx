// The survey screen: the organiser's questions, page by page, each typed on the booth's own
// keyboards. Every page goes to the engine as it is left; no engine failure stops the
// journey. Where the survey stands in the journey decides where it leads and what its
// time-out does.
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { api } from "@pelmorane/port-moteur";

import { useSystemTexts } from "../../socle/textes/useSystemTexts";
import { CodeQr } from "../cadre/CodeQr";
import { pileDePolices } from "../../moteur/configuration/policesWeb";
import { useScreenAppearance } from "../../moteur/configuration/useScreenAppearance";
import { useScreenConfig } from "../../moteur/configuration/useScreenConfig";
import { useBoothNavigation } from "../../moteur/navigation/useBoothNavigation";
import { useSessionStore } from "../../moteur/sessionStore";
import { NumericKeypad } from "../../operateur/NumericKeypad";
import { adresseDuMedia } from "@pelmorane/port-moteur";
import { afficherLaMentionRgpd } from "../kit/afficherLaMentionRgpd";
import { avecAlpha } from "../kit/avecAlpha";
import { BoothButton } from "../kit/BoothButton";
import { Checkbox } from "../kit/Checkbox";
import { ClavierEmail } from "../kit/ClavierEmail";
import { EnTeteDEcran } from "../kit/EnTeteDEcran";
import { ErrorMessage } from "../kit/ErrorMessage";
import { longueurALEchelle } from "../kit/mesures";
import { RepliDuBundle } from "../kit/RepliDuBundle";
import { ScreenTimeout } from "../kit/ScreenTimeout";
import { ScrollArea } from "../kit/ScrollArea";
import { SuggestionsDeDomaine } from "../kit/SuggestionsDeDomaine";
import { TitreEtContenu } from "../kit/TitreEtContenu";
import { useEmailConnu } from "../kit/useEmailConnu";
import { ClavierTexte } from "./ClavierTexte";
import {
  avecLeDomaine,
  changerLeSigne,
  cleDuFormatDeDate,
  dateAffichee,
  estVide,
  limiterLaSaisie,
  lireLaDisposition,
  lireLeQuestionnaire,
  lireLesDomaines,
  pagePrete,
  pagesDuQuestionnaire,
  reponsesDeLaPage,
  TOUCHE_EFFACER,
  verifierLaReponse,
  type Question,
} from "./questionnaire";
import { ChampDeQuestion, ChoixUnique, Notation } from "./widgets";

const ECRAN = "survey";
const A_CLAVIER: ReadonlySet<string> = new Set(["text", "email", "phone", "number", "date"]);

const nonBlanc = (texte: unknown): texte is string => typeof texte === "string" && texte.trim() !== "";

export function EcranDuQuestionnaire() {
  const { bundle, texts, options, timeout, isLoading, error, refetch } = useScreenConfig(ECRAN);
  const apparence = useScreenAppearance(bundle);
  const { goNext, goTo, goToIdle, restartSession, suspendTimeout } = useBoothNavigation();
  const langue = useSessionStore((etat) => etat.language);
  const videoEnLigne = useSessionStore((etat) => etat.videoEnLigne);
  const setSurveyEmail = useSessionStore((etat) => etat.setSurveyEmail);
  const t = useSystemTexts("boothSystem");
  // Keys built at run time (error codes, date patterns) go through an untyped lookup.
  const traduire = t as unknown as (cle: string, valeurs?: Record<string, string>) => string;
  const texte = (cle: string, repli: string) => (nonBlanc(texts[cle]) ? texts[cle] : traduire(repli));

  const questionnaire = useMemo(() => lireLeQuestionnaire(options.survey, langue), [options.survey, langue]);
  const pages = useMemo(() => pagesDuQuestionnaire(questionnaire), [questionnaire]);
  const [indexDePage, setIndexDePage] = useState(0);
  const [reponsesTapees, setReponses] = useState<Record<string, unknown>>({});
  const [touchee, setTouchee] = useState<string | null>(null);
  const [occupe, setOccupe] = useState(false);
  const [basVu, setBasVu] = useState(false);
  const occupeRef = useRef(false);
  const fini = useRef(false);
  const bas = useRef<HTMLDivElement>(null);
  const pageUnique = questionnaire.layout === "single_page";
  const observable = typeof IntersectionObserver !== "undefined";

  // Entering: no e-mail from an earlier survey, and no journey time-out outside the start.
  useEffect(() => {
    setSurveyEmail(null);
  }, [setSurveyEmail]);
  useEffect(() => {
    if (isLoading) return;
    const suspendre = questionnaire.position !== "before_mode";
    suspendTimeout(suspendre);
  }, [isLoading, questionnaire.position, suspendTimeout]);

  // An address the session already knows fills the e-mail question until the guest answers it.
  const emailConnu = useEmailConnu(true, "questionnaire");
  const idEmail = questionnaire.email_question_id;
  const reponses = emailConnu && idEmail && !(idEmail in reponsesTapees) ? { ...reponsesTapees, [idEmail]: emailConnu } : reponsesTapees;

  const terminer = () => {
    if (fini.current) return;
    fini.current = true;
    if (questionnaire.position === "after_capture" && videoEnLigne === "demandee") goTo("email_input");
    else void goNext();
  };

  // A survey without any question the page can ask is skipped.
  useEffect(() => {
    if (!isLoading && !error && pages.length === 0) terminer();
  });

  // Reaching the end of a single page by scrolling counts as reading it.
  useEffect(() => {
    const marqueur = bas.current;
    if (!pageUnique || !marqueur || !observable) return;
    const observateur = new IntersectionObserver((entrees) => {
      if (entrees.some((e) => e.isIntersecting)) setBasVu(true);
    });
    observateur.observe(marqueur);
    return () => observateur.disconnect();
  });

  const { accentColor, textColor, fontFamily } = apparence;
  if (isLoading || pages.length === 0 || error) return <RepliDuBundle isLoading={isLoading || pages.length === 0} error={error} refetch={refetch} apparence={apparence} onGoHome={goToIdle} />;

  const page = pages[Math.min(indexDePage, pages.length - 1)] ?? [];
  const derniere = indexDePage >= pages.length - 1;
  const active =
    page.find((q) => q.id === touchee) ?? page.find((q) => A_CLAVIER.has(q.type));
  const pret = pagePrete(page, reponses);

  const occuper = async (action: () => Promise<void>) => {
    // A survey that has finished is on its way out: a second tap sends nothing more.
    if (occupeRef.current || fini.current) return;
    occupeRef.current = true;
    setOccupe(true);
    try {
      await action();
    } finally {
      occupeRef.current = false;
      setOccupe(false);
    }
  };

  const allerALaPage = (index: number) => {
    setIndexDePage(index);
    setTouchee(null);
  };

  const faireDefilerVersLaSuite = () => {
    const marqueur = bas.current;
    const defileur = marqueur?.closest("[data-testid='zone-de-defilement']")?.firstElementChild;
    const visible = defileur?.getBoundingClientRect();
    const vide = page.find((q) => {
      if (!estVide(reponses[q.id])) return false;
      const section = document.querySelector(`[data-testid="question-${CSS.escape(q.id)}"]`);
      return section && visible ? section.getBoundingClientRect().top >= visible.bottom : false;
    });
    if (vide) document.querySelector(`[data-testid="question-${CSS.escape(vide.id)}"]`)?.scrollIntoView({ block: "center", behavior: "smooth" });
    else {
      marqueur?.scrollIntoView({ block: "end", behavior: "smooth" });
      setBasVu(true);
    }
  };

  const suivant = () => {
    if (pageUnique && !basVu && observable) return faireDefilerVersLaSuite();
    void occuper(async () => {
      const envoi = reponsesDeLaPage(page, reponses);
      if (idEmail && page.some((q) => q.id === idEmail)) {
        const email = envoi[idEmail];
        setSurveyEmail(typeof email === "string" ? email : null);
      }
      try {
        await api.session.submitSurvey({ answers: envoi, final: derniere });
      } catch (e) {
        console.warn("[Survey] page non enregistrée (le parcours continue) :", e);
      }
      if (derniere) terminer();
      else allerALaPage(indexDePage + 1);
    });
  };

  const toutPasser = () =>
    void occuper(async () => {
      try {
        await api.session.skipSurvey();
      } catch (e) {
        console.warn("[Survey] « passé » non enregistré (le parcours continue) :", e);
      }
      terminer();
    });

  const passer = () => {
    if (pageUnique) return toutPasser();
    const question = page[0];
    if (question) {
      // Skipped: not answered, and no known address comes back into it.
      setReponses((avant) => ({ ...avant, [question.id]: undefined }));
      if (question.id === idEmail) setSurveyEmail(null);
    }
    if (!derniere) return allerALaPage(indexDePage + 1);
    void occuper(async () => {
      try {
        await api.session.submitSurvey({ answers: {}, final: true });
      } catch (e) {
        console.warn("[Survey] fin non enregistrée (le parcours continue) :", e);
      }
      terminer();
    });
  };

  const auDelai = () => {
    if (questionnaire.position === "after_capture") goTo(videoEnLigne === "demandee" ? "email_input" : "results");
    else if (questionnaire.position === "end_of_session") goTo("thank_you");
    else restartSession();
  };

  const repondre = (question: Question, valeur: unknown) => setReponses((avant) => ({ ...avant, [question.id]: valeur }));
  const taper = (question: Question, touche: string) => {
    const actuel = typeof reponses[question.id] === "string" ? (reponses[question.id] as string) : "";
    const suivante = touche === TOUCHE_EFFACER ? Array.from(actuel).slice(0, -1).join("") : actuel + touche;
    repondre(question, limiterLaSaisie(question, suivante));
  };

  const rendreLaQuestion = (question: Question): ReactNode => {
    const valeur = reponses[question.id];
    const verifiee = verifierLaReponse(question, valeur);
    const estActive = active?.id === question.id;
    const toucher = () => setTouchee(question.id);
    const etat = verifiee.etat === "valeur" ? "valide" : verifiee.etat === "erreur" ? "invalide" : "vide";
    let widget: ReactNode = null;
    if (A_CLAVIER.has(question.type)) {
      const texteSaisi = typeof valeur === "string" ? valeur : typeof valeur === "number" ? String(valeur) : "";
      const formatDeDate = question.date_format ?? "fr";
      const champ = (
        <ChampDeQuestion
          id={question.id}
          valeur={texteSaisi}
          changer={(nouvelle) => repondre(question, limiterLaSaisie(question, nouvelle))}
          affichee={question.type === "date" ? dateAffichee(texteSaisi, formatDeDate) : undefined}
          placeholder={question.type === "date" ? traduire(cleDuFormatDeDate(formatDeDate)) : question.preset}
          actif={estActive}
          etat={etat}
          accentColor={accentColor}
          textColor={textColor}
          onFocus={toucher}
          label={question.label}
        />
      );
      let clavier: ReactNode = null;
      if (estActive && (question.type === "text" || question.type === "email")) {
        clavier =
          question.type === "text" ? (
            <ClavierTexte
              layout={lireLaDisposition(options.keyboard_layout)}
              accentColor={accentColor}
              textColor={textColor}
              disabled={occupe}
              onKeyPress={(touche) => taper(question, touche)}
              libelles={{
                effacer: t("survey.clavier.effacer"),
                majuscule: t("survey.clavier.majuscule"),
                accents: t("survey.clavier.accents"),
                espace: t("survey.clavier.espace"),
              }}
            />
          ) : (
            <div className="flex w-full flex-col gap-3">
              {options.show_common_domains !== false && texteSaisi.includes("@") ? (
                <SuggestionsDeDomaine
                  domains={lireLesDomaines(options.common_domains)}
                  accentColor={accentColor}
                  disabled={occupe}
                  onSelect={(domaine) => repondre(question, limiterLaSaisie(question, avecLeDomaine(texteSaisi, domaine)))}
                />
              ) : null}
              <ClavierEmail layout={lireLaDisposition(options.keyboard_layout)} accentColor={accentColor} textColor={textColor} disabled={occupe} onKeyPress={(touche) => taper(question, touche)} />
            </div>
          );
      } else if (estActive) {
        clavier = (
          <NumericKeypad
            onDigit={(chiffre) => taper(question, chiffre)}
            onBackspace={() => taper(question, TOUCHE_EFFACER)}
            signe={question.type === "number" ? { libelle: t("survey.changeSign"), onClick: () => repondre(question, limiterLaSaisie(question, changerLeSigne(texteSaisi))) } : undefined}
            disabled={occupe}
            textColor={textColor}
            libelles={{ pave: t("clavier.pave"), effacer: t("clavier.effacer") }}
          />
        );
      }
      widget = (
        <>
          {champ}
          {clavier}
        </>
      );
    } else if (question.type === "single_choice") {
      widget = <ChoixUnique id={question.id} options={question.options} valeur={valeur} changer={(v) => { toucher(); repondre(question, v); }} accentColor={accentColor} textColor={textColor} label={question.label} />;
    } else if (question.type === "multiple_choice") {
      const choisis = Array.isArray(valeur) ? (valeur as string[]) : [];
      widget = (
        <div className={question.options.length === 1 ? "mx-auto flex flex-col gap-3" : "flex w-full flex-col gap-3"} style={{ maxWidth: longueurALEchelle("560px") }}>
          {question.options.map((option) => (
            <Checkbox
              key={option.id}
              label={option.label || option.id}
              checked={choisis.includes(option.id)}
              onChange={() => {
                toucher();
                repondre(question, choisis.includes(option.id) ? choisis.filter((id) => id !== option.id) : [...choisis, option.id]);
              }}
              accentColor={accentColor}
              textColor={textColor}
              data-testid={`option-${question.id}-${option.id}`}
            />
          ))}
        </div>
      );
    } else if (question.type === "rating") {
      widget = <Notation id={question.id} echelle={question.scale ?? 5} valeur={valeur} changer={(v) => { toucher(); repondre(question, v); }} accentColor={accentColor} textColor={textColor} />;
    }
    return (
      <section key={question.id} data-testid={`question-${question.id}`} className="flex w-full flex-col items-center" style={{ maxWidth: 840, gap: 14 }}>
        <p className="text-center font-semibold break-words whitespace-pre-line" style={{ fontSize: "1.375rem", lineHeight: 1.3 }}>
          {question.label}
          {question.required ? (
            <span style={{ color: accentColor, fontSize: "0.75em", marginLeft: 8 }}>{texte("required_hint", "survey.obligatoire")}</span>
          ) : null}
        </p>
        {widget}
        {verifiee.etat === "erreur" ? (
          <div className="w-full" style={{ maxWidth: 560 }}>
            <ErrorMessage
              message={traduire(`survey.erreurs.${verifiee.code}`, { format: traduire(cleDuFormatDeDate(question.date_format)) })}
              afficherContact={false}
              textColor={textColor}
            />
          </div>
        ) : null}
      </section>
    );
  };

  const mentionRgpd = afficherLaMentionRgpd(options, "survey", false);
  const adresseRgpd = nonBlanc(options.rgpd_privacy_url) ? options.rgpd_privacy_url : "";
  const imageRgpd = options.rgpd_qr_mode === "custom" && nonBlanc(options.rgpd_qr_image_path) ? adresseDuMedia(options.rgpd_qr_image_path) : "";
  const texteRgpd = nonBlanc(options.rgpd_email_text) ? options.rgpd_email_text : nonBlanc(options.rgpd_idle_text) ? options.rgpd_idle_text : "";
  const rgpd = mentionRgpd ? (
    <div data-testid="mention-rgpd" className="flex w-full items-center gap-3" style={{ maxWidth: 560 }}>
      {options.rgpd_show_qr !== false && (imageRgpd || adresseRgpd) ? (
        imageRgpd ? (
          <span className="shrink-0 bg-white p-1" style={{ border: `1px solid ${accentColor}` }}>
            <img src={imageRgpd} alt="" width={72} height={72} />
          </span>
        ) : (
          <CodeQr url={adresseRgpd} size={72} accentColor={accentColor} />
        )
      ) : null}
      <div className="flex flex-col gap-1">
        {options.rgpd_show_text !== false && texteRgpd ? <p style={{ fontSize: "0.75rem", color: avecAlpha(textColor, 0.6) }}>{texteRgpd}</p> : null}
        {options.rgpd_show_url === true && adresseRgpd ? <p style={{ fontSize: "0.75rem", color: avecAlpha(textColor, 0.44) }}>{adresseRgpd}</p> : null}
      </div>
    </div>
  ) : null;

  const pied = { size: "md" as const, accentColor, textColor };
  const libelleSuivant = texte("next_button", "survey.suivant") + (pageUnique && !basVu && observable ? " ↓" : "");

  return (
    <div className="relative flex h-full flex-col" style={{ fontFamily: pileDePolices(fontFamily), color: textColor }} data-testid="ecran-du-questionnaire">
      <ScrollArea accentColor={accentColor} className="flex-1">
        <TitreEtContenu
          titlePosition={typeof options.title_position === "string" ? options.title_position : undefined}
          entete={<EnTeteDEcran title={texte("title", "survey.titre")} subtitle={texts.subtitle ?? ""} fontFamily={fontFamily} textColor={textColor} accentColor={accentColor} />}
          testId="questions-de-la-page"
          className="flex flex-col items-center"
          style={{ gap: 32, padding: "8px 24px 24px" }}
          reserveBasse="0"
        >
          {page.map(rendreLaQuestion)}
          {rgpd}
          <div ref={bas} data-testid="bas-du-questionnaire" style={{ height: 1, width: "100%" }} />
        </TitreEtContenu>
      </ScrollArea>
      <div className="flex flex-wrap items-center justify-center gap-3" style={{ padding: "10px 16px 24px" }}>
        {pages.length > 1 ? (
          <span style={{ fontSize: "0.875rem", color: avecAlpha(textColor, 0.5) }} data-testid="numero-de-page">
            {indexDePage + 1} / {pages.length}
          </span>
        ) : null}
        <BoothButton {...pied} variant="ghost" disabled={occupe} onClick={restartSession} data-testid="questionnaire-annuler">
          {texte("cancel_button", "survey.annuler")}
        </BoothButton>
        {indexDePage > 0 ? (
          <BoothButton {...pied} variant="ghost" disabled={occupe} onClick={() => allerALaPage(indexDePage - 1)} data-testid="questionnaire-precedent">
            {texte("back_button", "survey.precedent")}
          </BoothButton>
        ) : null}
        {questionnaire.required ? null : (
          <BoothButton {...pied} variant="ghost" disabled={occupe} onClick={passer} data-testid="questionnaire-passer">
            {texte("skip_button", "survey.passer")}
          </BoothButton>
        )}
        {questionnaire.required || pageUnique ? null : (
          <BoothButton {...pied} variant="ghost" disabled={occupe} onClick={toutPasser} data-testid="questionnaire-tout-passer">
            {texte("skip_all_button", "survey.toutPasser")}
          </BoothButton>
        )}
        <BoothButton {...pied} variant="primary" disabled={occupe || !pret} onClick={suivant} data-testid="questionnaire-suivant">
          {libelleSuivant}
        </BoothButton>
      </div>
      {occupe ? null : <ScreenTimeout screenId={ECRAN} duration={timeout} onTimeout={auDelai} accentColor={accentColor} textColor={textColor} />}
    </div>
  );
}
