// The page-wide stack of open dialogs: only the topmost one hears the keys, and the page
// behind does not scroll while any is open.

const pile: symbol[] = [];
let debordementGarde = "";

export function entrerDansLaCouche(): symbol {
  const jeton = Symbol("dialog-layer");
  if (pile.length === 0) {
    debordementGarde = document.body.style.overflow;
    document.body.style.overflow = "hidden";
  }
  pile.push(jeton);
  return jeton;
}

/** Takes the dialog out of the stack; answers whether it was the topmost. */
export function sortirDeLaCouche(jeton: symbol): boolean {
  const position = pile.indexOf(jeton);
  if (position < 0) return false;
  const auSommet = position === pile.length - 1;
  pile.splice(position, 1);
  if (pile.length === 0) document.body.style.overflow = debordementGarde;
  return auSommet;
}

export function estAuSommet(jeton: symbol): boolean {
  return pile.length > 0 && pile[pile.length - 1] === jeton;
}

const FOCALISABLES = "button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), a[href]";

/** What Tab cycles over inside a dialog: enabled controls and links, none inside a hidden element. */
export function focalisables(dialogue: HTMLElement): HTMLElement[] {
  return [...dialogue.querySelectorAll<HTMLElement>(FOCALISABLES)].filter((el) => !el.closest("[hidden]"));
}
