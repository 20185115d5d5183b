import { afterEach, describe, expect, it } from "vitest";

import { durcirLaFenetre } from "./durcirLaFenetre";

let retirer: () => void = () => {};
afterEach(() => {
  retirer();
  document.body.innerHTML = "";
});

function touche(init: KeyboardEventInit): boolean {
  const evenement = new KeyboardEvent("keydown", { ...init, bubbles: true, cancelable: true });
  document.body.dispatchEvent(evenement);
  return evenement.defaultPrevented;
}

describe("touches bloquées", () => {
  it.each([
    ["F5", { key: "F5", code: "F5" }, true],
    ["Ctrl+F5", { key: "F5", code: "F5", ctrlKey: true }, true],
    ["F12", { key: "F12", code: "F12" }, true],
    ["Maj+F12 par le code seul", { key: "Unidentified", code: "F12", shiftKey: true }, true],
    ["Ctrl+R", { key: "r", code: "KeyR", ctrlKey: true }, true],
    ["Ctrl+Maj+R", { key: "R", code: "KeyR", ctrlKey: true, shiftKey: true }, true],
    ["Ctrl+R sur un clavier AZERTY (code KeyR)", { key: "r", code: "KeyR", ctrlKey: true }, true],
    ["Ctrl+P", { key: "p", code: "KeyP", ctrlKey: true }, true],
    ["Ctrl+Maj+P", { key: "P", code: "KeyP", ctrlKey: true, shiftKey: true }, true],
    ["Ctrl+Maj+I", { key: "I", code: "KeyI", ctrlKey: true, shiftKey: true }, true],
    ["Ctrl+I", { key: "i", code: "KeyI", ctrlKey: true }, false],
    ["Cmd+R (seul Ctrl compte)", { key: "r", code: "KeyR", metaKey: true }, false],
    ["Alt+F4", { key: "F4", code: "F4", altKey: true }, false],
    ["r", { key: "r", code: "KeyR" }, false],
    ["p majuscule", { key: "P", code: "KeyP", shiftKey: true }, false],
    ["Entrée", { key: "Enter", code: "Enter" }, false],
  ])("%s → bloquée : %s", (_nom, init, bloquee) => {
    retirer = durcirLaFenetre(window, true);
    expect(touche(init)).toBe(bloquee);
  });

  it("sans le drapeau des touches, seul le menu est refusé ; le retrait rend tout", () => {
    retirer = durcirLaFenetre(window, false);
    expect(touche({ key: "F5", code: "F5" })).toBe(false);
    retirer();
    retirer = durcirLaFenetre(window, true);
    retirer();
    retirer = () => {};
    expect(touche({ key: "F5", code: "F5" })).toBe(false);
  });
});

describe("menu contextuel", () => {
  function clicDroit(html: string): boolean {
    document.body.innerHTML = html;
    const evenement = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    document.body.firstElementChild!.dispatchEvent(evenement);
    return evenement.defaultPrevented;
  }

  it.each([
    ['<input type="text" data-menu-natif="autorise">', false],
    ['<input data-menu-natif="autorise">', false],
    ['<input type="text" data-menu-natif="autorise" readonly>', true],
    ['<input type="text" data-menu-natif="autorise" disabled>', true],
    ['<input type="password" data-menu-natif="autorise">', true],
    ['<input type="number" data-menu-natif="autorise">', true],
    ['<input type="text">', true],
    ['<input type="text" data-menu-natif="oui">', true],
    ['<textarea data-menu-natif="autorise"></textarea>', true],
    ["<div>texte</div>", true],
  ])("%s → menu refusé : %s", (html, refuse) => {
    retirer = durcirLaFenetre(window, true);
    expect(clicDroit(html)).toBe(refuse);
  });
});
