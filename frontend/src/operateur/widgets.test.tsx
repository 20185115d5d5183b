// The operators' widgets as a page drives them: focus moves of the PIN and the event code,
// the keyboard-less binding, the keypads' physical keys and the stack of dialogs.
import { useState } from "react";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, describe, expect, it, vi } from "vitest";

import { creerLInstance } from "../socle/textes/instance";
import { ClavierDuCode } from "./ClavierDuCode";
import { EventCodeInput, toucheDuCode } from "./EventCodeInput";
import { Modal } from "./Modal";
import { NumericKeypad } from "./NumericKeypad";
import { PinInput } from "./PinInput";
import { saisieMaison } from "./saisieMaison";

afterEach(cleanup);

const coller = (el: Element, texte: string) => fireEvent.paste(el, { clipboardData: { getData: () => texte } });

function Pin({ initial = "", ...reste }: { initial?: string; saisieMaison?: boolean; length?: number }) {
  const [valeur, setValeur] = useState(initial);
  return (
    <>
      <PinInput value={valeur} onChange={setValeur} masked={false} {...reste} />
      <output data-testid="valeur">{valeur}</output>
    </>
  );
}

const cellule = (k: number, n = 4) => screen.getByLabelText(`Chiffre ${k} sur ${n}`);
const valeur = () => screen.getByTestId("valeur").textContent;

describe("PinInput", () => {
  it("un collage de 12a34 donne 1234, le focus sur la quatrième case", () => {
    render(<Pin />);
    coller(cellule(1), "12a34");
    expect(valeur()).toBe("1234");
    expect(document.activeElement).toBe(cellule(4));
  });

  it("un collage court place le focus après le dernier chiffre collé", () => {
    render(<Pin length={6} />);
    coller(cellule(1, 6), "4 2");
    expect(valeur()).toBe("42");
    expect(document.activeElement).toBe(cellule(3, 6));
  });

  it("taper avance d'une case ; Effacer sur la troisième case vide vide la deuxième et y va", () => {
    render(<Pin />);
    fireEvent.change(cellule(1), { target: { value: "5" } });
    expect(document.activeElement).toBe(cellule(2));
    fireEvent.change(cellule(2), { target: { value: "x7" } });
    expect(valeur()).toBe("57");
    expect(document.activeElement).toBe(cellule(3));
    fireEvent.keyDown(cellule(3), { key: "Backspace" });
    expect(valeur()).toBe("5");
    expect(document.activeElement).toBe(cellule(2));
    fireEvent.change(cellule(2), { target: { value: "a" } });
    expect(valeur()).toBe("5");
  });

  it("sans clavier système : lecture seule, mode de saisie none ; le clavier physique tape des chiffres seulement", () => {
    render(<Pin saisieMaison initial="12" />);
    const c = cellule(1);
    expect((c as HTMLInputElement).readOnly).toBe(true);
    expect(c.getAttribute("inputmode")).toBe("none");
    fireEvent.keyDown(c, { key: "3" });
    fireEvent.keyDown(c, { key: "a" });
    fireEvent.keyDown(c, { key: "a", ctrlKey: true });
    expect(valeur()).toBe("123");
    coller(c, " 4567 ");
    expect(valeur()).toBe("1234");
    fireEvent.keyDown(c, { key: "Backspace" });
    expect(valeur()).toBe("123");
  });
});

describe("saisieMaison", () => {
  function Champ({ propre }: { propre?: (e: React.KeyboardEvent<HTMLInputElement>) => void }) {
    const [v, setV] = useState("");
    return (
      <>
        <input aria-label="champ" {...saisieMaison({ valeur: v, changer: setV }, { onKeyDown: propre })} />
        <output data-testid="valeur">{v}</output>
      </>
    );
  }

  it("a ajoute la lettre a, Ctrl+A ne fait rien, un collage vide non plus", () => {
    render(<Champ />);
    const champ = screen.getByLabelText("champ");
    fireEvent.keyDown(champ, { key: "a" });
    fireEvent.keyDown(champ, { key: "a", ctrlKey: true });
    coller(champ, "   ");
    expect(valeur()).toBe("a");
    coller(champ, " b@c ");
    expect(valeur()).toBe("ab@c");
  });

  it("le gestionnaire propre du champ qui empêche l'action l'emporte", () => {
    render(<Champ propre={(e) => e.key === "Enter" || e.key === "x" ? e.preventDefault() : undefined} />);
    const champ = screen.getByLabelText("champ");
    fireEvent.keyDown(champ, { key: "x" });
    fireEvent.keyDown(champ, { key: "y" });
    expect(valeur()).toBe("y");
  });
});

describe("EventCodeInput", () => {
  function Code(props: { digitsOnly?: boolean; enChiffres?: boolean; inputMode?: "none" | "text" }) {
    const [v, setV] = useState("");
    return (
      <I18nextProvider i18n={creerLInstance()}>
        <EventCodeInput value={v} onChange={setV} {...props} />
        <output data-testid="valeur">{v}</output>
      </I18nextProvider>
    );
  }
  const cases = () => screen.getAllByRole("textbox");

  it("a, b, 1, c donne AB1C : lettres et chiffres dans toute case", () => {
    render(<Code />);
    for (const [k, c] of ["a", "b", "1", "c"].entries()) fireEvent.change(cases()[k]!, { target: { value: c } });
    expect(valeur()).toBe("AB1C");
    expect(document.activeElement).toBe(cases()[4]);
  });

  it("un collage de « ab c12 3x » donne ABC123, le focus sur la dernière case", () => {
    render(<Code />);
    coller(cases()[0]!, "ab c12 3x");
    expect(valeur()).toBe("ABC123");
    expect(document.activeElement).toBe(cases()[5]);
    expect(screen.getByText(/Code complet/)).toBeTruthy();
  });

  it("chiffres seuls : une lettre est refusée ; Suppr vide la case courante", () => {
    render(<Code digitsOnly />);
    fireEvent.change(cases()[0]!, { target: { value: "a" } });
    expect(valeur()).toBe("");
    fireEvent.change(cases()[0]!, { target: { value: "4" } });
    fireEvent.keyDown(cases()[0]!, { key: "Delete" });
    expect(valeur()).toBe("");
  });

  it("mode de saisie none : une touche imprimable sans modificateur s'écrit dans la case", () => {
    render(<Code inputMode="none" />);
    const premiere = cases()[0]!;
    expect((premiere as HTMLInputElement).readOnly).toBe(true);
    fireEvent.keyDown(premiere, { key: "q" });
    fireEvent.keyDown(cases()[1]!, { key: "c", ctrlKey: true });
    expect(valeur()).toBe("Q");
  });

  it("le clavier physique sans case : lettres et chiffres en majuscules jusqu'à six, Effacer", () => {
    const changer = vi.fn();
    const touche = (code: string, key: string, ctrlKey = false) => {
      const preventDefault = vi.fn();
      toucheDuCode(code, changer)({ key, ctrlKey, metaKey: false, altKey: false, preventDefault });
      return preventDefault.mock.calls.length;
    };
    expect(touche("AB", "c")).toBe(1);
    expect(touche("ABC123", "4")).toBe(0);
    expect(touche("AB", "Backspace")).toBe(1);
    expect(touche("AB", "c", true)).toBe(0);
    expect(touche("AB", "-")).toBe(0);
    expect(changer.mock.calls).toEqual([["ABC"], ["A"]]);
  });
});

describe("claviers dessinés", () => {
  it("« - » du clavier physique déclenche le signe quand il y en a un, rien sinon ; un champ garde ses touches", () => {
    const onDigit = vi.fn();
    const onBackspace = vi.fn();
    const signe = vi.fn();
    const { rerender } = render(
      <>
        <input aria-label="autre" />
        <NumericKeypad onDigit={onDigit} onBackspace={onBackspace} signe={{ libelle: "Signe", onClick: signe }} />
      </>,
    );
    fireEvent.keyDown(window, { key: "-" });
    fireEvent.keyDown(window, { key: "7" });
    fireEvent.keyDown(window, { key: "Backspace" });
    fireEvent.keyDown(screen.getByLabelText("autre"), { key: "3" });
    expect([signe.mock.calls.length, onDigit.mock.calls, onBackspace.mock.calls.length]).toEqual([1, [["7"]], 1]);

    rerender(<NumericKeypad onDigit={onDigit} onBackspace={onBackspace} />);
    const evenement = new KeyboardEvent("keydown", { key: "-", cancelable: true });
    window.dispatchEvent(evenement);
    expect(signe).toHaveBeenCalledTimes(1);
    expect(evenement.defaultPrevented).toBe(false);

    rerender(<NumericKeypad onDigit={onDigit} onBackspace={onBackspace} disabled />);
    fireEvent.keyDown(window, { key: "1" });
    expect(onDigit).toHaveBeenCalledTimes(1);
  });

  it("le clavier du code : lettres, effacer et chiffres dans l'ordre ; l'espace seulement quand il est demandé", () => {
    const onChar = vi.fn();
    const { rerender } = render(<ClavierDuCode onChar={onChar} onBackspace={() => {}} />);
    const touches = screen.getAllByRole("button").map((b) => b.textContent);
    expect(touches.join("")).toBe("ABCDEFGHIJKLMNOPQRSTUVWXYZ⌫1234567890");
    fireEvent.click(screen.getByText("Q"));
    expect(onChar).toHaveBeenCalledWith("Q");
    rerender(<ClavierDuCode onChar={onChar} onBackspace={() => {}} onEspace={() => {}} />);
    expect(screen.getAllByRole("button").at(-1)?.textContent).toBe("␣");
  });
});

describe("pile des dialogues", () => {
  function DeuxDialogues() {
    const [premier, setPremier] = useState(false);
    const [second, setSecond] = useState(false);
    return (
      <>
        <button type="button" onClick={() => setPremier(true)}>
          ouvrir
        </button>
        <Modal isOpen={premier} onClose={() => setPremier(false)} title="Premier" closeLabel="Fermer le premier">
          <button type="button" onClick={() => setSecond(true)}>
            par-dessus
          </button>
        </Modal>
        <Modal isOpen={second} onClose={() => setSecond(false)} title="Second" closeLabel="Fermer le second" closeOnEscape={true}>
          <input aria-label="dans le second" />
        </Modal>
      </>
    );
  }

  it("Échap ferme seulement le dialogue du dessus ; la page reste figée jusqu'à la fermeture des deux ; le focus revient", () => {
    document.body.style.overflow = "auto";
    render(<DeuxDialogues />);
    const ouvrir = screen.getByText("ouvrir");
    ouvrir.focus();
    fireEvent.click(ouvrir);
    const parDessus = screen.getByText("par-dessus");
    parDessus.focus();
    fireEvent.click(parDessus);
    expect(screen.getAllByRole("dialog").length).toBe(2);
    expect(document.body.style.overflow).toBe("hidden");

    act(() => void fireEvent.keyDown(document, { key: "Escape" }));
    expect(screen.getAllByRole("dialog").map((d) => d.querySelector("h2")?.textContent)).toEqual(["Premier"]);
    expect(document.body.style.overflow).toBe("hidden");
    expect(document.activeElement).toBe(screen.getByText("par-dessus"));

    act(() => void fireEvent.keyDown(document, { key: "Escape" }));
    expect(screen.queryAllByRole("dialog")).toEqual([]);
    expect(document.body.style.overflow).toBe("auto");
    expect(document.activeElement).toBe(ouvrir);
  });

  it("Tab tourne dans le dialogue du dessus et y ramène un focus resté dehors", () => {
    render(
      <>
        <button type="button">dehors</button>
        <Modal isOpen onClose={() => {}} title="Seul" closeLabel="Fermer">
          <button type="button">un</button>
          <div hidden>
            <button type="button">caché</button>
          </div>
          <button type="button" disabled>
            éteint
          </button>
          <input aria-label="deux" />
        </Modal>
      </>,
    );
    const fermer = screen.getByLabelText("Fermer");
    const deux = screen.getByLabelText("deux");
    screen.getByText("dehors").focus();
    fireEvent.keyDown(document, { key: "Tab" });
    expect(document.activeElement).toBe(fermer);
    deux.focus();
    fireEvent.keyDown(document, { key: "Tab" });
    expect(document.activeElement).toBe(fermer);
    fireEvent.keyDown(document, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(deux);
  });

  it("un clic sur le fond ferme quand c'est permis ; Échap ne ferme pas quand c'est refusé", () => {
    const onClose = vi.fn();
    const { rerender } = render(<Modal isOpen onClose={onClose} title="T" closeOnEscape={false} closeOnOverlay={false} />);
    fireEvent.keyDown(document, { key: "Escape" });
    fireEvent.click(document.querySelector(".modal-overlay")!);
    expect(onClose).not.toHaveBeenCalled();
    rerender(<Modal isOpen onClose={onClose} title="T" />);
    fireEvent.click(screen.getByTestId("modal"));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(document.querySelector(".modal-overlay")!);
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
