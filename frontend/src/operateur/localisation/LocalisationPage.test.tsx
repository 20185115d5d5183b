// The localisation question: asked only at an administrator's launch inside the shell while
// the engine has no answer; the answer saved, the position read on "yes" only, and a failed
// save that lets the operator try again or go on.
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { monterLaPage, moteurDEssai, refus, type Routes } from "../essaiDesPages";
import { etapeSuivanteDuDemarrage, localisationTraitee, oublierLEtapeDuDemarrage, poserLaQuestion } from "./etapeDuDemarrage";
import { LocalisationPage, lireLaPreference } from "./LocalisationPage";

beforeEach(() => {
  oublierLEtapeDuDemarrage();
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function monter(routes: Routes, { dansLaCoquille = true, parLAdmin = true } = {}) {
  const moteur = moteurDEssai(routes);
  const lireLaPositionMaintenant = vi.fn(() => Promise.resolve());
  const rendu = monterLaPage(
    <LocalisationPage dansLaCoquille={dansLaCoquille} parLAdmin={parLAdmin} lireLaPositionMaintenant={lireLaPositionMaintenant} />,
    { chemin: "/startup/localisation" },
  );
  return { moteur, lireLaPositionMaintenant, ...rendu };
}

describe("règle de la question", () => {
  it.each<[boolean, boolean, unknown, boolean]>([
    [true, true, null, true],
    [true, true, false, false],
    [true, true, true, false],
    [true, true, undefined, false],
    [false, true, null, false],
    [true, false, null, false],
  ])("coquille %s, admin %s, préférence %j → %s", (coquille, admin, preference, attendu) => {
    expect(poserLaQuestion(coquille, admin, preference)).toBe(attendu);
  });

  it.each<[unknown, unknown]>([
    [{ localisation_de_la_borne: null }, null],
    [{ localisation_de_la_borne: false }, false],
    [{ localisation_de_la_borne: "oui" }, undefined],
    [{}, undefined],
    [[null], undefined],
    ["<html>", undefined],
  ])("préférence lue de %j → %j", (reponse, attendu) => {
    expect(lireLaPreference(reponse)).toBe(attendu);
  });
});

describe("page de localisation", () => {
  it("préférence déjà à non : pas de question, l'accueil ; le lancement suivant saute la page", async () => {
    const { routeur } = monter({ "GET /settings/preferences": { localisation_de_la_borne: false } });
    expect((await screen.findByTestId("ici")).textContent).toBe("/booth/idle");
    expect(routeur.state.historyAction).toBe("REPLACE");
    expect(localisationTraitee()).toBe(true);
    expect(etapeSuivanteDuDemarrage()).toBe("/booth/idle");
  });

  it.each([
    ["lancé par le garde en mode kiosque", { parLAdmin: false }, false],
    ["hors de la coquille", { dansLaCoquille: false }, true],
  ])("%s : jamais de question ni de requête, même préférence nulle", async (_, options, traitee) => {
    const { moteur } = monter({ "GET /settings/preferences": { localisation_de_la_borne: null } }, options);
    expect((await screen.findByTestId("ici")).textContent).toBe("/booth/idle");
    expect(moteur.chemins()).toEqual([]);
    // Only an administrator's launch counts as the step passed.
    expect(localisationTraitee()).toBe(traitee);
  });

  it("préférence illisible (moteur en panne) : la borne démarre sans question", async () => {
    monter({ "GET /settings/preferences": refus(0) });
    expect((await screen.findByTestId("ici")).textContent).toBe("/booth/idle");
  });

  it.each([
    ["Oui", true, 1],
    ["Non", false, 0],
  ])("réponse %s enregistrée (%s) : position lue %i fois, puis l'accueil", async (bouton, valeur, lectures) => {
    const { moteur, lireLaPositionMaintenant, routeur } = monter({
      "GET /settings/preferences": { localisation_de_la_borne: null },
      "PUT /settings/preferences": { ok: true },
    });
    const titre = await screen.findByRole("heading", { name: "Transmettre la ville de cette borne au Cloud ?" });
    expect(document.activeElement).toBe(titre);
    fireEvent.click(screen.getByRole("button", { name: new RegExp(`^${bouton} `) }));
    expect((await screen.findByTestId("ici")).textContent).toBe("/booth/idle");
    expect(routeur.state.historyAction).toBe("PUSH");
    expect(moteur.appels.filter((a) => a.methode === "PUT")).toEqual([
      { methode: "PUT", chemin: "/settings/preferences", corps: { localisation_de_la_borne: valeur } },
    ]);
    expect(lireLaPositionMaintenant).toHaveBeenCalledTimes(lectures);
    expect(localisationTraitee()).toBe(true);
  });

  it("réponse non enregistrée : le texte le dit, un second clic pendant l'envoi est ignoré, on peut réessayer ou continuer", async () => {
    let rendre: (v: unknown) => void = () => {};
    const { moteur, lireLaPositionMaintenant } = monter({
      "GET /settings/preferences": { localisation_de_la_borne: null },
      "PUT /settings/preferences": () => new Promise((r) => (rendre = r)),
    });
    const oui = await screen.findByRole("button", { name: /Oui/ });
    fireEvent.click(oui);
    expect(screen.getByRole("status").textContent).toBe("Enregistrement…");
    expect(oui).toHaveProperty("disabled", true);
    fireEvent.click(screen.getByRole("button", { name: /Non/ }));
    await act(async () => rendre(refus(0)));
    expect(moteur.appels.filter((a) => a.methode === "PUT")).toHaveLength(1);
    expect(screen.getByRole("status").textContent).toContain("la question sera reposée au prochain démarrage");
    expect(oui).toHaveProperty("disabled", false);
    expect(lireLaPositionMaintenant).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Continuer" }));
    expect((await screen.findByTestId("ici")).textContent).toBe("/booth/idle");
    expect(localisationTraitee()).toBe(true);
  });

  it("pendant la lecture : la ligne d'attente", async () => {
    monter({ "GET /settings/preferences": () => new Promise(() => {}) });
    await waitFor(() => expect(screen.getByRole("status").textContent).toContain("Un instant…"));
  });
});
