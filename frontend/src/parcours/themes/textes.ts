// The theme screen's own texts when the engine gives none, in the guest's language.
export const REPLIS_DES_THEMES = {
  fr: { empty_message: "Aucun thème disponible", button_back: "← Retour" },
  en: { empty_message: "No themes available", button_back: "← Back" },
} as const;
