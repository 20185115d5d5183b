// Which buttons the results screen shows under the media, and in which state, from the
// screen's options, the session and the event's commerce readings.
import type { CaptureMode, VideoEnLigne } from "../../moteur/sessionStore";

/** The souvenir decision of the commerce reading (souvenir policy only). */
export interface DecisionDeSouvenirs {
  aJour: boolean;
  /** A new reading is on its way after an order: nothing is sold on the old one. */
  relectureEnCours: boolean;
  impression: "attente" | "aucune" | "restants" | "imprimer";
  libelleDImpression: string;
  numerique: "libre" | "achetable" | "ferme";
  prixNumerique: string | null;
}

/** The donation offer's button state (donation mode only). */
export interface EtatDuDon {
  aJour: boolean;
  relectureEnCours: boolean;
  bouton: "aucun" | "attente" | "pret";
  auResultat: boolean;
  libelle: string | null;
}

export interface EntreeDesBoutons {
  options: Readonly<Record<string, unknown>>;
  mode: CaptureMode | null;
  horsLigne: boolean;
  videoEnLigne: VideoEnLigne | null;
  qrPersonnel: string | null;
  qrGalerie: string | null;
  souvenirs: DecisionDeSouvenirs | null;
  don: EtatDuDon | null;
  impressionMasquee: boolean;
  tiragesDeLaSeance: number;
}

export interface BoutonsDesResultats {
  email: boolean;
  qr: boolean;
  achatNumerique: { prix: string | null; desactive: boolean } | null;
  don: { libelle: string | null; desactive: boolean } | null;
  fin: "finir" | "garder_ou_supprimer";
  impression: { libelle: string | null; desactive: boolean } | null;
}

const MODES_QUI_IMPRIMENT: ReadonlySet<string | null> = new Set([null, "photo_ia", "photo_no_ai", "photo_incrustation"]);

function vrai(options: Readonly<Record<string, unknown>>, cle: string, defaut: boolean): boolean {
  const valeur = options[cle];
  return typeof valeur === "boolean" ? valeur : defaut;
}

export function maxCopiesDesResultats(options: Readonly<Record<string, unknown>>): number {
  const valeur = options.max_copies;
  return typeof valeur === "number" && Number.isFinite(valeur) ? valeur : 5;
}

export function modeHorsLigneDeLEmail(valeur: unknown): "queue_auto" | "queue_manual" | "disabled" {
  return valeur === "queue_manual" || valeur === "disabled" ? valeur : "queue_auto";
}

export function boutonsDesResultats(e: EntreeDesBoutons): BoutonsDesResultats {
  const questionBox = e.mode === "question_box";
  const numeriqueLibre = e.souvenirs === null || e.souvenirs.numerique === "libre";
  const email =
    vrai(e.options, "email_enabled", true) &&
    !questionBox &&
    !(e.horsLigne && modeHorsLigneDeLEmail(e.options.email_offline_mode) === "disabled") &&
    e.videoEnLigne !== "envoyee" &&
    numeriqueLibre;
  const qr = !questionBox && (e.qrPersonnel !== null || e.qrGalerie !== null) && numeriqueLibre;

  const achatNumerique =
    e.souvenirs?.numerique === "achetable" ? { prix: e.souvenirs.prixNumerique, desactive: !e.souvenirs.aJour || e.souvenirs.relectureEnCours } : null;
  const don =
    e.don && e.don.bouton !== "aucun" && e.don.auResultat
      ? { libelle: e.don.libelle, desactive: e.don.bouton === "attente" || !e.don.aJour || e.don.relectureEnCours }
      : null;

  const copiesRestantes = Math.max(0, maxCopiesDesResultats(e.options) - e.tiragesDeLaSeance);
  const impressionMontree =
    vrai(e.options, "print_enabled", true) &&
    MODES_QUI_IMPRIMENT.has(e.mode) &&
    !e.impressionMasquee &&
    e.souvenirs?.impression !== "aucune";
  const impression = impressionMontree
    ? {
        libelle: e.souvenirs ? e.souvenirs.libelleDImpression : null,
        desactive: copiesRestantes === 0 || (e.souvenirs !== null && (!e.souvenirs.aJour || e.souvenirs.relectureEnCours || e.souvenirs.impression === "attente")),
      }
    : null;

  return { email, qr, achatNumerique, don, fin: questionBox ? "garder_ou_supprimer" : "finir", impression };
}

/** Six digits read as two groups of three; any other code as it is. */
export function codeDeLaGalerie(code: string): string {
  return /^\d{6}$/.test(code) ? `${code.slice(0, 3)} ${code.slice(3)}` : code;
}

/** The closing countdown's text, or null when it is not shown yet. */
export function avertissementDeFermeture(restant: number, seuil: number, modele: string): string | null {
  if (!(restant > 0) || restant > seuil) return null;
  return modele.replace("{seconds}", String(restant));
}

/** Where a paused video waits: just after the capture starts, else early in the video. */
export function instantDeLImage(debutDeLaCapture: number | undefined, duree: number): number {
  const dureeUtile = Number.isFinite(duree) && duree > 0;
  if (typeof debutDeLaCapture === "number" && Number.isFinite(debutDeLaCapture) && debutDeLaCapture >= 0 && dureeUtile)
    return Math.max(0, Math.min(debutDeLaCapture + 0.1, duree - 0.05));
  return dureeUtile ? Math.min(1, Math.max(0.3, duree * 0.1)) : 0.5;
}
