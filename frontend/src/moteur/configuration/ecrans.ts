// The guest screens as the page knows them without the engine: their identifiers, their
// routes under "/booth", the time-out each one gets when the engine gives none, and the texts
// it shows when the engine leaves it out.

export const ScreenId = {
  IDLE: "idle",
  LANGUAGE_SELECTION: "language_selection",
  MODE_SELECTION: "mode_selection",
  MASK_SELECTION: "mask_selection",
  PROMPT_SELECTION: "prompt_selection",
  BACKGROUND_SELECTION: "background_selection",
  QUESTION_SELECTION: "question_selection",
  SURVEY: "survey",
  CAPTURE: "capture",
  EFFECTS: "effects",
  PREVIEW: "preview",
  FORMAT_CHOICE: "format_choice",
  PAYMENT: "payment",
  DONATION: "donation",
  SOUVENIRS: "souvenirs",
  DONATION_THANKS: "donation_thanks",
  PROCESSING: "processing",
  VIDEO_CONFIRMATION: "video_confirmation",
  RESULTS: "results",
  EMAIL_INPUT: "email_input",
  PRINT_CONFIRMATION: "print_confirmation",
  PRINTING: "printing",
  THANK_YOU: "thank_you",
} as const;

export type ScreenId = (typeof ScreenId)[keyof typeof ScreenId];

const IDENTIFIANTS: ReadonlySet<string> = new Set(Object.values(ScreenId));

export function estUnEcran(valeur: unknown): valeur is ScreenId {
  return typeof valeur === "string" && IDENTIFIANTS.has(valeur);
}

/** Seconds before an idle guest is sent home; 0: never. */
export const DELAIS_PAR_DEFAUT: Readonly<Record<ScreenId, number>> = {
  idle: 0,
  language_selection: 30,
  mode_selection: 30,
  mask_selection: 30,
  prompt_selection: 60,
  background_selection: 60,
  question_selection: 60,
  survey: 90,
  capture: 45,
  effects: 30,
  preview: 30,
  format_choice: 30,
  payment: 180,
  donation: 180,
  souvenirs: 120,
  donation_thanks: 0,
  processing: 0,
  video_confirmation: 20,
  results: 120,
  email_input: 60,
  print_confirmation: 30,
  printing: 0,
  thank_you: 5,
};

/** The default time-out of a screen; 0 for an identifier the page does not know. */
export function delaiParDefaut(ecran: string): number {
  return estUnEcran(ecran) ? DELAIS_PAR_DEFAUT[ecran] : 0;
}

export type TextesDEcran = Record<string, string>;

/** The languages the page writes its own texts in; any other guest language reads English. */
export type LangueDesTextes = "fr" | "en";

const BASE_FR: Readonly<TextesDEcran> = {
  title: "",
  subtitle: "",
  button_primary: "",
  button_secondary: "",
  button_back: "Retour",
  hint: "",
  error_message: "Une erreur est survenue",
  success_message: "Succès !",
  countdown_text: "",
  progress_text: "",
};

const PROPRES_FR: Readonly<Record<ScreenId, TextesDEcran>> = {
  idle: { title: "Bienvenue", subtitle: "Touchez l'écran pour commencer" },
  language_selection: { title: "Select your language" },
  mode_selection: { title: "Choisissez votre mode", subtitle: "Sélectionnez le type de capture" },
  mask_selection: { title: "Choisissez votre masque photo", subtitle: "Sélectionnez le style de votre photo" },
  prompt_selection: { title: "Choisissez votre style", subtitle: "Sélectionnez le thème qui vous inspire" },
  background_selection: { title: "Choisissez votre fond", subtitle: "Touchez le décor de votre photo" },
  question_selection: { title: "Choisissez votre question", subtitle: "Répondez-y face caméra" },
  survey: {
    title: "Quelques questions",
    subtitle: "",
    next_button: "Suivant",
    skip_button: "Passer",
    back_button: "Précédent",
    required_hint: "Réponse obligatoire",
  },
  capture: { title: "Prenez la pose !", subtitle: "Regardez l'objectif", button_primary: "Capturer" },
  effects: { title: "Choisissez votre effet", subtitle: "Touchez une vignette", preparing_effects: "Préparation des effets…" },
  preview: {
    title: "Votre photo",
    subtitle: "Êtes-vous satisfait ?",
    button_primary: "Continuer",
    button_secondary: "Reprendre",
  },
  format_choice: { title: "Choisissez votre format", subtitle: "Photo, vidéo ou les deux ?" },
  payment: {
    title: "Paiement",
    subtitle: "Réglez votre session pour continuer",
    total_label: "Total",
    includes_label: "Compris",
    price_free: "Gratuit",
    price_unavailable: "Indisponible",
    button_validate_and_pay: "Valider et payer",
    method_qr: "Payer avec mon téléphone",
    method_card: "Payer par carte",
    scan_qr: "Scannez le QR code avec votre téléphone",
    card_instruction: "Présentez votre carte sur le lecteur",
    waiting: "Paiement en cours…",
    checking: "Vérification du paiement…",
    success: "Paiement accepté",
    refused: "Paiement refusé",
    expired: "Délai dépassé",
    cancelled: "Paiement annulé",
    unavailable: "Paiement indisponible pour le moment",
    button_retry: "Réessayer",
    button_cancel: "Annuler",
    button_back: "Retour",
    card_reader_unavailable: "Lecteur indisponible",
    card_authorizing: "Autorisation en cours…",
    card_authorizing_hint: "Suivez les instructions du lecteur",
    card_not_charged: "Aucun montant n'a été débité",
    card_reader_stopped: "Le lecteur s'est interrompu",
    card_cancelled_on_reader: "Paiement annulé sur le lecteur",
    card_reader_not_responding: "Le lecteur ne répond plus",
    card_reader_unavailable_now: "Le lecteur est indisponible",
    button_retry_card: "Réessayer par carte",
    home_unavailable_title: "Paiement momentanément indisponible",
    home_unavailable_subtitle: "Revenez dans quelques instants",
  },
  donation: {},
  souvenirs: {},
  donation_thanks: {},
  processing: {
    title: "Création en cours...",
    subtitle: "La magie opère",
    progress_text: "Veuillez patienter",
    button_continue_with_ai_photo: "Continuer avec la photo IA",
    error_ai_failed_subtitle: "Échec de la transformation IA",
    error_video_failed_subtitle: "Échec de la création de la vidéo. La photo IA est bien disponible.",
  },
  video_confirmation: {
    title: "Souhaitez-vous aussi la vidéo ?",
    subtitle: "Votre photo est prête",
    button_primary: "Oui, générer la vidéo",
    button_secondary: "Non, continuer",
  },
  results: { title: "Votre création", subtitle: "Partagez votre chef-d'œuvre" },
  email_input: {
    title: "Recevez votre création",
    subtitle: "Entrez votre adresse email",
    button_primary: "Envoyer",
    hint: "prenom.nom@exemple.fr",
  },
  print_confirmation: {
    title: "Impression",
    subtitle: "Souhaitez-vous imprimer votre photo ?",
    button_primary: "Imprimer",
    button_secondary: "Non merci",
  },
  printing: { title: "Impression en cours...", subtitle: "Récupérez votre photo", progress_text: "Veuillez patienter" },
  thank_you: { title: "Merci !", subtitle: "À bientôt" },
};

const BASE_EN: Readonly<TextesDEcran> = {
  title: "",
  subtitle: "",
  button_primary: "",
  button_secondary: "",
  button_back: "Back",
  hint: "",
  error_message: "An error occurred",
  success_message: "Success!",
  countdown_text: "",
  progress_text: "",
};

const PROPRES_EN: Readonly<Record<ScreenId, TextesDEcran>> = {
  idle: { title: "Welcome", subtitle: "Touch the screen to start" },
  language_selection: { title: "Select your language" },
  mode_selection: { title: "Choose your mode", subtitle: "Select the type of capture" },
  mask_selection: { title: "Choose your photo mask", subtitle: "Select the style of your photo" },
  prompt_selection: { title: "Choose your style", subtitle: "Select the theme that inspires you" },
  background_selection: { title: "Choose your background", subtitle: "Touch the backdrop of your photo" },
  question_selection: { title: "Choose your question", subtitle: "Answer it on camera" },
  survey: {
    title: "A few questions",
    subtitle: "",
    next_button: "Next",
    skip_button: "Skip",
    back_button: "Previous",
    required_hint: "Answer required",
  },
  capture: { title: "Strike a pose!", subtitle: "Look at the lens", button_primary: "Capture" },
  effects: { title: "Choose your effect", subtitle: "Touch a thumbnail", preparing_effects: "Preparing effects…" },
  preview: {
    title: "Your photo",
    subtitle: "Are you happy with it?",
    button_primary: "Continue",
    button_secondary: "Retake",
  },
  format_choice: { title: "Choose your format", subtitle: "Photo, video or both?" },
  payment: {
    title: "Payment",
    subtitle: "Pay for your session to continue",
    total_label: "Total",
    includes_label: "Includes",
    price_free: "Free",
    price_unavailable: "Unavailable",
    button_validate_and_pay: "Confirm and pay",
    method_qr: "Pay with my phone",
    method_card: "Pay by card",
    scan_qr: "Scan the QR code with your phone",
    card_instruction: "Present your card to the reader",
    waiting: "Payment in progress…",
    checking: "Checking the payment…",
    success: "Payment accepted",
    refused: "Payment refused",
    expired: "Time expired",
    cancelled: "Payment cancelled",
    unavailable: "Payment unavailable for now",
    button_retry: "Try again",
    button_cancel: "Cancel",
    button_back: "Back",
    card_reader_unavailable: "Reader unavailable",
    card_authorizing: "Authorising…",
    card_authorizing_hint: "Follow the reader's instructions",
    card_not_charged: "No amount was charged",
    card_reader_stopped: "The reader stopped",
    card_cancelled_on_reader: "Payment cancelled on the reader",
    card_reader_not_responding: "The reader is not responding",
    card_reader_unavailable_now: "The reader is unavailable",
    button_retry_card: "Try the card again",
    home_unavailable_title: "Payment temporarily unavailable",
    home_unavailable_subtitle: "Come back in a few moments",
  },
  donation: {},
  souvenirs: {},
  donation_thanks: {},
  processing: {
    title: "Creating your masterpiece...",
    subtitle: "The magic is happening",
    progress_text: "Please wait",
    button_continue_with_ai_photo: "Continue with AI photo",
    error_ai_failed_subtitle: "AI transformation failed",
    error_video_failed_subtitle: "Video creation failed. Your AI photo is ready.",
  },
  video_confirmation: {
    title: "Would you like to create an animated video?",
    subtitle: "Your photo is ready!",
    button_primary: "Yes, create video",
    button_secondary: "No, continue",
  },
  results: { title: "Your creation", subtitle: "Share it!" },
  email_input: {
    title: "Get your creation",
    subtitle: "Enter your email address",
    button_primary: "Send",
    hint: "first.last@example.com",
  },
  print_confirmation: {
    title: "Printing",
    subtitle: "Would you like to print your photo?",
    button_primary: "Print",
    button_secondary: "No thanks",
  },
  printing: { title: "Printing...", subtitle: "Collect your photo", progress_text: "Please wait" },
  thank_you: { title: "Thank you!", subtitle: "See you soon" },
};

const TEXTES_INTEGRES: Readonly<Record<LangueDesTextes, { base: TextesDEcran; propres: Record<ScreenId, TextesDEcran> }>> = {
  fr: { base: BASE_FR, propres: PROPRES_FR },
  en: { base: BASE_EN, propres: PROPRES_EN },
};

/** The texts a screen shows when the engine says nothing of it, in this language: the base, then its own. */
export function textesIntegres(ecran: string, langue: LangueDesTextes): TextesDEcran {
  const { base, propres } = TEXTES_INTEGRES[langue];
  return { ...base, ...(estUnEcran(ecran) ? propres[ecran] : {}) };
}

export const RACINE_DU_BOOTH = "/booth";

/** The screens with a route of their own: souvenirs and the donation thanks are drawn by the results screen. */
export type EcranRoute = Exclude<ScreenId, "souvenirs" | "donation_thanks">;

// Route of each screen that has one; "/booth" itself also stands for the idle screen.
const ROUTES: readonly (readonly [string, EcranRoute])[] = [
  ["idle", "idle"],
  ["language", "language_selection"],
  ["mode-selection", "mode_selection"],
  ["mask-selection", "mask_selection"],
  ["themes", "prompt_selection"],
  ["fonds", "background_selection"],
  ["question", "question_selection"],
  ["survey", "survey"],
  ["capture", "capture"],
  ["effects", "effects"],
  ["preview", "preview"],
  ["payment", "payment"],
  ["donation", "donation"],
  ["format", "format_choice"],
  ["processing", "processing"],
  ["video-confirm", "video_confirmation"],
  ["results", "results"],
  ["email", "email_input"],
  ["print-confirm", "print_confirmation"],
  ["printing", "printing"],
  ["thank-you", "thank_you"],
];

/** The route segments under "/booth", in the order of the journey table. */
export const SEGMENTS_DU_BOOTH: readonly (readonly [string, EcranRoute])[] = ROUTES;

const ECRAN_DU_SEGMENT = new Map<string, ScreenId>(ROUTES);
const SEGMENT_DE_L_ECRAN = new Map<string, string>(ROUTES.map(([segment, ecran]) => [ecran, segment]));
// Souvenirs and the donation thanks are drawn by the results screen.
SEGMENT_DE_L_ECRAN.set("souvenirs", "results");
SEGMENT_DE_L_ECRAN.set("donation_thanks", "results");

/** "/booth/themes" for `prompt_selection`; null for an identifier without a route. */
export function routeDeLEcran(ecran: string): string | null {
  const segment = SEGMENT_DE_L_ECRAN.get(ecran);
  return segment === undefined ? null : `${RACINE_DU_BOOTH}/${segment}`;
}

/** The screen of a path; any path outside the table counts as the idle screen. */
export function ecranDeLaRoute(chemin: string): ScreenId {
  const propre = chemin.length > 1 ? chemin.replace(/\/+$/, "") : chemin;
  if (propre === RACINE_DU_BOOTH) return "idle";
  if (!propre.startsWith(`${RACINE_DU_BOOTH}/`)) return "idle";
  return ECRAN_DU_SEGMENT.get(propre.slice(RACINE_DU_BOOTH.length + 1)) ?? "idle";
}

/** The screen named by the last segment of a path ("themes" → `prompt_selection`); unknown ones as they are. */
export function ecranDuSegment(segment: string): string {
  return ECRAN_DU_SEGMENT.get(segment) ?? segment;
}

/** The last segment of a path, for the frame's look. */
export function dernierSegment(chemin: string): string {
  const morceaux = chemin.split("/").filter((m) => m !== "");
  return morceaux[morceaux.length - 1] ?? "";
}
