// How messages, routes and thrown values are written in the journal, so that the same
// fault always gives the same record.

export const LIMITE_DU_MESSAGE = 300;
export const LIMITE_DE_LA_ROUTE = 120;

export function normaliserLeMessage(texte: string): string {
  const propre = texte.replace(/\s+/gu, " ").trim();
  const points = Array.from(propre);
  if (points.length <= LIMITE_DU_MESSAGE) return propre;
  return points.slice(0, LIMITE_DU_MESSAGE - 1).join("") + "…";
}

function estUnIdentifiant(segment: string): boolean {
  if (segment === "" || /^v\d+$/.test(segment)) return false;
  return /\d/.test(segment) || segment.length > 24 || /[^A-Za-z0-9_-]/.test(segment);
}

/** A page path or request address with identifiers replaced by ":id" and no query. */
export function normaliserLaRoute(adresse: string): string {
  let chemin = adresse.split(/[?#]/, 1)[0] ?? "";
  chemin = chemin.replace(/^[a-z][a-z0-9+.-]*:\/\/[^/]*/i, "");
  const segments = chemin.split("/").map((segment) => (estUnIdentifiant(segment) ? ":id" : segment));
  let route = segments.join("/");
  if (!route.startsWith("/")) route = "/" + route;
  return route.slice(0, LIMITE_DE_LA_ROUTE);
}

/** The message of anything that can be thrown or rejected. */
export function messageDe(valeur: unknown): string {
  if (valeur instanceof Error) return valeur.message || valeur.name;
  if (typeof valeur === "string") return valeur;
  if (typeof valeur === "object" && valeur !== null && typeof (valeur as { message?: unknown }).message === "string")
    return (valeur as { message: string }).message;
  return `rejet sans message (${valeur === null ? "null" : typeof valeur})`;
}

/** " [file.js:12]" after a script error, from the last segment of the file address. */
export function suffixeDeFichier(fichier: unknown, ligne: unknown): string {
  if (typeof fichier !== "string" || fichier === "") return "";
  const nom = (fichier.split(/[?#]/, 1)[0] ?? "").split("/").pop() ?? "";
  if (nom === "") return "";
  const numero = typeof ligne === "number" && Number.isFinite(ligne) ? ligne : 0;
  return ` [${nom}:${numero}]`;
}

export function erreurAIgnorer(message: string): boolean {
  return message.startsWith("ResizeObserver loop");
}
