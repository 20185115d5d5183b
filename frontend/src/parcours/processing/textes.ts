import type { LangueDesTextes } from "../../moteur/configuration/ecrans";

// The screen's own texts when the engine gives none, in the guest's language. The reason
// of a cancellation goes to the engine, not to the guest: it stays as the engine reads it.
const REPLIS_EN = {
  title: "Creating your masterpiece...",
  subtitle: "The magic is happening",
  step_uploading: "Uploading your photo...",
  step_generating_photo: "AI transformation in progress...",
  step_generating_video: "Creating your video...",
  step_finalizing: "Finalizing...",
  button_cancel: "Cancel",
  cancelling: "Cancelling...",
  error_title: "Oops!",
  error_default: "An error occurred",
  button_retry: "Retry",
  button_continue: "Continue",
  button_home: "Back to home",
  button_continue_with_ai_photo: "Continue with AI photo",
  error_ai_failed_subtitle: "AI transformation failed",
  error_video_failed_subtitle: "Video creation failed. Your AI photo is ready.",
  skip_button: "Skip",
  loading_alt: "Loading",
  cancel_reason: "Cancelled by user",
} as const;

export type CleDuTraitement = keyof typeof REPLIS_EN;

export const REPLIS_DU_TRAITEMENT: Readonly<Record<LangueDesTextes, Record<CleDuTraitement, string>>> = {
  en: REPLIS_EN,
  fr: {
    title: "Création en cours...",
    subtitle: "La magie opère",
    step_uploading: "Envoi de votre photo...",
    step_generating_photo: "Transformation IA en cours...",
    step_generating_video: "Création de votre vidéo...",
    step_finalizing: "Finalisation...",
    button_cancel: "Annuler",
    cancelling: "Annulation...",
    error_title: "Oups !",
    error_default: "Une erreur est survenue",
    button_retry: "Réessayer",
    button_continue: "Continuer",
    button_home: "Retour à l'accueil",
    button_continue_with_ai_photo: "Continuer avec la photo IA",
    error_ai_failed_subtitle: "Échec de la transformation IA",
    error_video_failed_subtitle: "Échec de la création de la vidéo. La photo IA est bien disponible.",
    skip_button: "Passer",
    loading_alt: "Chargement",
    cancel_reason: REPLIS_EN.cancel_reason,
  },
};
