// How many copies the guest may ask for, and whether printing is possible at all.
import type { LangueDesTextes, TextesDEcran } from "../../moteur/configuration/ecrans";
import { copiesMaximum, quotaEpuise, type CompteurDImpressions } from "../cadre/compteurDImpressions";
import { texteDeLEcran } from "../kit/textesDEcran";
import { REPLIS_DE_LA_CONFIRMATION } from "./textes";

export interface CreditDeSouvenirs {
  aJour: boolean;
  /** Prints left to the souvenirs; null when unknown. */
  restants: number | null;
}

export interface LimitesDeCopies {
  restantesDeLaSeance: number;
  plafond: number;
  impossible: boolean;
}

export function limitesDeCopies(
  maxCopies: number,
  dejaImprimees: number,
  souvenirs: CreditDeSouvenirs | null,
  compteur: CompteurDImpressions | null,
): LimitesDeCopies {
  const restantesDeLaSeance = Math.max(0, maxCopies - dejaImprimees);
  const credit = souvenirs ? (souvenirs.restants ?? 0) : null;
  return {
    restantesDeLaSeance,
    plafond: copiesMaximum(maxCopies, dejaImprimees, credit, compteur),
    impossible: (souvenirs !== null && (!souvenirs.aJour || credit === 0)) || restantesDeLaSeance === 0 || quotaEpuise(compteur),
  };
}

/** The count shown: the default at first, lowered to the cap whenever the cap changes. */
export function copiesDansLePlafond(voulues: number, plafond: number): number {
  return Math.max(1, Math.min(voulues, plafond));
}

/**
 * The screen's texts. The runtime model supplies the title and the buttons under its generic
 * keys (`title`, `button_primary`, `button_secondary`): the screen's own key first, then the
 * model's, then the screen's own fallback in the guest's language.
 */
export function textesDeLaConfirmation(textes: Readonly<TextesDEcran>, langue: LangueDesTextes) {
  const r = REPLIS_DE_LA_CONFIRMATION[langue];
  return {
    titre: texteDeLEcran(textes, ["popup_title", "title"], r.titre),
    sousTitre: texteDeLEcran(textes, "subtitle", ""),
    copies: texteDeLEcran(textes, "copies_label", "{count}"),
    imprimer: texteDeLEcran(textes, ["button_print", "button_primary"], r.imprimer),
    annuler: texteDeLEcran(textes, ["button_cancel", "button_secondary"], r.annuler),
  };
}

