// The engine's side of choosing an event: finding it by its code (here, then in the vendor's
// cloud), whether its code also opens its configuration, the list, and its activation.
import { apiClient, estUneApiError } from "@pelmorane/port-moteur";

import { codeValide, type Evenement } from "./regles";

type Objet = Record<string, unknown>;
const estUnObjet = (v: unknown): v is Objet => typeof v === "object" && v !== null && !Array.isArray(v);

/** The event the pages keep once found: enough to activate it and to name it. */
export type EvenementChoisi = { id: string; name: string; code: string };

export type ResultatDeLaRecherche =
  | { genre: "trouve"; evenement: EvenementChoisi }
  /** A text of the `startup` namespace. */
  | { genre: "erreur"; cle: string }
  /** The engine's own message. */
  | { genre: "message"; message: string };

export type MoteurDuCode = {
  parCode: (code: string) => Promise<unknown>;
  importer: (code: string) => Promise<unknown>;
  activer: (id: string) => Promise<unknown>;
};

export const moteurDuCode: MoteurDuCode = {
  parCode: async (code) => (await apiClient.get<unknown>(`/events/code/${encodeURIComponent(code)}`)).data,
  importer: async (code) => (await apiClient.post<unknown>("/sync/import-by-code", { event_code: code })).data,
  activer: async (id) => (await apiClient.post<unknown>(`/events/${encodeURIComponent(id)}/activate`)).data,
};

const texte = (v: unknown): string => (typeof v === "string" ? v : typeof v === "number" ? String(v) : "");

/** The reply of a search by code, as an event when it is one. */
export function evenementTrouve(reponse: unknown, code: string): EvenementChoisi | null {
  if (!estUnObjet(reponse) || reponse.found === false) return null;
  const evenement = estUnObjet(reponse.event) ? reponse.event : reponse;
  const id = texte(evenement.id);
  if (id === "") return null;
  return { id, name: texte(evenement.name), code: texte(evenement.event_code) || code };
}

/**
 * Looks the code up at the engine, then, when the engine does not know it and the booth is
 * online, in the vendor's cloud through the engine (an imported event is activated on the
 * way). `auNuage` tells the page that the cloud search started.
 */
export async function chercherLEvenement(
  code: string,
  { moteur = moteurDuCode, enLigne, auNuage }: { moteur?: MoteurDuCode; enLigne: boolean; auNuage?: () => void },
): Promise<ResultatDeLaRecherche> {
  if (!codeValide(code)) return { genre: "erreur", cle: "eventCode.errors.invalid" };
  try {
    const trouve = evenementTrouve(await moteur.parCode(code), code);
    if (trouve) return { genre: "trouve", evenement: trouve };
  } catch (erreur) {
    const statut = estUneApiError(erreur) ? erreur.status : undefined;
    const codeDErreur = estUneApiError(erreur) ? erreur.code : undefined;
    const inconnu = statut === 404 || codeDErreur === "EVT-CODE-001";
    if (!inconnu) {
      if (statut === 422 || codeDErreur === "EVT-CODE-002") return { genre: "erreur", cle: "eventCode.errors.invalid" };
      const message = erreur instanceof Error ? erreur.message : "";
      return message ? { genre: "message", message } : { genre: "erreur", cle: "eventCode.errors.notFound" };
    }
  }
  if (!enLigne) return { genre: "erreur", cle: "eventCode.errors.offlineNotFound" };
  auNuage?.();
  try {
    const importe = await moteur.importer(code);
    const lu = estUnObjet(importe) ? importe : {};
    const id = texte(lu.event_id);
    if (id === "") throw new Error("import sans event_id");
    const evenement = { id, name: texte(lu.event_name), code: texte(lu.event_code) || code };
    await moteur.activer(id);
    return { genre: "trouve", evenement };
  } catch (erreur) {
    console.warn("[EventCodePage] Recherche dans le cloud sans résultat:", erreur);
    return { genre: "erreur", cle: "eventCode.errors.notFoundAnywhere" };
  }
}

/** The exit settings' flag, from the start-up settings or the default record (which says yes). */
export function configurerSelonLeDemarrage(sortieDuBooth: unknown): boolean {
  if (sortieDuBooth === undefined || sortieDuBooth === null) return true;
  return estUnObjet(sortieDuBooth) && sortieDuBooth.configurer_apres_le_code === true;
}

/** Whether the event's code also opens its configuration: both the start-up settings and the event must allow it. */
export async function configurerApresLeCode(
  id: string,
  sortieDuBooth: unknown,
  lireLaSortie: (id: string) => Promise<unknown> = async (i) => (await apiClient.get<unknown>(`/events/${encodeURIComponent(i)}/sortie-du-booth`)).data,
): Promise<boolean> {
  if (!configurerSelonLeDemarrage(sortieDuBooth)) return false;
  let valeur: unknown;
  try {
    const reponse = await lireLaSortie(id);
    const effectif = estUnObjet(reponse) && estUnObjet(reponse.effectif) ? reponse.effectif : {};
    const drapeau = estUnObjet(effectif.configurer_apres_le_code) ? effectif.configurer_apres_le_code : {};
    valeur = drapeau.valeur;
  } catch {
    // Unreadable: the start-up settings decide.
  }
  return valeur !== false;
}

/** The engine's events, from whichever shape it answers with. */
export function lireLaListe(reponse: unknown): Evenement[] {
  const liste = Array.isArray(reponse)
    ? reponse
    : estUnObjet(reponse)
      ? Array.isArray(reponse.items)
        ? reponse.items
        : Array.isArray(reponse.events)
          ? reponse.events
          : []
      : [];
  return liste.filter((e): e is Evenement => estUnObjet(e) && (typeof e.id === "string" || typeof e.id === "number")).map((e) => ({ ...e, id: String(e.id) }));
}

export async function lireLesEvenements(): Promise<Evenement[]> {
  return lireLaListe((await apiClient.get<unknown>("/events")).data);
}

/** The engine's active event, or null when it has none or cannot say. */
export async function lireLEvenementActif(): Promise<string | null> {
  try {
    const reponse = (await apiClient.get<unknown>("/runtime/active")).data;
    const config = estUnObjet(reponse) && estUnObjet(reponse.config) ? reponse.config : {};
    const id = texte(config.event_id);
    return id === "" ? null : id;
  } catch {
    return null;
  }
}
