// The guests' e-mail keyboard and domain pills: rows per layout and what a press hands on.
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import { ClavierEmail } from "./ClavierEmail";
import { SuggestionsDeDomaine } from "./SuggestionsDeDomaine";

afterEach(cleanup);

const rangees = () =>
  [...screen.getByTestId("clavier-email").children].map((r) => [...r.querySelectorAll("button")].map((b) => b.textContent).join(" "));

describe("ClavierEmail", () => {
  it.each([
    ["azerty", "a z e r t y u i o p", ". - _ w x c v b n @ ⌫"],
    ["qwerty", "q w e r t y u i o p", ". - _ z x c v b n m @ ⌫"],
    ["qwertz", "q w e r t z u i o p", ". - _ y x c v b n m @ ⌫"],
  ] as const)("%s", (layout, deuxieme, derniere) => {
    render(<ClavierEmail layout={layout} accentColor="#ff0000" textColor="#ffffff" onKeyPress={() => {}} />);
    const r = rangees();
    expect([r[0], r[1], r[3]]).toEqual(["1 2 3 4 5 6 7 8 9 0", deuxieme, derniere]);
  });

  it("une touche donne sa légende ; éteint, rien", () => {
    const appui = vi.fn();
    const { rerender } = render(<ClavierEmail accentColor="#ff0000" textColor="#ffffff" onKeyPress={appui} />);
    fireEvent.click(screen.getByText("@"));
    fireEvent.click(screen.getByText("⌫"));
    rerender(<ClavierEmail accentColor="#ff0000" textColor="#ffffff" onKeyPress={appui} disabled />);
    fireEvent.click(screen.getByText("a"));
    expect(appui.mock.calls).toEqual([["@"], ["⌫"]]);
  });
});

describe("SuggestionsDeDomaine", () => {
  it("une pastille par domaine, rien pour une liste vide", () => {
    const choix = vi.fn();
    const { rerender, container } = render(<SuggestionsDeDomaine domains={["gmail.com", "orange.fr"]} accentColor="#00ff00" onSelect={choix} />);
    fireEvent.click(screen.getByText("orange.fr"));
    expect(choix).toHaveBeenCalledWith("orange.fr");
    rerender(<SuggestionsDeDomaine domains={[]} accentColor="#00ff00" onSelect={choix} />);
    expect(container.innerHTML).toBe("");
  });
});
