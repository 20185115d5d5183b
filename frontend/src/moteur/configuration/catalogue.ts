// French display names of the engine's themes and backgrounds, shipped with the page: the
// engine names its items in English, the guests of a French event read these.
import { estUnObjet } from "./configurationActive";

type Entree = { name: string; description?: string };
type Catalogue = Readonly<Record<string, Readonly<Record<string, Readonly<Record<string, Entree>>>>>>;

const CATALOGUE: Catalogue = {
  fr: {
    themes: {
      theme_020167388280: { name: "Feu et glace" },
    },
    fonds: {
      fond_01a9469f4a3b: { name: "Plage" },
    },
  },
};

export type CategorieDuCatalogue = "themes" | "fonds";

function entree(categorie: CategorieDuCatalogue, element: string, langue: string): Entree | undefined {
  const code = langue.trim().slice(0, 2).toLowerCase();
  return CATALOGUE[code]?.[categorie]?.[element];
}

const nonBlanc = (v: unknown): v is string => typeof v === "string" && v.trim() !== "";

/** The catalogue's name of an item in a language, else the engine's own, else "". */
export function nomDuCatalogue(categorie: CategorieDuCatalogue, element: string, langue: string, nomDuMoteur?: unknown): string {
  const nom = entree(categorie, element, langue)?.name;
  if (nonBlanc(nom)) return nom;
  return typeof nomDuMoteur === "string" ? nomDuMoteur : "";
}

export function descriptionDuCatalogue(
  categorie: CategorieDuCatalogue,
  element: string,
  langue: string,
  descriptionDuMoteur?: unknown,
): string {
  const description = entree(categorie, element, langue)?.description;
  if (nonBlanc(description)) return description;
  return typeof descriptionDuMoteur === "string" ? descriptionDuMoteur : "";
}

/** Whether the catalogue names this item in this language. */
export function nommeParLeCatalogue(categorie: CategorieDuCatalogue, element: string, langue: string): boolean {
  return nonBlanc(entree(categorie, element, langue)?.name);
}

export interface Fond {
  id: string;
  titre: string | Record<string, unknown>;
  vignette_url: string;
}

/** The background screen's `backgrounds`: records with a non-empty text id, the first of each id. */
export function lireLesFonds(option: unknown): Fond[] {
  if (!Array.isArray(option)) return [];
  const vus = new Set<string>();
  const fonds: Fond[] = [];
  for (const brut of option) {
    if (!estUnObjet(brut) || typeof brut.id !== "string" || brut.id === "" || vus.has(brut.id)) continue;
    vus.add(brut.id);
    fonds.push({
      id: brut.id,
      titre: typeof brut.titre === "string" || estUnObjet(brut.titre) ? brut.titre : "",
      vignette_url: typeof brut.vignette_url === "string" ? brut.vignette_url : "",
    });
  }
  return fonds;
}

/** A title in one language: its text, else English, else French, else its first text. */
export function titreLocalise(titre: unknown, langue: string): string {
  if (typeof titre === "string") return titre;
  if (!estUnObjet(titre)) return "";
  for (const code of [langue, "en", "fr"]) {
    const texte = titre[code];
    if (nonBlanc(texte)) return texte;
  }
  return Object.values(titre).find(nonBlanc) ?? "";
}
