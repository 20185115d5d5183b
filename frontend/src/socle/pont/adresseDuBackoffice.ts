// Where the back-office window opens: the server's address, the page, and the query that
// tells the back-office who opened it and for which launch of the kiosk page.

export type AccesAuBackoffice = "admin" | "client";

const LONGUEUR_MAX_D_UNE_PAGE = 2_000;

/**
 * Whether a page path that the back-office sent back may be reopened: one of its own pages,
 * never an address of another host ("//host"), nor a path that a browser would read
 * differently ("\\", control characters, "//" before the query).
 */
export function estUnePageDuBackoffice(page: unknown): page is string {
  if (typeof page !== "string" || page.length > LONGUEUR_MAX_D_UNE_PAGE) return false;
  if (!page.startsWith("/backoffice/") || page.startsWith("//") || page.includes("\\")) return false;
  for (let i = 0; i < page.length; i += 1) {
    const code = page.charCodeAt(i);
    if (code < 32 || code === 127) return false;
  }
  const fin = page.search(/[?#]/);
  const chemin = fin === -1 ? page : page.slice(0, fin);
  return !chemin.includes("//");
}

/** The default page of each access. */
export function pageParDefaut(acces: AccesAuBackoffice): string {
  return acces === "client" ? "/backoffice/event/ui" : "/backoffice/dashboard";
}

/**
 * The window's address: the page keeps its own query and fragment; `eventId` (when given),
 * `access` and `lancement` replace parameters of the same name.
 */
export function adresseDuBackoffice(
  serveur: string,
  page: string,
  valeurs: { eventId?: string | null; acces: AccesAuBackoffice; lancement: string },
): string {
  const diese = page.indexOf("#");
  const fragment = diese === -1 ? "" : page.slice(diese);
  const sansFragment = diese === -1 ? page : page.slice(0, diese);
  const question = sansFragment.indexOf("?");
  const chemin = question === -1 ? sansFragment : sansFragment.slice(0, question);
  const requete = new URLSearchParams(question === -1 ? "" : sansFragment.slice(question + 1));
  if (valeurs.eventId) requete.set("eventId", valeurs.eventId);
  requete.set("access", valeurs.acces);
  requete.set("lancement", valeurs.lancement);
  const texte = requete.toString();
  return serveur + chemin + (texte ? `?${texte}` : "") + fragment;
}

/** The identifier of this load of the kiosk page. */
export function nouveauLancement(
  crypto: { randomUUID?: () => string } | undefined = globalThis.crypto,
  maintenant: () => number = Date.now,
  hasard: () => number = Math.random,
): string {
  if (typeof crypto?.randomUUID === "function") return crypto.randomUUID();
  return `${maintenant().toString(36)}-${hasard().toString(36).slice(2, 12)}`;
}
