// The question screen's own texts when the engine gives none, in the guest's language.
export const REPLIS_DES_QUESTIONS = {
  fr: {
    button_change_question: "Changer la question",
    button_change_questions: "Changer les questions",
    aucune_question: "Aucune question disponible",
    tirage_impossible: "Erreur lors du tirage des questions",
  },
  en: {
    button_change_question: "Change the question",
    button_change_questions: "Change the questions",
    aucune_question: "No question available",
    tirage_impossible: "The questions could not be drawn",
  },
} as const;
