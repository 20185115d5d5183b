// Every text the page writes itself for a guest, by language: the screens' built-in texts, the
// screens' own fallbacks and the guest namespaces of the system texts. The language runs
// compare what a journey shows with these two lists.
import { ScreenId, textesIntegres, type LangueDesTextes } from "../../src/moteur/configuration/ecrans";
import { TEXTES_DU_CADRE } from "../../src/parcours/cadre/textes";
import { REPLIS_DE_LA_CAPTURE } from "../../src/parcours/capture/textes";
import { REPLIS_DE_L_EMAIL } from "../../src/parcours/email/textes";
import { REPLIS_DES_MODES } from "../../src/parcours/mode-selection/textes";
import { REPLIS_DE_L_APERCU } from "../../src/parcours/preview/textes";
import { REPLIS_DE_LA_CONFIRMATION } from "../../src/parcours/print-confirm/textes";
import { REPLIS_DU_TRAITEMENT } from "../../src/parcours/processing/textes";
import { REPLIS_DES_QUESTIONS } from "../../src/parcours/question/textes";
import { REPLIS_DES_RESULTATS } from "../../src/parcours/results/textes";
import { REPLIS_DES_THEMES } from "../../src/parcours/themes/textes";
import { REPLIS_DE_LA_QUESTION_VIDEO } from "../../src/parcours/video-confirm/textes";
import { en } from "../../src/socle/textes/en";
import { fr } from "../../src/socle/textes/fr";

// The namespaces a guest reads; the operator's (start-up, exit lock) follow the operator language.
const ESPACES_DE_L_INVITE = ["boothSystem", "captureScreen", "emailInput"] as const;

function feuilles(valeur: unknown, dans: string[]): string[] {
  if (typeof valeur === "string") dans.push(valeur);
  else if (valeur !== null && typeof valeur === "object") for (const v of Object.values(valeur)) feuilles(v, dans);
  return dans;
}

function textesDe(langue: LangueDesTextes): string[] {
  const tables = { fr, en }[langue];
  const textes: string[] = [];
  for (const ecran of Object.values(ScreenId)) feuilles(textesIntegres(ecran, langue), textes);
  for (const espace of ESPACES_DE_L_INVITE) feuilles(tables[espace], textes);
  for (const replis of [
    TEXTES_DU_CADRE,
    REPLIS_DE_LA_CAPTURE,
    REPLIS_DE_L_EMAIL,
    REPLIS_DES_MODES,
    REPLIS_DE_L_APERCU,
    REPLIS_DES_QUESTIONS,
    REPLIS_DES_THEMES,
    REPLIS_DE_LA_CONFIRMATION,
    REPLIS_DU_TRAITEMENT,
    REPLIS_DES_RESULTATS,
    REPLIS_DE_LA_QUESTION_VIDEO,
  ])
    feuilles(replis[langue], textes);
  return [...new Set(textes)];
}

export const TEXTES_INTEGRES: Readonly<Record<LangueDesTextes, readonly string[]>> = { fr: textesDe("fr"), en: textesDe("en") };
