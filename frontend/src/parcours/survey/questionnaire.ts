// The organiser's survey as the engine describes it in the screen's options, read
// tolerantly: a question the page cannot ask is dropped rather than shown broken, and a
// survey left without any question is skipped by the screen.
import { estUnObjet } from "../../moteur/configuration/configurationActive";

export type PositionDuQuestionnaire = "before_mode" | "after_capture" | "end_of_session";
export type TypeDeQuestion =
  | "text"
  | "email"
  | "phone"
  | "number"
  | "date"
  | "single_choice"
  | "multiple_choice"
  | "rating";
export type FormatDeDate = "fr" | "us" | "iso";

const TYPES: ReadonlySet<string> = new Set<TypeDeQuestion>([
  "text",
  "email",
  "phone",
  "number",
  "date",
  "single_choice",
  "multiple_choice",
  "rating",
]);

export interface OptionDeChoix {
  id: string;
  label: string;
}

export interface Question {
  id: string;
  type: TypeDeQuestion;
  required: boolean;
  label: string;
  options: OptionDeChoix[];
  scale?: 5 | 10;
  preset?: string;
  date_format?: FormatDeDate;
  max_digits?: number;
  min_value?: string;
  max_value?: string;
}

export interface Questionnaire {
  position: PositionDuQuestionnaire;
  required: boolean;
  layout: "single_page" | "one_per_page";
  questions: Question[];
  /** The e-mail question whose answer becomes the session's e-mail. */
  email_question_id?: string;
}

/** A text, or {fr, en}: English for an English guest, else French, each standing in for the other. */
export function lireLeLibelle(valeur: unknown, langue: string): string {
  if (typeof valeur === "string") return valeur.trim();
  if (!estUnObjet(valeur)) return "";
  const texte = (v: unknown) => (typeof v === "string" ? v.trim() : "");
  const fr = texte(valeur.fr);
  const en = texte(valeur.en);
  const anglais = langue.trim().toLowerCase().split(/[-_]/, 1)[0] === "en";
  return anglais ? en || fr : fr || en;
}

const ENTIER_EN_TEXTE = /^-?\d+$/;

/** An integer bound: a safe integer, or a text of an optional "-" and digits (kept as text). */
function lireUneBorne(valeur: unknown): string | undefined {
  if (typeof valeur === "number" && Number.isSafeInteger(valeur)) return String(valeur);
  if (typeof valeur === "string" && ENTIER_EN_TEXTE.test(valeur)) return valeur;
  return undefined;
}

function texteNonVide(valeur: unknown): valeur is string {
  return typeof valeur === "string" && valeur !== "";
}

function lireLaQuestion(brute: unknown, langue: string): Question | null {
  if (!estUnObjet(brute) || !texteNonVide(brute.id)) return null;
  if (typeof brute.type !== "string" || !TYPES.has(brute.type)) return null;
  const type = brute.type as TypeDeQuestion;
  const question: Question = {
    id: brute.id,
    type,
    required: brute.required === true,
    label: lireLeLibelle(brute.label, langue),
    options: [],
  };
  if (type === "single_choice" || type === "multiple_choice") {
    const vues = new Set<string>();
    for (const option of Array.isArray(brute.options) ? brute.options : []) {
      if (!estUnObjet(option) || !texteNonVide(option.id) || vues.has(option.id)) continue;
      vues.add(option.id);
      question.options.push({ id: option.id, label: lireLeLibelle(option.label, langue) });
    }
    if (question.options.length === 0) return null;
  }
  if (type === "rating") {
    if (brute.scale !== 5 && brute.scale !== 10) return null;
    question.scale = brute.scale;
  }
  if (texteNonVide(brute.preset)) question.preset = brute.preset;
  if (brute.date_format === "fr" || brute.date_format === "us" || brute.date_format === "iso")
    question.date_format = brute.date_format;
  if (typeof brute.max_digits === "number" && Number.isInteger(brute.max_digits)) question.max_digits = brute.max_digits;
  const min = lireUneBorne(brute.min_value);
  if (min !== undefined) question.min_value = min;
  const max = lireUneBorne(brute.max_value);
  if (max !== undefined) question.max_value = max;
  return question;
}

/** The screen option `survey`, whatever its shape; no question at all when it is not an object. */
export function lireLeQuestionnaire(option: unknown, langue: string): Questionnaire {
  const brut = estUnObjet(option) ? option : {};
  const position: PositionDuQuestionnaire =
    brut.position === "after_capture"
      ? "after_capture"
      : brut.position === "end_of_session" || brut.position === "after_photo"
        ? "end_of_session"
        : "before_mode";
  const questions: Question[] = [];
  const ids = new Set<string>();
  for (const entree of Array.isArray(brut.questions) ? brut.questions : []) {
    const question = lireLaQuestion(entree, langue);
    if (!question || ids.has(question.id)) continue;
    ids.add(question.id);
    questions.push(question);
  }
  const emails = questions.filter((q) => q.type === "email");
  const nommee = emails.find((q) => q.id === brut.email_question_id);
  const questionnaire: Questionnaire = {
    position,
    required: brut.required === true,
    layout: brut.layout === "single_page" ? "single_page" : "one_per_page",
    questions,
  };
  const email = nommee ?? emails[0];
  if (email) questionnaire.email_question_id = email.id;
  return questionnaire;
}

/** No question, no page; one page with every question; or one page per question. */
export function pagesDuQuestionnaire(questionnaire: Questionnaire): Question[][] {
  if (questionnaire.questions.length === 0) return [];
  if (questionnaire.layout === "single_page") return [questionnaire.questions];
  return questionnaire.questions.map((q) => [q]);
}

// ---- Answers ----

export type CodeDErreur =
  | "texte_trop_long"
  | "email_invalide"
  | "telephone_invalide"
  | "nombre_invalide"
  | "nombre_hors_bornes"
  | "date_incomplete"
  | "date_inexistante"
  | "choix_inconnu"
  | "note_invalide";

export type ReponseVerifiee =
  | { etat: "vide" }
  | { etat: "valeur"; valeur: string | number | string[] }
  | { etat: "erreur"; code: CodeDErreur };

const VIDE: ReponseVerifiee = { etat: "vide" };
const erreur = (code: CodeDErreur): ReponseVerifiee => ({ etat: "erreur", code });
const valeur = (v: string | number | string[]): ReponseVerifiee => ({ etat: "valeur", valeur: v });

export const LONGUEUR_MAX_DU_TEXTE = 200;
export const LONGUEUR_MAX_DE_L_EMAIL = 254;
export const LONGUEUR_MAX_DU_TELEPHONE = 30;

/** Characters as the guest sees them (an emoji counts once). */
const longueur = (texte: string) => Array.from(texte).length;

export function estVide(reponse: unknown): boolean {
  if (reponse === undefined || reponse === null) return true;
  if (typeof reponse === "string") return reponse.trim() === "";
  if (Array.isArray(reponse)) return reponse.length === 0;
  return false;
}

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
const CARACTERES_DU_TELEPHONE = /^[0-9 +\-.()]*$/;

function verifierLeNombre(question: Question, brute: unknown): ReponseVerifiee {
  let texte: string;
  if (typeof brute === "number" && Number.isSafeInteger(brute)) texte = String(brute);
  else if (typeof brute === "string") texte = brute.trim();
  else return erreur("nombre_invalide");
  if (!ENTIER_EN_TEXTE.test(texte)) return erreur("nombre_invalide");
  const chiffres = texte.replace("-", "").length;
  if (question.max_digits !== undefined && chiffres > question.max_digits) return erreur("nombre_hors_bornes");
  // Bounds may lie beyond the safe integers: compared exactly.
  const nombre = BigInt(texte);
  if (question.min_value !== undefined && nombre < BigInt(question.min_value)) return erreur("nombre_hors_bornes");
  if (question.max_value !== undefined && nombre > BigInt(question.max_value)) return erreur("nombre_hors_bornes");
  const sur = Number(nombre);
  return valeur(Number.isSafeInteger(sur) ? sur : nombre.toString());
}

function joursDuMois(annee: number, mois: number): number {
  return new Date(Date.UTC(annee, mois, 0)).getUTCDate();
}

function verifierLaDate(question: Question, brute: unknown): ReponseVerifiee {
  const chiffres = String(brute).replace(/\D/g, "");
  if (chiffres.length !== 8) return erreur("date_incomplete");
  const format = question.date_format ?? "fr";
  const lire = (debut: number, fin: number) => Number(chiffres.slice(debut, fin));
  const [jour, mois, annee] =
    format === "us" ? [lire(2, 4), lire(0, 2), lire(4, 8)] : format === "iso" ? [lire(6, 8), lire(4, 6), lire(0, 4)] : [lire(0, 2), lire(2, 4), lire(4, 8)];
  if (annee === 0 || mois < 1 || mois > 12 || jour < 1 || jour > joursDuMois(annee, mois)) return erreur("date_inexistante");
  const deux = (n: number) => String(n).padStart(2, "0");
  return valeur(`${String(annee).padStart(4, "0")}-${deux(mois)}-${deux(jour)}`);
}

/** Empty, a value to send, or the code of what is wrong. */
export function verifierLaReponse(question: Question, brute: unknown): ReponseVerifiee {
  if (estVide(brute)) return VIDE;
  switch (question.type) {
    case "text": {
      const texte = String(brute).trim();
      return longueur(texte) > LONGUEUR_MAX_DU_TEXTE ? erreur("texte_trop_long") : valeur(texte);
    }
    case "email": {
      const texte = String(brute).trim();
      return longueur(texte) > LONGUEUR_MAX_DE_L_EMAIL || !EMAIL.test(texte) ? erreur("email_invalide") : valeur(texte);
    }
    case "phone": {
      const texte = String(brute).trim();
      if (!CARACTERES_DU_TELEPHONE.test(texte)) return erreur("telephone_invalide");
      const chiffres = texte.replace(/\D/g, "");
      if (chiffres.length < 6 || chiffres.length > 20) return erreur("telephone_invalide");
      return valeur((texte.startsWith("+") ? "+" : "") + chiffres);
    }
    case "number":
      return verifierLeNombre(question, brute);
    case "date":
      return verifierLaDate(question, brute);
    case "single_choice":
      return typeof brute === "string" && question.options.some((o) => o.id === brute) ? valeur(brute) : erreur("choix_inconnu");
    case "multiple_choice": {
      if (!Array.isArray(brute)) return erreur("choix_inconnu");
      const choisis = new Set(brute);
      if (choisis.size !== brute.length || !brute.every((id) => question.options.some((o) => o.id === id)))
        return erreur("choix_inconnu");
      return valeur(question.options.filter((o) => choisis.has(o.id)).map((o) => o.id));
    }
    case "rating":
      return typeof brute === "number" && Number.isInteger(brute) && brute >= 1 && brute <= (question.scale ?? 5)
        ? valeur(brute)
        : erreur("note_invalide");
  }
}

/** A page can be sent when each answer is empty and optional, or checked without error. */
export function pagePrete(page: readonly Question[], reponses: Readonly<Record<string, unknown>>): boolean {
  return (
    page.length > 0 &&
    page.every((question) => {
      const verifiee = verifierLaReponse(question, reponses[question.id]);
      return verifiee.etat === "valeur" || (verifiee.etat === "vide" && !question.required);
    })
  );
}

/** What the engine receives for a page: each checked value, empty answers as null. */
export function reponsesDeLaPage(
  page: readonly Question[],
  reponses: Readonly<Record<string, unknown>>,
): Record<string, string | number | string[] | null> {
  const envoi: Record<string, string | number | string[] | null> = {};
  for (const question of page) {
    const verifiee = verifierLaReponse(question, reponses[question.id]);
    envoi[question.id] = verifiee.etat === "valeur" ? verifiee.valeur : null;
  }
  return envoi;
}

// ---- Typing ----

/** The limits applied while the guest types, before any check. */
export function limiterLaSaisie(question: Question, texte: string): string {
  switch (question.type) {
    case "text":
      return Array.from(texte).slice(0, LONGUEUR_MAX_DU_TEXTE).join("");
    case "email":
      return Array.from(texte.replace(/\s/g, "")).slice(0, LONGUEUR_MAX_DE_L_EMAIL).join("");
    case "phone":
      return texte.replace(/[^0-9 +\-.()]/g, "").slice(0, LONGUEUR_MAX_DU_TELEPHONE);
    case "number": {
      const signe = texte.trimStart().startsWith("-") ? "-" : "";
      let chiffres = texte.replace(/\D/g, "");
      if (question.max_digits !== undefined) chiffres = chiffres.slice(0, Math.max(0, question.max_digits));
      return signe + chiffres;
    }
    case "date":
      return texte.replace(/\D/g, "").slice(0, 8);
    default:
      return texte;
  }
}

/** The typed digits of a date in the question's format, as far as typed: "3102" → "31/02". */
export function dateAffichee(chiffres: string, format: FormatDeDate = "fr"): string {
  const coupes = format === "iso" ? [4, 6] : [2, 4];
  let affichee = "";
  const separateur = format === "iso" ? "-" : "/";
  for (let i = 0; i < chiffres.length; i++) {
    if (coupes.includes(i)) affichee += separateur;
    affichee += chiffres[i];
  }
  return affichee;
}

/** The i18n key of a format's date pattern ("JJ/MM/AAAA"...). */
export function cleDuFormatDeDate(format: FormatDeDate = "fr"): string {
  return format === "us" ? "survey.formatDateUs" : format === "iso" ? "survey.formatDateIso" : "survey.formatDate";
}

/** "+" changes sign on the number field: adds or removes the leading "-". */
export function changerLeSigne(texte: string): string {
  return texte.startsWith("-") ? texte.slice(1) : "-" + texte;
}

// ---- Keyboards ----

export type DispositionDuTexte = "azerty" | "qwerty" | "qwertz";

export const TOUCHE_EFFACER = "⌫";
export const TOUCHE_MAJUSCULE = "⇧";
export const TOUCHE_ACCENTS = "àé";
export const TOUCHE_ESPACE = "␣";

const LETTRES: Record<DispositionDuTexte, string[][]> = {
  azerty: [[..."azertyuiop"], [..."qsdfghjklm"], [TOUCHE_MAJUSCULE, ..."wxcvbn", TOUCHE_EFFACER]],
  qwerty: [[..."qwertyuiop"], [..."asdfghjkl"], [TOUCHE_MAJUSCULE, ..."zxcvbnm", TOUCHE_EFFACER]],
  qwertz: [[..."qwertzuiop"], [..."asdfghjkl"], [TOUCHE_MAJUSCULE, ..."yxcvbnm", TOUCHE_EFFACER]],
};
const CHIFFRES = [..."1234567890"];
const ACCENTS = ["é", "è", "ê", "ë", "à", "â", "ä", "î", "ï", "ô", "ö", "ù", "û", "ü", "ç", "ÿ", "-", "'"];

/** The text keyboard's rows: digits (or accents), the letters, then the accent key and the space bar. */
export function rangeesDuClavierTexte(disposition: DispositionDuTexte, accents: boolean): string[][] {
  return [accents ? ACCENTS : CHIFFRES, ...LETTRES[disposition], [TOUCHE_ACCENTS, TOUCHE_ESPACE]];
}

/** The survey's keyboard layout option: "qwerty" or "qwertz", else "azerty". */
export function lireLaDisposition(valeur: unknown): DispositionDuTexte {
  return valeur === "qwerty" || valeur === "qwertz" ? valeur : "azerty";
}

export const DOMAINES_COURANTS = ["@gmail.com", "@outlook.com", "@yahoo.com"];

/** The option `common_domains`: texts starting with "@"; the built-in three when none. */
export function lireLesDomaines(valeur: unknown): string[] {
  const domaines = Array.isArray(valeur) ? valeur.filter((d): d is string => typeof d === "string" && d.startsWith("@")) : [];
  return domaines.length > 0 ? domaines : [...DOMAINES_COURANTS];
}

/** A domain suggestion replaces everything from the "@" on. */
export function avecLeDomaine(adresse: string, domaine: string): string {
  const arobase = adresse.indexOf("@");
  return (arobase < 0 ? adresse : adresse.slice(0, arobase)) + domaine;
}
