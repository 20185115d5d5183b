// The kit's colour and length rules, and the title block and back button as screens compose them.
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import { avecAlpha, melangeDeCouleurs } from "./avecAlpha";
import { BoutonRetour } from "./BoutonRetour";
import { EnTeteDEcran } from "./EnTeteDEcran";
import { longueurALEchelle, longueurMultipliee, reserveDuTitre } from "./mesures";

afterEach(cleanup);

describe("avecAlpha", () => {
  it.each([
    ["#abc", 0.25, "rgba(170, 187, 204, 0.25)"],
    [" #8B5CF6 ", 0.376, "rgba(139, 92, 246, 0.376)"],
    ["red", 0.063, "rgba(255, 0, 0, 0.063)"],
    ["rgb(1, 2, 3)", 0.125, "rgba(1, 2, 3, 0.125)"],
    ["hsl(120, 100%, 25%)", 0.5, "rgba(0, 128, 0, 0.5)"],
    ["#ff000080", 0.5, "rgba(255, 0, 0, 0.251)"],
    ["transparent", 0.5, "rgba(0, 0, 0, 0)"],
    // Never the text itself: what is not a colour gives a transparent one.
    ["red, transparent)}*{visibility:hidden}", 0.25, "rgba(0, 0, 0, 0)"],
    ["#abcd", 0.5, "rgba(0, 0, 0, 0)"],
  ])("%j à %f → %s", (couleur, alpha, attendu) => {
    expect(avecAlpha(couleur, alpha)).toBe(attendu);
  });
});

describe("melangeDeCouleurs", () => {
  it.each([
    // The masks' frame and caption: the text colour mixed into the default dark.
    ["#FFFFFF", 0.45, "#242420", "rgba(135, 135, 132, 1)"],
    ["#ffffff", 0.25, "#242420", "rgba(91, 91, 88, 1)"],
    ["#242420", 0.25, "#242420", "rgba(36, 36, 32, 1)"],
    ["red", 0.5, "blue", "rgba(128, 0, 128, 1)"],
    // Translucent colours weigh by their alpha, as color-mix() does.
    ["rgba(255, 0, 0, 0)", 0.5, "#0000ff", "rgba(0, 0, 255, 0.5)"],
    ["#ff000080", 0.5, "#0000ff", "rgba(85, 0, 170, 0.751)"],
    // What is not a colour takes no part: the other is given whole.
    ["red;}*{", 0.45, "#242420", "rgba(36, 36, 32, 1)"],
    ["var(--x)", 0.45, "nope", "rgba(0, 0, 0, 0)"],
  ])("%j à %f avec %j → %s", (couleur, part, autre, attendu) => {
    expect(melangeDeCouleurs(couleur, part, autre)).toBe(attendu);
  });

  it("se relit comme une couleur, pour avecAlpha", () => {
    expect(avecAlpha(melangeDeCouleurs("#FFFFFF", 0.45, "#242420"), 0.3)).toBe("rgba(135, 135, 132, 0.3)");
  });
});

describe("longueurs", () => {
  it("suivent l'échelle des boutons et la réserve du logo", () => {
    expect(longueurALEchelle("3.75rem")).toBe("calc(var(--echelle-bouton, 1) * 3.75rem)");
    expect(reserveDuTitre(true)).toBe("calc(var(--reserve-du-logo, 7rem) + 5.5rem)");
    expect(reserveDuTitre(false)).toBe("calc(var(--reserve-du-logo, 7rem) + 3.75rem)");
  });

  it.each([
    ["1.05rem", 1.2, "1.26rem"],
    ["1rem", 1 / 3, "0.333rem"],
    ["24px", 1.2, "29px"],
    ["2vh", 1.5, "calc(2vh * 1.5)"],
  ])("%s × %f → %s", (longueur, facteur, attendu) => {
    expect(longueurMultipliee(longueur, facteur)).toBe(attendu);
  });
});

describe("EnTeteDEcran", () => {
  it("sous le logo, le titre lueur d'accent et le sous-titre à demi-opacité ; les classes de l'écran l'emportent", () => {
    render(<EnTeteDEcran title="Bienvenue" subtitle="Touchez" textColor="#ffffff" accentColor="#abc" className="pt-0 pb-6" />);
    const bloc = screen.getByTestId("en-tete-d-ecran");
    expect(bloc.className.split(" ")).toEqual(expect.arrayContaining(["px-8", "text-center", "pb-6"]));
    expect(bloc.className).not.toMatch(/\bpb-4\b/);
    expect(bloc.style.paddingTop).toBe("var(--reserve-du-logo, 7rem)");
    const titre = screen.getByRole("heading", { level: 1 });
    expect(titre.style.textShadow).toBe("0 0 60px rgba(170, 187, 204, 0.25)");
    expect(screen.getByText("Touchez").style.color).toBe("rgba(255, 255, 255, 0.5)");
  });

  it("sans sous-titre ni logo au-dessus", () => {
    render(<EnTeteDEcran title="Merci" sousLeLogo={false} animate={false} />);
    expect(screen.getByTestId("en-tete-d-ecran").style.paddingTop).toBe("");
    expect(screen.getByRole("heading").className).not.toMatch(/animate-fade-in-up/);
    expect(screen.queryByRole("paragraph")).toBeNull();
  });
});

describe("BoutonRetour", () => {
  it("appelle onClick, et rien quand il est désactivé", () => {
    const clic = vi.fn();
    const { rerender } = render(<BoutonRetour onClick={clic} label="Retour" textColor="#ff0000" />);
    const bouton = screen.getByRole("button", { name: "Retour" });
    expect(bouton.style.border).toBe("1px solid rgba(255, 0, 0, 0.35)");
    fireEvent.click(bouton);
    expect(clic).toHaveBeenCalledTimes(1);
    rerender(<BoutonRetour onClick={clic} label="Retour" disabled />);
    fireEvent.click(screen.getByRole("button", { name: "Retour" }));
    expect(clic).toHaveBeenCalledTimes(1);
  });
});
