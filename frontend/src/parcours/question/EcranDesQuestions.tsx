// The question screen of the question-box mode: the engine draws questions, the guest picks
// the one to answer on video; a new visit draws again.
import { useCallback, useEffect, useRef, useState } from "react";
import { api } from "@pelmorane/port-moteur";

import { useLangueDesTextes, useSystemTexts } from "../../socle/textes/useSystemTexts";
import { pileDePolices } from "../../moteur/configuration/policesWeb";
import { useRuntimeConfig } from "../../moteur/configuration/useRuntimeConfig";
import { useScreenConfig } from "../../moteur/configuration/useScreenConfig";
import { useBoothNavigation } from "../../moteur/navigation/useBoothNavigation";
import { useSessionStore } from "../../moteur/sessionStore";
import { avecAlpha } from "../kit/avecAlpha";
import { BoothButton } from "../kit/BoothButton";
import { LoadingScreen } from "../kit/Chargements";
import { ChoiceTitleLayout } from "../kit/ChoiceTitleLayout";
import { EnTeteDEcran } from "../kit/EnTeteDEcran";
import { ErreurDesChoix, type ErreurDUnChoix } from "../kit/ErreurDesChoix";
import { ErrorScreen } from "../kit/ErrorScreen";
import { messageDErreur } from "../kit/messageDErreur";
import { ScreenTimeout } from "../kit/ScreenTimeout";
import { classes } from "../kit/classes";
import { VoileEtRetourDuChoix } from "../kit/VoileEtRetourDuChoix";
import { REPLIS_DES_QUESTIONS } from "./textes";

const ECRAN = "question_selection";

const nonBlanc = (texte: unknown): texte is string => typeof texte === "string" && texte.trim() !== "";

interface Tirage {
  questions: string[];
  allow_reroll: boolean;
}

/** A card's question: smaller beyond 120 characters. */
export function classesDeLaQuestionSeule(question: string): string {
  return question.length > 120 ? "text-[1.5rem] md:text-[1.875rem]" : "text-[1.875rem] md:text-[2.25rem]";
}

/** A question of the grid: smaller beyond 80 characters. */
export function classesDUneQuestionDeLaGrille(question: string): string {
  return question.length > 80 ? "text-[1.125rem]" : "text-[1.5rem]";
}

export function EcranDesQuestions() {
  const { bundle, texts, options, timeout, isLoading, error, refetch } = useScreenConfig(ECRAN);
  const replis = REPLIS_DES_QUESTIONS[useLangueDesTextes()];
  const { config } = useRuntimeConfig();
  const { goNext, goBack, goToIdle, canGoBack } = useBoothNavigation();
  const setSelectedQuestion = useSessionStore((etat) => etat.setSelectedQuestion);
  const t = useSystemTexts("boothSystem");
  const [tirage, setTirage] = useState<Tirage | null>(null);
  const [echec, setEchec] = useState<{ erreur: unknown; message: string | null } | null>(null);
  const [tirageEnCours, setTirageEnCours] = useState(false);
  const [occupe, setOccupe] = useState(false);
  const [erreur, setErreur] = useState<ErreurDUnChoix | null>(null);
  const premierTirage = useRef(false);

  const accentColor = bundle.accent_color;
  const textColor = nonBlanc(bundle.text_color) ? bundle.text_color : nonBlanc(config?.global_text_color) ? config.global_text_color : "#FFFFFF";
  const fontFamily = nonBlanc(bundle.font_family) ? bundle.font_family : nonBlanc(config?.global_font_family) ? config.global_font_family : "Inter";

  const tirer = useCallback(async () => {
    setTirageEnCours(true);
    setEchec(null);
    try {
      const reponse = await api.capture.questionBoxDraw();
      const questions = Array.isArray(reponse?.questions) ? reponse.questions.filter(nonBlanc) : [];
      if (questions.length === 0) setEchec({ erreur: null, message: null });
      else setTirage({ questions, allow_reroll: reponse.allow_reroll === true });
    } catch (e) {
      setEchec({ erreur: e, message: e instanceof Error ? e.message : null });
    } finally {
      setTirageEnCours(false);
    }
  }, []);

  useEffect(() => {
    if (premierTirage.current) return;
    premierTirage.current = true;
    void tirer();
  }, [tirer]);

  const repondre = async (question: string) => {
    if (occupe) return;
    setOccupe(true);
    setErreur(null);
    try {
      await api.capture.questionBoxSelect(question);
      setSelectedQuestion(question);
      await goNext();
    } catch (e) {
      console.error("[QuestionSelection] Erreur sélection question:", e);
      setErreur(messageDErreur(e, (cle) => t(cle as never), {}, t("errors.generic")));
      setOccupe(false);
    }
  };

  if (isLoading || tirageEnCours || (!tirage && !echec)) return <LoadingScreen accentColor={accentColor} />;
  if (error)
    return <ErrorScreen error={error} onRetry={() => void refetch()} onGoHome={goToIdle} accentColor={accentColor} textColor={textColor} backgroundColor={bundle.background_color} />;
  if (echec || !tirage)
    return (
      <ErrorScreen
        error={echec?.erreur ?? undefined}
        message={echec ? (echec.message ?? (echec.erreur === null ? replis.aucune_question : replis.tirage_impossible)) : undefined}
        onRetry={() => void tirer()}
        onGoHome={goToIdle}
        accentColor={accentColor}
        textColor={textColor}
        backgroundColor={bundle.background_color}
      />
    );

  const bordure = `2px solid ${avecAlpha(accentColor, 0.25)}`;
  const fond = avecAlpha(accentColor, 0.063);
  const seule = tirage.questions.length === 1 ? tirage.questions[0] : undefined;

  return (
    <div className="relative flex h-full flex-col" style={{ fontFamily: pileDePolices(fontFamily), color: textColor }} data-testid="ecran-des-questions">
      <ChoiceTitleLayout
        titlePosition={options.title_position as string | undefined}
        header={<EnTeteDEcran title={texts.title ?? ""} subtitle={texts.subtitle} fontFamily={fontFamily} textColor={textColor} accentColor={accentColor} />}
        notice={<ErreurDesChoix erreur={erreur} textColor={textColor} />}
        centerReserve="4rem"
      >
        {seule !== undefined ? (
          <div className="flex flex-col items-center gap-6 px-6">
            <div
              data-testid="question-seule"
              className="flex w-full max-w-3xl items-center justify-center text-center"
              style={{ borderRadius: "1.5rem", padding: "3rem 3.5rem", minHeight: 280, border: bordure, background: fond }}
            >
              <p className={classes("line-clamp-6 font-medium break-words", classesDeLaQuestionSeule(seule))}>{seule}</p>
            </div>
            <BoothButton size="lg" accentColor={accentColor} textColor={textColor} disabled={occupe} onClick={() => void repondre(seule)}>
              {nonBlanc(texts.button_answer) ? texts.button_answer : "Répondre"}
            </BoothButton>
            {tirage.allow_reroll ? (
              <BoothButton variant="ghost" accentColor={accentColor} textColor={textColor} disabled={occupe} onClick={() => void tirer()}>
                {nonBlanc(texts.button_change_question) ? texts.button_change_question : replis.button_change_question}
              </BoothButton>
            ) : null}
          </div>
        ) : (
          <div className="flex w-full flex-col items-center gap-6 px-6">
            <div className="grid w-full auto-rows-fr grid-cols-2 gap-6 md:grid-cols-3" style={{ maxWidth: "64rem" }}>
              {tirage.questions.map((question, i) => (
                <button
                  key={`${i}-${question}`}
                  type="button"
                  disabled={occupe}
                  data-testid={`question-${i}`}
                  onClick={() => void repondre(question)}
                  className="animate-scale-in flex items-center justify-center text-center disabled:opacity-50"
                  style={{ minHeight: 200, padding: "2rem 2.5rem", borderRadius: "1rem", border: bordure, background: fond, color: textColor, animationDelay: `${150 + 80 * i}ms` }}
                >
                  <span className={classes("line-clamp-6 break-words", classesDUneQuestionDeLaGrille(question))}>{question}</span>
                </button>
              ))}
            </div>
            {tirage.allow_reroll ? (
              <BoothButton variant="ghost" accentColor={accentColor} textColor={textColor} disabled={occupe} onClick={() => void tirer()}>
                {nonBlanc(texts.button_change_questions) ? texts.button_change_questions : replis.button_change_questions}
              </BoothButton>
            ) : null}
          </div>
        )}
      </ChoiceTitleLayout>
      <VoileEtRetourDuChoix occupe={occupe} canGoBack={canGoBack} onRetour={() => void goBack()} libelleRetour={texts.button_back ?? ""} accentColor={accentColor} textColor={textColor} />
      {occupe ? null : <ScreenTimeout screenId={ECRAN} duration={timeout} onTimeout={goToIdle} accentColor={accentColor} textColor={textColor} />}
    </div>
  );
}
