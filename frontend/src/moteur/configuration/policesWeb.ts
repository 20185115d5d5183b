// Fonts an event names that Windows does not have come from the public web-font service, one
// style sheet per family for the page's life. Without internet the link simply fails and the
// text falls back to the page's own typeface.

export const SERVICE_DE_POLICES = "https://fonts.googleapis.com";

export const POLICES_DU_SYSTEME: ReadonlySet<string> = new Set([
  "Arial",
  "Verdana",
  "Tahoma",
  "Georgia",
  "Times New Roman",
  "Trebuchet MS",
  "Segoe UI",
  "Calibri",
  "Cambria",
  "Impact",
  "Comic Sans MS",
]);

const familiesChargees = new Set<string>();

export function adresseDeLaPolice(famille: string): string {
  return `${SERVICE_DE_POLICES}/css2?family=${encodeURIComponent(famille)}:wght@400;500;600;700&display=swap`;
}

/** Id of a screen font's link: spaces, in runs, become one "-". */
export function idDeLaPoliceDEcran(famille: string): string {
  return `google-font-${famille.replace(/ +/g, "-")}`;
}

/** Id of a frame title font's link: each blank becomes "-". */
export function idDeLaPoliceDeTitre(famille: string): string {
  return `google-font-title-${famille.replace(/\s/g, "-")}`;
}

/**
 * Adds the style sheet of a family once; a link already in the document with the same id
 * counts as loaded. Answers whether a link was added.
 */
export function chargerLaPolice(famille: string | null | undefined, id: string, document: Document = globalThis.document): boolean {
  if (!famille || POLICES_DU_SYSTEME.has(famille)) return false;
  const cle = `${id}\u0000${famille}`;
  if (familiesChargees.has(cle)) return false;
  familiesChargees.add(cle);
  if (document.getElementById(id)) return false;
  const lien = document.createElement("link");
  lien.id = id;
  lien.rel = "stylesheet";
  lien.href = adresseDeLaPolice(famille);
  document.head.appendChild(lien);
  return true;
}

/** For tests: forgets which families were loaded. */
export function oublierLesPolicesChargees(): void {
  familiesChargees.clear();
}

/** A font-family value for an event's family, with the page's own typeface behind it. */
export function pileDePolices(famille: string | null | undefined): string | undefined {
  if (!famille) return undefined;
  return `"${famille.replace(/["\\]/g, "")}", "Outfit Variable", Outfit, system-ui, sans-serif`;
}
