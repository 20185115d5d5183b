// Keeps the browser's own tools out of the kiosk: no context menu (except on text fields
// that ask for it), no reload, no print dialog, no developer tools.

export const ATTRIBUT_DU_MENU_NATIF = "data-menu-natif";

function menuAutorise(cible: EventTarget | null): boolean {
  if (typeof HTMLInputElement === "undefined" || !(cible instanceof HTMLInputElement)) return false;
  return (
    cible.type === "text" &&
    !cible.readOnly &&
    !cible.disabled &&
    cible.getAttribute(ATTRIBUT_DU_MENU_NATIF) === "autorise"
  );
}

/** Whether a key press belongs to the browser rather than to the kiosk. */
export function toucheBloquee(evenement: Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "shiftKey">): boolean {
  const touche = (evenement.key ?? "").toLowerCase();
  const code = evenement.code ?? "";
  if (touche === "f5" || code === "F5" || touche === "f12" || code === "F12") return true;
  if (!evenement.ctrlKey) return false;
  if (touche === "r" || code === "KeyR" || touche === "p" || code === "KeyP") return true;
  return evenement.shiftKey && (touche === "i" || code === "KeyI");
}

/** Installs both guards in the capture phase; answers what removes them. */
export function durcirLaFenetre(cible: EventTarget = window, avecLesTouches = true): () => void {
  const surMenu = (evenement: Event) => {
    if (!menuAutorise(evenement.target)) evenement.preventDefault();
  };
  const surTouche = (evenement: Event) => {
    if (toucheBloquee(evenement as KeyboardEvent)) evenement.preventDefault();
  };
  cible.addEventListener("contextmenu", surMenu, true);
  if (avecLesTouches) cible.addEventListener("keydown", surTouche, true);
  return () => {
    cible.removeEventListener("contextmenu", surMenu, true);
    if (avecLesTouches) cible.removeEventListener("keydown", surTouche, true);
  };
}
