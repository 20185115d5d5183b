// Ties the engine requests, the cache and the document to the operator language.
import type { QueryClient } from "@tanstack/react-query";
import type { i18n } from "i18next";
import { brancherLaLangueDesRequetes } from "@pelmorane/port-moteur";

/** "fr-CA" → "fr", "en_GB" → "en". */
export function langueDuDocument(langue: string): string {
  return (langue.split(/[-_]/, 1)[0] ?? "").toLowerCase();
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
  const poserLaLangueDuDocument = (valeur: string) => {
    if (valeur) document.documentElement.lang = langueDuDocument(valeur);
  };
  poserLaLangueDuDocument(instance.language);
  instance.on("languageChanged", poserLaLangueDuDocument);
}
