// The e-mail screen's decisions, apart from its drawing: its options, which addresses
// count, the consent condition, what the engine's send answer means, what the time-out
// does, and which video choice travels with the request.
import type { VideoEnLigne } from "../../moteur/sessionStore";

export type ModeHorsLigne = "queue_auto" | "queue_manual" | "disabled" | "autre";
export type VideoEnLigneDeLEcran = "online_at_email" | "online_after_photo" | null;

export interface CasePersonnalisee {
  id: string;
  label: string;
  required: boolean;
  checked_by_default: boolean;
}

export interface OptionsDeLEmail {
  clavierEnHaut: boolean;
  disposition: "azerty" | "qwerty" | "qwertz";
  nombreDeChamps: number;
  domaines: string[];
  videoEnLigne: VideoEnLigneDeLEcran;
  preRemplirDuQuestionnaire: boolean;
  modeHorsLigne: ModeHorsLigne;
  consentementRequis: boolean;
  caseDeConsentement: boolean;
  qrRgpd: boolean;
  adresseRgpd: string;
  casesPersonnalisees: CasePersonnalisee[];
  texteRgpd: string;
  adresseDeConfidentialite: string;
  modeDuQrRgpd: string;
  imageDuQrRgpd: string;
  rgpdQr: boolean;
  rgpdAdresse: boolean;
  rgpdTexte: boolean;
  dureeDuSucces: number;
}

/** Three common public mail domains, offered when the event names none. */
export const DOMAINES_PAR_DEFAUT = ["@gmail.com", "@hotmail.com", "@yahoo.com"];

function texte(valeur: unknown, defaut: string): string {
  return typeof valeur === "string" ? valeur : defaut;
}
function booleen(valeur: unknown, defaut: boolean): boolean {
  return typeof valeur === "boolean" ? valeur : defaut;
}

export function lireLesOptions(options: Record<string, unknown>): OptionsDeLEmail {
  const nombre = typeof options.email_fields_count === "number" ? Math.trunc(options.email_fields_count) : 1;
  const disposition = options.keyboard_layout;
  const domaines = Array.isArray(options.common_domains)
    ? options.common_domains.filter((d): d is string => typeof d === "string" && d.trim() !== "")
    : DOMAINES_PAR_DEFAUT;
  const mode = options.email_offline_mode ?? "queue_auto";
  const casesActives = options.email_checkboxes_enabled === true && Array.isArray(options.email_checkboxes);
  const cases = casesActives
    ? (options.email_checkboxes as unknown[]).flatMap((c): CasePersonnalisee[] => {
        if (typeof c !== "object" || c === null) return [];
        const o = c as Record<string, unknown>;
        if (typeof o.id !== "string" || o.id === "") return [];
        return [
          {
            id: o.id,
            label: texte(o.label, ""),
            required: o.required === true,
            checked_by_default: o.checked_by_default === true,
          },
        ];
      })
    : [];
  const duree = typeof options.success_duration_seconds === "number" ? options.success_duration_seconds : 3;
  return {
    clavierEnHaut: options.position_clavier_email === "haut",
    disposition: disposition === "qwerty" || disposition === "qwertz" ? disposition : "azerty",
    nombreDeChamps: Number.isFinite(nombre) ? Math.min(3, Math.max(1, nombre)) : 1,
    domaines: booleen(options.show_common_domains, true) ? domaines : [],
    videoEnLigne:
      options.video_en_ligne === "online_at_email" || options.video_en_ligne === "online_after_photo"
        ? options.video_en_ligne
        : null,
    preRemplirDuQuestionnaire: options.prefill_from_survey === true,
    modeHorsLigne: mode === "queue_auto" || mode === "queue_manual" || mode === "disabled" ? mode : "autre",
    consentementRequis: options.require_consent === true,
    caseDeConsentement: options.show_consent_checkbox === true,
    qrRgpd: options.show_gdpr_qr === true,
    adresseRgpd: texte(options.gdpr_url, ""),
    casesPersonnalisees: cases,
    texteRgpd: texte(options.rgpd_email_text, ""),
    adresseDeConfidentialite: texte(options.rgpd_privacy_url, ""),
    modeDuQrRgpd: texte(options.rgpd_qr_mode, "auto"),
    imageDuQrRgpd: texte(options.rgpd_qr_image_path, ""),
    rgpdQr: booleen(options.rgpd_show_qr, true),
    rgpdAdresse: booleen(options.rgpd_show_url, false),
    rgpdTexte: booleen(options.rgpd_show_text, true),
    dureeDuSucces: Number.isFinite(duree) ? Math.max(0, duree) : 3,
  };
}

const FORME_D_ADRESSE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

/** Some text, "@", some text, ".", some text, with no spaces. */
export function adresseValide(adresse: string): boolean {
  return FORME_D_ADRESSE.test(adresse.trim());
}

export type EtatDuChamp = "neutre" | "valide" | "invalide";

export function etatDuChamp(adresse: string): EtatDuChamp {
  if (adresse.trim() === "") return "neutre";
  return adresseValide(adresse) ? "valide" : "invalide";
}

/** A suggested domain replaces everything from "@" on, or is appended. */
export function appliquerUnDomaine(adresse: string, domaine: string): string {
  const arobase = adresse.indexOf("@");
  return (arobase >= 0 ? adresse.slice(0, arobase) : adresse) + domaine;
}

/** Whether the required boxes are ticked. */
export function consentementAcquis(
  options: Pick<OptionsDeLEmail, "casesPersonnalisees" | "consentementRequis">,
  cochees: Readonly<Record<string, boolean>>,
  caseUniqueCochee: boolean,
): boolean {
  if (options.casesPersonnalisees.length > 0)
    return options.casesPersonnalisees.every((c) => !c.required || cochees[c.id] === true);
  return !options.consentementRequis || caseUniqueCochee;
}

export const CLES_D_ERREUR: Readonly<Record<string, string>> = {
  ATTACHMENT_TOO_LARGE: "sendErrors.attachmentTooLarge",
  EMAIL_VALIDATION_ERROR: "sendErrors.invalidEmail",
  SMTP_AUTH_ERROR: "sendErrors.smtp",
  SMTP_TIMEOUT_ERROR: "sendErrors.smtp",
  SMTP_CONNECT_ERROR: "sendErrors.smtp",
  "DELIVERY-NO-ACCOUNT": "sendErrors.noAccount",
};

export const CLE_D_ERREUR_GENERIQUE = "sendErrors.generic";

/** The text key of a send error code. */
export function cleDErreurDEnvoi(code: string | null | undefined): string {
  return (code && CLES_D_ERREUR[code]) || CLE_D_ERREUR_GENERIQUE;
}

export type ResultatDEnvoiLu = { envoye: true; videoEnLigne: boolean } | { envoye: false; code: string | null };

/** A send answer whose `success` is not true, or that sent nothing, is a failure. */
export function lireLeResultatDEnvoi(reponse: unknown): ResultatDEnvoiLu {
  const r = typeof reponse === "object" && reponse !== null ? (reponse as Record<string, unknown>) : {};
  if (r.success === true && r.total_sent !== 0) return { envoye: true, videoEnLigne: r.video_en_ligne === true };
  const resultats = Array.isArray(r.results) ? r.results : [];
  const premier = resultats.find(
    (x): x is { error_code: string } =>
      typeof x === "object" && x !== null && typeof (x as { error_code?: unknown }).error_code === "string",
  );
  return { envoye: false, code: premier?.error_code ?? null };
}

/**
 * What the time-out does: send when an address the guest typed or edited is valid and the
 * consent holds; otherwise back to the results.
 */
export function decisionALEcheance(etat: {
  adresses: readonly string[];
  preRemplieIntacte: boolean;
  consentementAcquis: boolean;
}): "envoyer" | "resultats" {
  if (etat.preRemplieIntacte || !etat.consentementAcquis) return "resultats";
  return etat.adresses.some(adresseValide) ? "envoyer" : "resultats";
}

/**
 * The video choice sent with the e-mail: the guest's answer on this screen, or what the
 * video confirmation stored; none when the event does not offer the video online.
 */
export function videoEnLigneAEnvoyer(
  mode: VideoEnLigneDeLEcran,
  reponse: boolean | null,
  enregistree: VideoEnLigne | null,
): boolean | undefined {
  if (mode === "online_at_email") return reponse ?? (enregistree === "demandee" || enregistree === "envoyee");
  if (mode === "online_after_photo") return enregistree === "demandee" || enregistree === "envoyee";
  return undefined;
}
