// The event-code page as an operator uses it: the keypads, a plugged keyboard, the search
// that starts by itself at six characters, the choice dialog and where each choice leads.
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { monterLaPage, moteurDEssai, refus, type Routes } from "../essaiDesPages";
import { EventCodePage } from "./EventCodePage";

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const evenement = { id: "ev-1", name: "Gala", event_code: "123456" };
const baseDuMoteur: Routes = {
  "GET /system/connectivity": { is_online: true, cloud_reachable: true },
  "GET /events/code/123456": { found: true, event: evenement },
  "POST /events/ev-1/activate": { ok: true },
  "GET /events/ev-1/sortie-du-booth": { effectif: { configurer_apres_le_code: { valeur: true } } },
};

function monter(routes: Routes = {}, reglages: Record<string, unknown> = {}) {
  const moteur = moteurDEssai({ ...baseDuMoteur, ...routes });
  const passerEnConfiguration = vi.fn(() => Promise.resolve());
  const rendu = monterLaPage(<EventCodePage passerEnConfiguration={passerEnConfiguration} />, { chemin: "/startup/event-code", reglages });
  return { moteur, passerEnConfiguration, ...rendu };
}

const touche = (nom: string) => fireEvent.click(screen.getByRole("button", { name: nom }));
const taper = (code: string) => [...code].forEach(touche);
const cellules = () => screen.getAllByRole("textbox").map((c) => (c as HTMLInputElement).value).join("");

describe("page du code événement", () => {
  it("six chiffres au pavé lancent la recherche ; Lancer active l'événement et mène à sa vérification", async () => {
    const { moteur } = monter();
    taper("12345");
    expect(moteur.chemins()).not.toContain("GET /events/code/12345");
    touche("6");
    const dialogue = await screen.findByRole("dialog", { name: "Que souhaitez-vous faire ?" });
    expect(dialogue.textContent).toContain("Événement : Gala");
    fireEvent.click(screen.getByRole("button", { name: /Lancer le Booth/ }));
    expect((await screen.findByTestId("ici")).textContent).toBe("/startup/hardware-check?eventId=ev-1");
    expect(moteur.chemins().filter((c) => c === "POST /events/ev-1/activate")).toHaveLength(1);
  });

  it("Configurer ouvre le back-office de l'événement en accès client, sans activer", async () => {
    const { moteur, passerEnConfiguration } = monter();
    taper("123456");
    fireEvent.click(await screen.findByRole("button", { name: /Configurer l'événement/ }));
    await waitFor(() => expect(passerEnConfiguration).toHaveBeenCalledWith("ev-1", "client"));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(moteur.chemins()).not.toContain("POST /events/ev-1/activate");
  });

  it.each<[string, Routes, Record<string, unknown>]>([
    ["l'événement dit non", { "GET /events/ev-1/sortie-du-booth": { effectif: { configurer_apres_le_code: { valeur: false } } } }, {}],
    ["les réglages de démarrage disent non", {}, { sortie_du_booth: { cadenas: "accueil", configurer_apres_le_code: false } }],
  ])("%s : lancement direct, sans dialogue", async (_, routes, reglages) => {
    monter(routes, reglages);
    taper("123456");
    expect((await screen.findByTestId("ici")).textContent).toBe("/startup/hardware-check?eventId=ev-1");
  });

  it("un clavier branché : minuscules mises en capitales, lettres et chiffres, effacement", async () => {
    const { moteur } = monter({ "GET /events/code/ABC123": { found: true, event: { ...evenement, event_code: "ABC123" } } });
    await waitFor(() => expect(moteur.chemins()).toContain("GET /system/connectivity"));
    for (const key of ["a", "b", "x", "Backspace", "c", "1", "2"]) fireEvent.keyDown(document.body, { key });
    expect(cellules()).toBe("ABC12");
    fireEvent.keyDown(document.body, { key: "a", ctrlKey: true });
    expect(cellules()).toBe("ABC12");
    fireEvent.keyDown(document.body, { key: "3" });
    await screen.findByRole("dialog");
    expect(moteur.chemins()).toContain("GET /events/code/ABC123");
  });

  it.each([
    [" abc 123 ", "ABC123"],
    ["ab c12 3x", "ABC123"],
  ])("un collage %j cherche %s", async (colle, code) => {
    const { moteur } = monter({ "GET /events/code/ABC123": { found: true, event: evenement } });
    fireEvent.paste(screen.getAllByRole("textbox")[0]!, { clipboardData: { getData: () => colle } });
    await screen.findByRole("dialog");
    expect(moteur.chemins()).toContain(`GET /events/code/${code}`);
  });

  it("deux lettres et quatre chiffres : code invalide, aucune requête ; la saisie suivante efface l'erreur", async () => {
    const { moteur } = monter();
    touche("Mon code contient des lettres");
    expect(screen.getByRole("button", { name: "Revenir au pavé numérique" })).toBeTruthy();
    taper("AB1234");
    await waitFor(() => expect(screen.getByTestId("erreur-du-code").textContent).toBe("Code invalide : 6 chiffres attendus"));
    expect(moteur.chemins().filter((c) => c.startsWith("GET /events"))).toEqual([]);
    touche("Effacer");
    expect(screen.getByTestId("erreur-du-code").textContent).toBe("\u00a0");
  });

  it("pendant la recherche tout est désactivé et le bouton le dit ; ensuite tout revient", async () => {
    let rendre: (v: unknown) => void = () => {};
    monter({ "GET /events/code/123456": () => new Promise((r) => (rendre = r)) });
    taper("123456");
    expect(screen.getByRole("button", { name: "Chargement de l'événement..." })).toHaveProperty("disabled", true);
    expect(screen.getByRole("button", { name: "1" })).toHaveProperty("disabled", true);
    expect(screen.getByRole("button", { name: "Mon code contient des lettres" })).toHaveProperty("disabled", true);
    // Keys pressed meanwhile change nothing.
    fireEvent.keyDown(document.body, { key: "Backspace" });
    expect(cellules()).toBe("123456");
    await act(async () => rendre(refus(500, undefined, "Erreur interne")));
    expect(screen.getByTestId("erreur-du-code").textContent).toBe("Erreur interne");
    expect(screen.getByRole("button", { name: "Démarrer" })).toHaveProperty("disabled", false);
    expect(screen.getByRole("button", { name: "1" })).toHaveProperty("disabled", false);
  });

  it("un code inconnu en ligne : recherche dans le cloud, puis le dialogue de l'événement importé", async () => {
    let rendre: (v: unknown) => void = () => {};
    const { moteur } = monter({
      "GET /events/code/654321": refus(404, "EVT-CODE-001"),
      "POST /sync/import-by-code": () => new Promise((r) => (rendre = r)),
      "POST /events/ev-9/activate": { ok: true },
      "GET /events/ev-9/sortie-du-booth": {},
    });
    await waitFor(() => expect(moteur.chemins()).toContain("GET /system/connectivity"));
    taper("654321");
    await waitFor(() => expect(screen.getByTestId("erreur-du-code").textContent).toBe("Recherche dans le cloud..."));
    expect(screen.getByRole("button", { name: "Recherche dans le cloud..." })).toBeTruthy();
    await act(async () => rendre({ event_id: "ev-9", event_name: "Nuage", event_code: "654321" }));
    expect((await screen.findByRole("dialog")).textContent).toContain("Événement : Nuage");
    expect(moteur.appels.find((a) => a.chemin === "/sync/import-by-code")?.corps).toEqual({ event_code: "654321" });
    expect(screen.getByTestId("erreur-du-code").textContent).toBe("\u00a0");
  });

  it("l'activation refusée laisse l'opérateur sur la page, prêt à recommencer", async () => {
    monter({ "POST /events/ev-1/activate": refus(500), "GET /events/ev-1/sortie-du-booth": { effectif: { configurer_apres_le_code: { valeur: false } } } });
    taper("123456");
    await waitFor(() => expect(screen.getByRole("button", { name: "Démarrer" })).toHaveProperty("disabled", false));
    expect(screen.queryByTestId("ici")).toBeNull();
  });
});
