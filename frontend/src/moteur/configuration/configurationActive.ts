// The runtime configuration as the engine answers it, read defensively: a key that is
// missing or of another type takes the built-in value, so that a broken answer still leaves
// every screen with a title, colours and a time-out. What was set aside is logged once per
// answer, so that an event's faulty setting can be found. Colours and font families are read
// strictly: one that is not plainly a colour or a family name is refused, and told apart.
import { lireUneCouleur, lireUnePolice } from "./couleurs";
import { delaiParDefaut, estUnEcran, textesIntegres, type LangueDesTextes, type TextesDEcran } from "./ecrans";

export interface LangueOfferte {
  code: string;
  name: string;
  native_name: string;
  flag: string;
}

/** A screen record of `config.screens`, with only the keys of the expected types. */
export interface EnregistrementDEcran {
  screen_id: string;
  background_color?: string;
  background_image?: string;
  background_video?: string;
  text_color?: string;
  font_family?: string;
  accent_color?: string;
  logo_url?: string;
  texts?: TextesDEcran;
  assets?: Record<string, string>;
  options?: Record<string, unknown>;
  timeout_seconds?: number;
  timeout_action?: string;
  allow_back?: boolean;
}

/** The event's `config`: every key as the engine gave it, `screens` read apart. */
export type ConfigurationDuParcours = Record<string, unknown>;

export interface Theme {
  id?: unknown;
  name?: unknown;
  description?: unknown;
  [cle: string]: unknown;
}

export interface ConfigurationActive {
  config: ConfigurationDuParcours | null;
  screens: EnregistrementDEcran[];
  themes: Theme[];
  availableLanguages: LangueOfferte[];
  boothMode: string;
  defaultLanguage: string;
}

export const LANGUES_INTEGREES: readonly LangueOfferte[] = [
  { code: "fr", name: "French", native_name: "Français", flag: "🇫🇷" },
  { code: "en", name: "English", native_name: "English", flag: "🇬🇧" },
];
export const MODE_PAR_DEFAUT = "multilingual";
export const LANGUE_PAR_DEFAUT = "fr";

export const APPARENCE_INTEGREE = {
  backgroundColor: "#0F172A",
  textColor: "#FFFFFF",
  fontFamily: "Inter",
  accentColor: "#8b5cf6",
} as const;

export const CONFIGURATION_VIDE: ConfigurationActive = {
  config: null,
  screens: [],
  themes: [],
  availableLanguages: [...LANGUES_INTEGREES],
  boothMode: MODE_PAR_DEFAUT,
  defaultLanguage: LANGUE_PAR_DEFAUT,
};

export function estUnObjet(valeur: unknown): valeur is Record<string, unknown> {
  return typeof valeur === "object" && valeur !== null && !Array.isArray(valeur);
}

/** A text that is not empty, else nothing. */
export function texteNonVide(valeur: unknown): string | undefined {
  return typeof valeur === "string" && valeur !== "" ? valeur : undefined;
}

const TEXTES_DE_L_ECRAN = ["background_image", "background_video", "logo_url", "timeout_action"] as const;

/** A colour or font setting set aside: where it was, and what it held. */
export interface ReglageRefuse {
  champ: string;
  valeur: string;
}

type Lecteur = (valeur: unknown) => string | null;
const couleur: Lecteur = (valeur) => lireUneCouleur(valeur)?.texte ?? null;
const police: Lecteur = lireUnePolice;

const STYLES_DE_L_ECRAN = { background_color: couleur, text_color: couleur, accent_color: couleur, font_family: police } as const;
const STYLES_DES_OPTIONS: Readonly<Record<string, Lecteur>> = { welcome_text_color: couleur, title_color: couleur, title_font: police };
const STYLES_GLOBAUX: Readonly<Record<string, Lecteur>> = {
  global_background_color: couleur,
  global_text_color: couleur,
  global_accent_color: couleur,
  global_font_family: police,
};

/**
 * A colour or font text as the page may use it: the value read, nothing for an empty (or
 * blank) one, and nothing, noted in `refuses`, for one that the reader refuses.
 */
function lireUnStyle(valeur: string, lecteur: Lecteur, champ: string, refuses: ReglageRefuse[]): string | undefined {
  if (valeur.trim() === "") return undefined;
  const lue = lecteur(valeur);
  if (lue !== null) return lue;
  refuses.push({ champ, valeur });
  return undefined;
}

/** The object with its colour and font texts read strictly; the others as they are. */
function sansStylesRefuses(
  objet: Record<string, unknown>,
  lecteurs: Readonly<Record<string, Lecteur>>,
  ou: string,
  refuses: ReglageRefuse[],
): Record<string, unknown> {
  const copie = { ...objet };
  for (const [cle, lecteur] of Object.entries(lecteurs)) {
    const valeur = copie[cle];
    if (typeof valeur !== "string") continue;
    const lue = lireUnStyle(valeur, lecteur, `${ou}.${cle}`, refuses);
    if (lue === undefined) delete copie[cle];
    else copie[cle] = lue;
  }
  return copie;
}

function lireLesTextes(valeur: unknown, ou: string, ecartes: string[]): Record<string, string> | undefined {
  if (valeur === undefined || valeur === null) return undefined;
  if (!estUnObjet(valeur)) {
    ecartes.push(ou);
    return undefined;
  }
  const textes: Record<string, string> = {};
  for (const [cle, texte] of Object.entries(valeur)) {
    if (typeof texte === "string") textes[cle] = texte;
    else if (texte !== null && texte !== undefined) ecartes.push(`${ou}.${cle}`);
  }
  return textes;
}

function lireLEcran(brut: unknown, ou: string, ecartes: string[], refuses: ReglageRefuse[]): EnregistrementDEcran | null {
  if (!estUnObjet(brut) || typeof brut.screen_id !== "string") {
    ecartes.push(ou);
    return null;
  }
  const ecran: EnregistrementDEcran = { screen_id: brut.screen_id };
  for (const cle of TEXTES_DE_L_ECRAN) {
    const valeur = brut[cle];
    if (typeof valeur === "string") ecran[cle] = valeur;
    else if (valeur !== undefined && valeur !== null) ecartes.push(`${ou}.${cle}`);
  }
  for (const [cle, lecteur] of Object.entries(STYLES_DE_L_ECRAN)) {
    const valeur = brut[cle];
    if (typeof valeur === "string") {
      const lue = lireUnStyle(valeur, lecteur, `${ou}.${cle}`, refuses);
      if (lue !== undefined) ecran[cle as keyof typeof STYLES_DE_L_ECRAN] = lue;
    } else if (valeur !== undefined && valeur !== null) {
      ecartes.push(`${ou}.${cle}`);
    }
  }
  const textes = lireLesTextes(brut.texts, `${ou}.texts`, ecartes);
  if (textes) ecran.texts = textes;
  const medias = lireLesTextes(brut.assets, `${ou}.assets`, ecartes);
  if (medias) ecran.assets = medias;
  if (estUnObjet(brut.options)) ecran.options = sansStylesRefuses(brut.options, STYLES_DES_OPTIONS, `${ou}.options`, refuses);
  else if (brut.options !== undefined && brut.options !== null) ecartes.push(`${ou}.options`);
  const delai = brut.timeout_seconds;
  if (typeof delai === "number" && Number.isFinite(delai) && delai >= 0) ecran.timeout_seconds = delai;
  else if (delai !== undefined && delai !== null) ecartes.push(`${ou}.timeout_seconds`);
  if (typeof brut.allow_back === "boolean") ecran.allow_back = brut.allow_back;
  else if (brut.allow_back !== undefined && brut.allow_back !== null) ecartes.push(`${ou}.allow_back`);
  if (!estUnEcran(ecran.screen_id)) ecartes.push(`${ou}.screen_id (${ecran.screen_id})`);
  return ecran;
}

function lireLesLangues(valeur: unknown, ecartes: string[]): LangueOfferte[] {
  if (!Array.isArray(valeur)) {
    if (valeur !== undefined && valeur !== null) ecartes.push("available_languages");
    return [...LANGUES_INTEGREES];
  }
  const langues: LangueOfferte[] = [];
  valeur.forEach((langue: unknown, i) => {
    if (!estUnObjet(langue) || !texteNonVide(langue.code)) {
      ecartes.push(`available_languages[${i}]`);
      return;
    }
    const texte = (v: unknown) => (typeof v === "string" ? v : "");
    langues.push({
      code: langue.code as string,
      name: texte(langue.name),
      native_name: texte(langue.native_name),
      flag: texte(langue.flag),
    });
  });
  return langues;
}

/**
 * The record the screens read, from whatever the engine answered. Returns what was set
 * aside with it, as paths ("config.screens[2].texts"), and apart the colours and fonts
 * refused with their values.
 */
export function lireLaConfigurationActive(reponse: unknown): {
  configuration: ConfigurationActive;
  ecartes: string[];
  refuses: ReglageRefuse[];
} {
  const ecartes: string[] = [];
  const refuses: ReglageRefuse[] = [];
  if (!estUnObjet(reponse)) {
    if (reponse !== null && reponse !== undefined && reponse !== "") ecartes.push("(réponse)");
    return { configuration: { ...CONFIGURATION_VIDE, availableLanguages: [...LANGUES_INTEGREES] }, ecartes, refuses };
  }
  let config: ConfigurationDuParcours | null = null;
  const screens: EnregistrementDEcran[] = [];
  if (estUnObjet(reponse.config)) {
    config = sansStylesRefuses(reponse.config, STYLES_GLOBAUX, "config", refuses);
    if (Array.isArray(config.screens)) {
      config.screens.forEach((brut: unknown, i) => {
        const ecran = lireLEcran(brut, `config.screens[${i}]`, ecartes, refuses);
        if (ecran) screens.push(ecran);
      });
    } else if (config.screens !== undefined && config.screens !== null) {
      ecartes.push("config.screens");
    }
  } else if (reponse.config !== undefined && reponse.config !== null) {
    ecartes.push("config");
  }
  let themes: Theme[] = [];
  if (Array.isArray(reponse.themes)) {
    themes = reponse.themes.filter((theme: unknown, i): theme is Theme => {
      if (estUnObjet(theme)) return true;
      ecartes.push(`themes[${i}]`);
      return false;
    });
  } else if (reponse.themes !== undefined && reponse.themes !== null) {
    ecartes.push("themes");
  }
  const texteOuDefaut = (cle: string, defaut: string) => {
    const valeur = reponse[cle];
    if (typeof valeur === "string") return valeur;
    if (valeur !== undefined && valeur !== null) ecartes.push(cle);
    return defaut;
  };
  return {
    configuration: {
      config,
      screens,
      themes,
      availableLanguages: lireLesLangues(reponse.available_languages, ecartes),
      boothMode: texteOuDefaut("booth_mode", MODE_PAR_DEFAUT),
      defaultLanguage: texteOuDefaut("default_language", LANGUE_PAR_DEFAUT),
    },
    ecartes,
    refuses,
  };
}

/** A screen record resolved against the event's globals and the built-in defaults. */
export interface EcranResolu {
  screen_id: string;
  background_color: string;
  text_color: string;
  font_family: string;
  accent_color: string;
  background_image: string | null;
  background_video: string | null;
  logo_url: string | null;
  texts: TextesDEcran;
  assets: Record<string, string>;
  options: Record<string, unknown>;
  timeout_seconds: number;
  timeout_action: string;
  allow_back: boolean;
}

/** An event-wide value of `config`, only when it is a text that is not empty. */
export function valeurGlobale(config: ConfigurationDuParcours | null, cle: string): string | undefined {
  return texteNonVide(config?.[cle]);
}

export function resoudreLEcran(
  identifiant: string,
  ecran: EnregistrementDEcran | undefined,
  config: ConfigurationDuParcours | null,
  langue: LangueDesTextes = "fr",
): EcranResolu {
  const couleur = (propre: string | undefined, cleGlobale: string, integree: string) =>
    texteNonVide(propre) ?? valeurGlobale(config, cleGlobale) ?? integree;
  return {
    screen_id: identifiant,
    background_color: couleur(ecran?.background_color, "global_background_color", APPARENCE_INTEGREE.backgroundColor),
    text_color: couleur(ecran?.text_color, "global_text_color", APPARENCE_INTEGREE.textColor),
    font_family: couleur(ecran?.font_family, "global_font_family", APPARENCE_INTEGREE.fontFamily),
    accent_color: couleur(ecran?.accent_color, "global_accent_color", APPARENCE_INTEGREE.accentColor),
    background_image: ecran?.background_image ?? null,
    background_video: ecran?.background_video ?? null,
    logo_url: ecran?.logo_url ?? null,
    texts: ecran ? (ecran.texts ?? {}) : textesIntegres(identifiant, langue),
    assets: ecran?.assets ?? {},
    options: ecran?.options ?? {},
    timeout_seconds: ecran?.timeout_seconds ?? delaiParDefaut(identifiant),
    timeout_action: ecran?.timeout_action ?? "idle",
    allow_back: ecran?.allow_back ?? true,
  };
}

/** Built-in base texts, then the screen's built-in ones, then the engine's. */
export function textesDeLEcran(identifiant: string, ecran: EnregistrementDEcran | undefined, langue: LangueDesTextes): TextesDEcran {
  return { ...textesIntegres(identifiant, langue), ...(ecran?.texts ?? {}) };
}

/** The time-out of a screen: 0 while the record loads, else the engine's, else the default. */
export function delaiDeLEcran(identifiant: string, ecran: EnregistrementDEcran | undefined, enChargement: boolean): number {
  if (enChargement) return 0;
  return ecran?.timeout_seconds ?? delaiParDefaut(identifiant);
}
