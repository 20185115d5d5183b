// Ties the engine requests, the cache and the document to the operator language; while the
// booth frame is shown, the document takes the guest's language instead.
import type { QueryClient } from "@tanstack/react-query";
import type { i18n } from "i18next";
import { brancherLaLangueDesRequetes } from "@pelmorane/port-moteur";

/** "fr-CA" → "fr", "en_GB" → "en". */
export function langueDuDocument(langue: string): string {
  return (langue.split(/[-_]/, 1)[0] ?? "").toLowerCase();
}

// The document's language has one owner, this module: the operator's, unless the frame imposes its own.
let langueDeLOperateur = "";
let langueImposee: string | null = null;

function poserLaLangueDuDocument(): void {
  const valeur = langueImposee ?? langueDeLOperateur;
  if (valeur) document.documentElement.lang = langueDuDocument(valeur);
}

/** The frame's guest language while it is shown; null gives the document back to the operator language. */
export function imposerLaLangueDuDocument(langue: string | null): void {
  langueImposee = langue && langue.trim() !== "" ? langue.trim() : null;
  poserLaLangueDuDocument();
}

export function installerLesLiaisonsDeLangue(instance: i18n, clientDeRequetes: QueryClient): void {
  brancherLaLangueDesRequetes({ operateur: () => instance.language });
  let langue = instance.language;
  instance.on("languageChanged", (nouvelle: string) => {
    if (nouvelle === langue) return;
    langue = nouvelle;
    // Every screen reloads its engine texts in the new language.
    void clientDeRequetes.invalidateQueries();
  });
  const suivreLOperateur = (valeur: string) => {
    langueDeLOperateur = valeur;
    poserLaLangueDuDocument();
  };
  suivreLOperateur(instance.language);
  instance.on("languageChanged", suivreLOperateur);
}
