// The donation offer as the engine describes it, and the amount a guest types on the
// keypad. Amounts are the engine's integer minor units; a typed amount becomes minor units
// by decimal rules on its text, never through floating point ("0,29" is 29).

export interface Montant {
  minor: number;
  full: string;
  short: string;
}

export interface Don {
  lisible: boolean;
  proposable: boolean;
  fait: boolean;
  titre: string | null;
  beneficiaire: string | null;
  devise: string | null;
  raison: string | null;
  suggestions: Montant[] | null;
  minimum: Montant | null;
  maximum: Montant | null;
}

export const DON_ILLISIBLE: Don = {
  lisible: false,
  proposable: false,
  fait: false,
  titre: null,
  beneficiaire: null,
  devise: null,
  raison: "illisible",
  suggestions: null,
  minimum: null,
  maximum: null,
};

function estUnObjet(valeur: unknown): valeur is Record<string, unknown> {
  return typeof valeur === "object" && valeur !== null && !Array.isArray(valeur);
}

function texte(valeur: unknown): string | null {
  if (typeof valeur !== "string") return null;
  const net = valeur.trim();
  return net === "" ? null : net;
}

export function lireUnMontant(valeur: unknown): Montant | null {
  if (!estUnObjet(valeur)) return null;
  const minor = valeur.montant_minor;
  const full = texte(valeur.montant_affiche);
  const short = texte(valeur.montant_affiche_court);
  if (typeof minor !== "number" || !Number.isSafeInteger(minor) || minor < 1 || !full || !short) return null;
  return { minor, full, short };
}

/**
 * The commerce state's `don` (read when `lisible` is true); `commeOption` reads the screen
 * option's record, proposable when its amounts are valid and never made.
 */
export function lireLeDon(valeur: unknown, commeOption = false): Don {
  if (!estUnObjet(valeur) || (!commeOption && valeur.lisible !== true)) return DON_ILLISIBLE;
  const brutes = Array.isArray(valeur.suggestions) ? valeur.suggestions.map(lireUnMontant) : [];
  const suggestions =
    brutes.length === 3 && brutes.every((m): m is Montant => m !== null) ? brutes : null;
  const minimum = lireUnMontant(valeur.minimum);
  const maximum = lireUnMontant(valeur.maximum);
  const montantsValides = suggestions !== null && minimum !== null && maximum !== null;
  return {
    lisible: true,
    proposable: montantsValides && (commeOption || valeur.proposable === true),
    fait: !commeOption && valeur.fait === true,
    titre: texte(valeur.titre),
    beneficiaire: texte(valeur.beneficiaire),
    devise: texte(valeur.devise),
    raison: texte(valeur.raison),
    suggestions,
    minimum,
    maximum,
  };
}

export type BoutonDuDon = "attente" | "faire_un_don" | "aucun";

/** The results screen's donation button; a made donation shows its thanks line instead. */
export function boutonDuDon(don: Don | null): BoutonDuDon {
  if (don === null) return "attente";
  if (don.fait) return "aucun";
  return don.proposable ? "faire_un_don" : "aucun";
}

// --- Typed amount ------------------------------------------------------------------------

/** A key of the amount keypad. */
export type Touche = "0" | "1" | "2" | "3" | "4" | "5" | "6" | "7" | "8" | "9" | "separateur" | "effacer";

const SEPARATEUR = ",";

/** The amount text after a key (the decimal separator is stored as ","). */
export function taper(saisie: string, touche: Touche): string {
  if (touche === "effacer") return saisie.slice(0, -1);
  const position = saisie.indexOf(SEPARATEUR);
  if (touche === "separateur") {
    if (position >= 0) return saisie;
    return saisie === "" ? `0${SEPARATEUR}` : saisie + SEPARATEUR;
  }
  if (position >= 0) return saisie.length - position - 1 < 2 ? saisie + touche : saisie;
  if (saisie === "0") return touche;
  return saisie.length < 4 ? saisie + touche : saisie;
}

function morceaux(saisie: string): { entier: string; decimales: string; separateur: boolean } {
  const position = saisie.indexOf(SEPARATEUR);
  if (position < 0) return { entier: saisie, decimales: "", separateur: false };
  return { entier: saisie.slice(0, position), decimales: saisie.slice(position + 1), separateur: true };
}

/** Minor units of the typed text; none for an empty text. */
export function valeurEnMineures(saisie: string): number | null {
  if (saisie === "" || !/^\d*(,\d{0,2})?$/.test(saisie)) return null;
  const { entier, decimales } = morceaux(saisie);
  return Number.parseInt(entier === "" ? "0" : entier, 10) * 100 + Number.parseInt(decimales.padEnd(2, "0"), 10);
}

export type StatutDuMontant = "vide" | "trop_bas" | "trop_haut" | "ok";

export function statutDuMontant(saisie: string, minimum: Montant | null, maximum: Montant | null): StatutDuMontant {
  const valeur = valeurEnMineures(saisie);
  if (valeur === null || !minimum || !maximum) return "vide";
  if (valeur < minimum.minor) return "trop_bas";
  if (valeur > maximum.minor) return "trop_haut";
  return "ok";
}

/** The decimal separator of a language's number formatting; "," when unknown. */
export function separateurDecimal(langue: string): string {
  try {
    const partie = new Intl.NumberFormat(langue || undefined).formatToParts(1.5).find((p) => p.type === "decimal");
    return partie?.value ?? SEPARATEUR;
  } catch {
    return SEPARATEUR;
  }
}

type Decimal = `${number}`;

function formater(entier: string, decimales: string, devise: string, langue: string): Intl.NumberFormatPart[] {
  const format = new Intl.NumberFormat(langue || undefined, {
    style: "currency",
    currency: devise,
    minimumFractionDigits: decimales.length,
    maximumFractionDigits: decimales.length,
  });
  // A decimal text keeps the exact amount: no binary fraction on the way.
  const decimal = `${entier === "" ? "0" : entier}${decimales ? `.${decimales}` : ""}` as Decimal;
  return format.formatToParts(decimal as unknown as number);
}

/**
 * The typed amount as a currency amount of the guest language, with exactly the decimals
 * typed and a trailing separator kept visible; the text and the code when formatting fails.
 */
export function afficherLaSaisie(saisie: string, devise: string | null, langue: string): string {
  const code = devise ?? "EUR";
  const { entier, decimales, separateur } = morceaux(saisie);
  try {
    const parties = formater(entier, decimales, code, langue);
    if (separateur && decimales === "") {
      const dernierEntier = parties.map((p) => p.type).lastIndexOf("integer");
      parties.splice(dernierEntier + 1, 0, { type: "decimal", value: separateurDecimal(langue) });
    }
    return parties.map((p) => p.value).join("");
  } catch {
    return `${saisie} ${code}`;
  }
}

/** Minor units as a full currency amount; the value with two decimals and the code when formatting fails. */
export function afficherDesMineures(minor: number, devise: string | null, langue: string): string {
  const code = devise ?? "EUR";
  const entier = String(Math.trunc(minor / 100));
  const decimales = String(minor % 100).padStart(2, "0");
  try {
    return formater(entier, decimales, code, langue)
      .map((p) => p.value)
      .join("");
  } catch {
    return `${entier}.${decimales} ${code}`;
  }
}
