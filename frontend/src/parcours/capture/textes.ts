// The capture screen's own button labels when the engine gives none, in the guest's language
// (the other texts come from the capture namespace of the system texts).
export const REPLIS_DE_LA_CAPTURE = {
  fr: { button_done: "J'ai terminé", button_stop: "⏹", button_retry: "↻" },
  en: { button_done: "I'm done", button_stop: "⏹", button_retry: "↻" },
} as const;
