// The guest language the frame shows, and what follows from it: the language of the
// commerce requests and the document's language.
import { langueSysteme } from "../../socle/textes/useSystemTexts";

export interface SourcesDeLaLangue {
  boothMode: string;
  /** `config.language`: the language of the configuration. */
  langueDeLaConfiguration: unknown;
  langueDeLInvite: string;
  langueParDefaut: string;
}

const texte = (valeur: unknown) => (typeof valeur === "string" ? valeur.trim() : "");

/** In a "custom" booth the configuration's language; otherwise the guest's, else the event's default. */
export function langueDuCadre({ boothMode, langueDeLaConfiguration, langueDeLInvite, langueParDefaut }: SourcesDeLaLangue): string {
  const configuration = texte(langueDeLaConfiguration);
  if (boothMode === "custom" && configuration !== "") return configuration;
  return texte(langueDeLInvite) || texte(langueParDefaut);
}

/**
 * The document's language: the one the guest chose, else the frame's. A "custom" booth keeps
 * its configuration's language for the frame and the engine's commerce texts, but a guest who
 * took English reads English, and assistive technology must read it as such.
 */
export function langueDuDocumentDuCadre(sources: SourcesDeLaLangue): string {
  return texte(sources.langueDeLInvite) || langueDuCadre(sources);
}

/** The language the engine writes commerce texts in: French or English, or the custom booth's own. */
export function langueDuCommerce(sources: SourcesDeLaLangue): string {
  const configuration = texte(sources.langueDeLaConfiguration);
  if (sources.boothMode === "custom" && configuration !== "") return configuration;
  return langueSysteme(sources.langueDeLInvite, sources.langueParDefaut);
}
