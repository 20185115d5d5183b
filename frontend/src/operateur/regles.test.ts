// Typing rules of the keyboard-less fields: what a paste, a cell or a key leaves in the value.
import { describe, expect, it } from "vitest";

import { caractereDuCode, chiffresSeuls, codeColle, dernierChiffre, ecrireALaPosition, valeurApresLaTouche } from "./regles";
import { pourcentage, texteDeLaBarre, varianteDeLaBarre } from "./ProgressBar";

describe("code événement collé", () => {
  it.each([
    ["ab c12 3x", false, "ABC123"],
    ["  abc\t123\n", false, "ABC123"],
    ["a1b2c3d4", false, "A1B2C3"],
    ["ab-c123", false, "AB"],
    ["éab123", false, ""],
    ["12 34 56 78", true, "123456"],
    ["12a456", true, "12"],
    ["", false, ""],
  ])("%j (chiffres seuls : %s) → %j", (texte, chiffresSeulement, attendu) => {
    expect(codeColle(texte, chiffresSeulement)).toBe(attendu);
  });
});

describe("caractère d'une case du code", () => {
  it.each([
    ["a", false, "A"],
    ["Z", false, "Z"],
    ["7", false, "7"],
    ["7", true, "7"],
    ["a", true, null],
    ["é", false, null],
    [" ", false, null],
    ["-", false, null],
    ["ab", false, null],
  ])("%j (chiffres seuls : %s) → %j", (caractere, chiffresSeulement, attendu) => {
    expect(caractereDuCode(caractere, chiffresSeulement)).toBe(attendu);
  });
});

describe("PIN", () => {
  it.each([
    ["12a34", 4, "1234"],
    ["1 2 3 4 5 6", 4, "1234"],
    ["987654", 6, "987654"],
    ["abc", 4, ""],
    ["12", 0, ""],
  ])("collage %j sur %i chiffres → %j", (texte, longueur, attendu) => {
    expect(chiffresSeuls(texte, longueur)).toBe(attendu);
  });

  it("une case garde le dernier chiffre tapé et s'écrit à sa place", () => {
    expect(dernierChiffre("37")).toBe("7");
    expect(dernierChiffre("3x")).toBe("3");
    expect(dernierChiffre("x")).toBeNull();
    expect(ecrireALaPosition("12", 1, "9", 4)).toBe("19");
    expect(ecrireALaPosition("1234", 1, "", 4)).toBe("134");
    expect(ecrireALaPosition("1234", 3, "0", 4)).toBe("1230");
  });
});

describe("champ sans clavier", () => {
  it.each([
    [{ key: "a" }, "aba"],
    [{ key: "@" }, "ab@"],
    [{ key: "Backspace" }, "a"],
    [{ key: "a", ctrlKey: true }, null],
    [{ key: "v", metaKey: true }, null],
    [{ key: "x", altKey: true }, null],
    [{ key: "Enter" }, null],
    [{ key: "ArrowLeft" }, null],
  ])("%j sur « ab » → %j", (touche, attendu) => {
    expect(valeurApresLaTouche("ab", touche)).toBe(attendu);
  });
});

describe("barre de progression", () => {
  it.each([
    [50, 200, 25],
    [300, 200, 100],
    [5, 0, 0],
    [5, -3, 0],
    [5, Number.NaN, 0],
  ])("%f sur %f → %f %", (valeur, max, attendu) => {
    expect(pourcentage(valeur, max)).toBe(attendu);
  });

  it.each([
    [95, "default", { warning: 70, error: 90 }, "error"],
    [90, "default", { warning: 70, error: 90 }, "error"],
    [70, "default", { warning: 70, error: 90 }, "warning"],
    [69, "default", { warning: 70, error: 90 }, "default"],
    [95, "success", { warning: 70, error: 90 }, "success"],
    [95, "default", undefined, "default"],
  ] as const)("%f %, variante %s, seuils %j → %s", (taux, variante, seuils, attendu) => {
    expect(varianteDeLaBarre(taux, variante, seuils)).toBe(attendu);
  });

  it("texte : libellé, sinon pourcentage arrondi, sinon rapport", () => {
    expect(texteDeLaBarre({ value: 1, max: 3, label: "Téléchargement" })).toBe("Téléchargement");
    expect(texteDeLaBarre({ value: 1, max: 3, textFormat: "percentage" })).toBe("33%");
    expect(texteDeLaBarre({ value: 1, max: 3 })).toBe("1 / 3");
  });
});
