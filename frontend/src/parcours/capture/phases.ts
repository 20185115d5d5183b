// The capture screen's rules that depend on nothing but their inputs: mode families, the
// settings read from the screen's options, the header by phase, the flash colour and the
// recording's time text.

export type Phase = "ready" | "countdown" | "flash" | "capturing" | "review" | "recording" | "error";
export type Revue = "none" | "quick" | "confirm";
export type Famille = "serie" | "boomerang" | "enregistrement" | "photo_ia";

export const FLASH_MS = 200;
export const RETOUR_A_L_ACCUEIL_MS = 7_000;
export const ECHECS_AVANT_L_ACCUEIL = 2;
export const COULEUR_DU_TITRE_D_ERREUR = "#ef4444";
export const ALPHA_DE_LA_PREPARATION = "59";
export const ETATS_QUI_INTERROMPENT: ReadonlySet<string> = new Set(["disconnected", "reconnecting", "no_camera", "error"]);
export const SONDAGE_DE_LA_CAMERA_MS = 3_000;
export const SONDAGES_DE_LA_CAMERA_MAX = 40;

const SERIES = new Set(["gif", "photo_no_ai", "photo_incrustation"]);
const ENREGISTREMENTS = new Set(["video", "video_hd", "question_box"]);

export function familleDuMode(mode: string | null | undefined): Famille {
  if (mode && SERIES.has(mode)) return "serie";
  if (mode === "boomerang") return "boomerang";
  if (mode && ENREGISTREMENTS.has(mode)) return "enregistrement";
  return "photo_ia";
}

/** "video_hd" and the question box film only once the camera was prepared. */
export const demandeUnePreparation = (mode: string | null | undefined) => mode === "video_hd" || mode === "question_box";

export interface ReglagesDeCapture {
  premierDecompte: number;
  decompteSuivant: number;
  revue: Revue;
  revueRapideS: number;
  revueGardeeS: number;
  dureeDEnregistrementS: number;
  facteurDeVitesse: number;
  dureeDuBoomerangMs: number;
  focusA: number;
  flash: boolean;
  boutonStopVideo: boolean;
  progression: "progress_bar" | "text" | "none";
  sauterLApercu: boolean;
}

const objet = (v: unknown): Record<string, unknown> => (typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : {});
const nombre = (v: unknown, defaut: number): number => (typeof v === "number" && Number.isFinite(v) ? v : defaut);
const secondesDeRevue = (v: unknown, defaut: number) => {
  const n = nombre(v, defaut);
  return n >= 1 && n <= 60 ? n : defaut;
};

export function lireLesReglages(
  options: Readonly<Record<string, unknown>>,
  mode: string | null,
  optionsDeLApercu: Readonly<Record<string, unknown>> = {},
): ReglagesDeCapture {
  const parMode = mode ? objet(objet(options.countdowns_by_mode)[mode]) : {};
  const revueLue = mode ? objet(options.photo_review_by_mode)[mode] : undefined;
  const progression = options.recording_progress_style;
  return {
    premierDecompte: nombre(parMode.first, nombre(options.countdown_first_capture, 5)),
    decompteSuivant: nombre(parMode.next, nombre(options.countdown_next_captures, 3)),
    revue: revueLue === "quick" || revueLue === "confirm" ? revueLue : "none",
    revueRapideS: secondesDeRevue(options.photo_review_quick_seconds, 2),
    revueGardeeS: secondesDeRevue(options.photo_review_auto_keep_seconds, 10),
    dureeDEnregistrementS:
      mode === "question_box" ? nombre(options.question_box_capture_duration_s, 60) : nombre(options.video_capture_duration_s, 10),
    facteurDeVitesse: nombre(options.video_speed_factor, 1),
    dureeDuBoomerangMs: nombre(options.boomerang_duration_ms, 2_000),
    focusA: nombre(options.focus_message_at_seconds, 2),
    flash: options.flash_effect_enabled !== false,
    boutonStopVideo: options.video_show_stop_button !== false,
    progression: progression === "text" || progression === "none" ? progression : "progress_bar",
    sauterLApercu: optionsDeLApercu.skip_preview === true,
  };
}

/** Whether this shot is shown for review: "confirm" every one, "quick" all but the series' last. */
export function revueDeLaPrise(revue: Revue, derniere: boolean): boolean {
  return revue === "confirm" || (revue === "quick" && !derniere);
}

export interface EnTete {
  titre: string;
  sousTitre: string;
}

/** The header's title and subtitle by phase (texts are the screen's, already resolved). */
export function enTeteDeLaPhase(
  phase: Phase,
  mode: string | null,
  compte: number,
  focusA: number,
  textes: Readonly<Record<string, string | undefined>>,
): EnTete {
  const t = (cle: string) => textes[cle] ?? "";
  const boite = mode === "question_box";
  // The focus message shows near the end of a countdown: in the title, or under the circle
  // for the HD video and the question box.
  const focus = (phase === "countdown" || phase === "flash") && compte <= focusA;
  const focusAuTitre = focus && mode !== "video_hd" && !boite;
  let titre: string;
  if (boite && (phase === "countdown" || phase === "recording")) titre = "";
  else if (focusAuTitre) titre = t("focus_message");
  else
    titre = {
      ready: t("ready_title"),
      countdown: t("countdown_title"),
      flash: t("countdown_title"),
      capturing: t("capturing_text"),
      review: "",
      recording: t("recording_title"),
      error: t("error_title"),
    }[phase];
  let sousTitre = "";
  if (phase === "ready") sousTitre = t("ready_subtitle");
  else if ((phase === "countdown" || phase === "flash") && !focus) sousTitre = t("countdown_subtitle");
  // A blank line keeps the layout still while filming in HD.
  if (mode === "video_hd") {
    if (titre === "") titre = " ";
    if (sousTitre === "") sousTitre = " ";
  }
  return { titre, sousTitre };
}

/** "42s" under a minute, "1:05" from one minute on. */
export function texteDeDuree(secondes: number): string {
  const s = Math.max(0, Math.floor(secondes));
  if (s < 60) return `${s}s`;
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

function canaux(couleur: string): [number, number, number] | null {
  const c = couleur.trim();
  const hex = /^#([0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i.exec(c)?.[1];
  if (hex) {
    const long = hex.length <= 4 ? [...hex.slice(0, 3)].map((x) => x + x).join("") : hex.slice(0, 6);
    return [0, 2, 4].map((i) => parseInt(long.slice(i, i + 2), 16)) as [number, number, number];
  }
  const rgb = /^rgba?\(\s*(\d+(?:\.\d+)?)\s*,\s*(\d+(?:\.\d+)?)\s*,\s*(\d+(?:\.\d+)?)\s*(?:,\s*[\d.]+%?\s*)?\)$/i.exec(c);
  if (!rgb) return null;
  const valeurs = [rgb[1], rgb[2], rgb[3]].map(Number);
  return valeurs.every((v) => v <= 255) ? (valeurs as [number, number, number]) : null;
}

export function luminanceRelative(couleur: string): number | null {
  const c = canaux(couleur);
  if (!c) return null;
  const [r, g, b] = c.map((v) => {
    const s = v / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  }) as [number, number, number];
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

/** The lighter of the text and background colours when it is light enough, else white. */
export function couleurDuFlash(texte: string, fond: string): string {
  let meilleure: { couleur: string; l: number } | null = null;
  for (const couleur of [texte, fond]) {
    const l = luminanceRelative(couleur);
    if (l !== null && (meilleure === null || l > meilleure.l)) meilleure = { couleur, l };
  }
  return meilleure !== null && meilleure.l >= 0.5 ? meilleure.couleur : "#ffffff";
}
