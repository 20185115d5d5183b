// Typing rules of the keyboard-less fields, kept apart from the widgets so that a paste, a
// key or a cell's input is judged the same way wherever it comes from.

export const LONGUEUR_DU_CODE = 6;

/** The digits of a text, in order, cut to a length (a PIN, a paste into it). */
export function chiffresSeuls(texte: string, longueur: number): string {
  return texte.replace(/[^0-9]/g, "").slice(0, Math.max(0, longueur));
}

/** One character as an event-code cell stores it, or null when the cell refuses it. */
export function caractereDuCode(caractere: string, chiffresSeulement: boolean): string | null {
  if (caractere.length !== 1) return null;
  if (chiffresSeulement) return /^[0-9]$/.test(caractere) ? caractere : null;
  return /^[a-z0-9]$/i.test(caractere) ? caractere.toUpperCase() : null;
}

/**
 * A paste into the event code: white space dropped, upper-cased, then its leading valid
 * characters up to six; the first refused character ends it, so that a pasted sentence does
 * not smuggle stray letters into the code.
 */
export function codeColle(texte: string, chiffresSeulement: boolean): string {
  let code = "";
  for (const caractere of texte.replace(/\s+/g, "").toUpperCase()) {
    const garde = caractereDuCode(caractere, chiffresSeulement);
    if (garde === null || code.length >= LONGUEUR_DU_CODE) break;
    code += garde;
  }
  return code;
}

/** Writes one character at a position of a fixed-length value; positions before it that are empty stay empty. */
export function ecrireALaPosition(valeur: string, position: number, caractere: string, longueur: number): string {
  const cases = Array.from({ length: longueur }, (_, k) => valeur[k] ?? "");
  cases[position] = caractere;
  return cases.join("").slice(0, longueur);
}

/** The last digit typed into a PIN cell (the cell may already hold one), or null. */
export function dernierChiffre(saisi: string): string | null {
  return saisi.replace(/[^0-9]/g, "").at(-1) ?? null;
}

type Touche = { key: string; ctrlKey?: boolean; metaKey?: boolean; altKey?: boolean };

const avecModificateur = (t: Touche) => Boolean(t.ctrlKey || t.metaKey || t.altKey);

/**
 * A keyboard-less field's value after a key: Backspace erases the last character, a
 * one-character key is appended; null for keys with Ctrl, Meta or Alt and for every other key.
 */
export function valeurApresLaTouche(valeur: string, touche: Touche): string | null {
  if (avecModificateur(touche)) return null;
  if (touche.key === "Backspace") return valeur.slice(0, -1);
  if ([...touche.key].length === 1) return valeur + touche.key;
  return null;
}

/** What an editing key does in a cell of a code or PIN: the new value and the cell to move
 * to (either may be absent); null for a key the cell leaves to the browser. */
export function effetDeLaToucheDeCellule(
  touche: string,
  valeur: string,
  k: number,
  longueur: number,
  avecSuppr: boolean,
): { valeur?: string; cellule?: number } | null {
  switch (touche) {
    case "Backspace":
      if ((valeur[k] ?? "") !== "") return { valeur: ecrireALaPosition(valeur, k, "", longueur) };
      return k > 0 ? { valeur: ecrireALaPosition(valeur, k - 1, "", longueur), cellule: k - 1 } : {};
    case "Delete":
      return avecSuppr ? { valeur: ecrireALaPosition(valeur, k, "", longueur) } : null;
    case "ArrowLeft":
      return { cellule: k - 1 };
    case "ArrowRight":
      return { cellule: k + 1 };
    default:
      return null;
  }
}
