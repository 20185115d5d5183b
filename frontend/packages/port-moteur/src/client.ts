// The one HTTP client of the page towards the engine. Every failure leaves it as an
// `ApiError`; the journal hears that the engine answered and gets the failures worth a record.
import axios, { AxiosError, type AxiosInstance, type InternalAxiosRequestConfig } from "axios";

import { BASE_API } from "./origine";
import { ApiError, codeDErreurValide, lireLeCorpsDErreur } from "./erreurs";
import { journaliserUnAppel, noterUneReponseDuMoteur } from "./journal";

export const DELAI_PAR_DEFAUT_MS = 30_000;
export const DELAI_DE_LA_PHOTO_MS = 65_000;
export const DELAI_DE_LA_RECUPERATION_DU_PIN_MS = 60_000;
export const DELAI_DES_PREFERENCES_MS = 10_000;
export const DELAI_DE_L_ETAT_DE_SYNCHRO_MS = 3_000;

const CODES_D_ABANDON = new Set(["ERR_CANCELED", "ECONNABORTED", "ETIMEDOUT"]);
const ADRESSE_ABSOLUE = /^https?:\/\//i;

function adresseDe(config: InternalAxiosRequestConfig | undefined): string {
  const url = config?.url ?? "";
  if (ADRESSE_ABSOLUE.test(url)) return url;
  return (config?.baseURL ?? "") + url;
}

/** Turns whatever the transport rejected with into an `ApiError`, telling the journal on the way. */
export function versApiError(erreur: unknown): ApiError {
  const transport = erreur instanceof AxiosError ? erreur : undefined;
  const reponse = transport?.response;
  const requete: unknown = transport?.request;
  if (reponse) noterUneReponseDuMoteur();
  const status = reponse ? reponse.status : requete ? 0 : 500;
  const abandonDuClient =
    (transport?.code !== undefined && CODES_D_ABANDON.has(transport.code)) || (!reponse && !requete);
  const corps: unknown = reponse?.data;
  const codeValide = codeDErreurValide(corps);
  const messageDuTransport = transport?.message || (erreur instanceof Error ? erreur.message : "") || "";
  if (!abandonDuClient) {
    journaliserUnAppel({
      methode: (transport?.config?.method ?? "get").toLowerCase(),
      adresse: adresseDe(transport?.config),
      statut: status,
      code: codeValide,
      message: messageDuTransport || "Erreur inconnue",
    });
  }
  const lu = lireLeCorpsDErreur(corps);
  return new ApiError({
    status,
    message: lu.error ?? (messageDuTransport || "Erreur inconnue"),
    code: lu.code,
    details: lu.details,
    abandonDuClient,
    codeValide,
  });
}

export interface LangueDesRequetes {
  /** The operator language in force. */
  operateur: () => string | undefined;
}

let sourceDeLangue: LangueDesRequetes | null = null;
let langueDuCommerce: string | null = null;

/** Binds the requests' "Accept-Language" to the operator language (done once at boot). */
export function brancherLaLangueDesRequetes(source: LangueDesRequetes): void {
  sourceDeLangue = source;
}

/** The guest's language for the commerce requests while the booth frame shows it; blank clears it. */
export function definirLaLangueDuCommerce(langue: string | null | undefined): void {
  const propre = typeof langue === "string" ? langue.trim() : "";
  langueDuCommerce = propre === "" ? null : propre;
}

export function langueDeLaRequete(chemin: string | undefined): string | undefined {
  if (langueDuCommerce && /^\/?commerce\//.test(chemin ?? "")) return langueDuCommerce;
  return sourceDeLangue?.operateur();
}

export function creerLeClient(options: { baseURL?: string; timeout?: number } = {}): AxiosInstance {
  const client = axios.create({
    baseURL: options.baseURL ?? BASE_API,
    timeout: options.timeout ?? DELAI_PAR_DEFAUT_MS,
    headers: { "Content-Type": "application/json", Accept: "application/json" },
    responseType: "json",
  });
  client.interceptors.request.use((config) => {
    const langue = langueDeLaRequete(config.url);
    if (langue) config.headers.set("Accept-Language", langue);
    return config;
  });
  client.interceptors.response.use(
    (reponse) => {
      noterUneReponseDuMoteur();
      return reponse;
    },
    (erreur: unknown) => Promise.reject(versApiError(erreur)),
  );
  return client;
}

/** The page's shared engine client. */
export const apiClient = creerLeClient();
