import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { PontFactice } from "@pelmorane/vantor-api/pontFactice";
import { Coquille } from "./coquilleFactice";
import { adresseDuBackoffice, estUnePageDuBackoffice, nouveauLancement } from "./adresseDuBackoffice";
import {
  LANCEMENT,
  accesDeLaDerniereConfiguration,
  backofficeOuvert,
  estEnConfiguration,
  lancementParLAdmin,
  noterLaPageDuBackofficeQuiLance,
  noterLeLancementDepuisLeBackoffice,
  openBackoffice,
  passerEnConfiguration,
  reinitialiserLesFenetres,
} from "./fenetres";

describe("estUnePageDuBackoffice", () => {
  it.each<[unknown, boolean]>([
    ["/backoffice/dashboard", true],
    ["/backoffice/event/ui?onglet=masques#haut", true],
    ["/backoffice/x?retour=http://ailleurs//y", true],
    ["/backoffice/" + "a".repeat(2_000 - "/backoffice/".length), true],
    ["/backoffice/" + "a".repeat(2_001 - "/backoffice/".length), false],
    ["//backoffice/dashboard", false],
    ["/backoffice//evil.example", false],
    ["/backoffice/a\\b", false],
    ["/backoffice/a\nb", false],
    ["/backoffice/a\u007fb", false],
    ["/backoffice", false],
    ["https://localhost/backoffice/", false],
    ["/dashboard", false],
    [null, false],
    [42, false],
  ])("%j → %s", (page, attendu) => {
    expect(estUnePageDuBackoffice(page)).toBe(attendu);
  });
});

describe("adresseDuBackoffice", () => {
  it.each([
    [
      "/backoffice/event/ui?onglet=masques&access=admin#haut",
      { eventId: "evt-1", acces: "client" as const },
      "http://localhost:5000/backoffice/event/ui?onglet=masques&access=client&eventId=evt-1&lancement=L#haut",
    ],
    ["/backoffice/dashboard", { eventId: null, acces: "admin" as const }, "http://localhost:5000/backoffice/dashboard?access=admin&lancement=L"],
    ["/backoffice/a#f?x=1", { eventId: "e&f", acces: "admin" as const }, "http://localhost:5000/backoffice/a?eventId=e%26f&access=admin&lancement=L#f?x=1"],
  ])("%s", (page, valeurs, attendu) => {
    expect(adresseDuBackoffice("http://localhost:5000", page, { ...valeurs, lancement: "L" })).toBe(attendu);
  });

  it("le lancement : un UUID, sinon l'heure en base 36 et dix caractères au hasard", () => {
    expect(nouveauLancement({ randomUUID: () => "uuid" })).toBe("uuid");
    expect(nouveauLancement({}, () => 36 ** 3, () => 0.5)).toBe("1000-i");
    expect(nouveauLancement({}, () => 1, () => 0.123456789)).toMatch(/^1-[0-9a-z]{10}$/);
  });
});

let coquille: Coquille;
beforeEach(() => {
  reinitialiserLesFenetres();
  coquille = new Coquille();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  PontFactice.retirer();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const options = () => coquille.appels("plugin:webview|create_webview_window").map((a) => a.options as Record<string, unknown>);

describe("openBackoffice", () => {
  it("ouvre la fenêtre sur le port du serveur, avec sa requête, et l'événement une seconde après", async () => {
    vi.useFakeTimers();
    expect(await openBackoffice("evt-1", "client", { agrandi: true })).toBe(true);
    expect(options()).toEqual([
      {
        label: "backoffice",
        url: `http://localhost:4567/backoffice/event/ui?eventId=evt-1&access=client&lancement=${encodeURIComponent(LANCEMENT)}`,
        title: "pelmorane - Backoffice",
        width: 1400,
        height: 900,
        minWidth: 600,
        minHeight: 500,
        center: true,
        maximized: true,
        dragDropEnabled: false,
      },
    ]);
    expect(coquille.appels("plugin:event|emit")).toEqual([]);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(coquille.appels("plugin:event|emit")).toEqual([{ event: "navigate-to-event", payload: { eventId: "evt-1" } }]);
  });

  it("serveur non démarré (port 0 ou null) : l'adresse de repli, et le journal le dit", async () => {
    for (const port of [0, null]) {
      reinitialiserLesFenetres();
      coquille.fenetres.delete("backoffice");
      coquille.port = port;
      expect(await openBackoffice()).toBe(true);
      expect(String(options().at(-1)!.url)).toMatch(/^http:\/\/localhost:3003\/backoffice\/dashboard\?access=admin&lancement=/);
    }
    expect(console.error).toHaveBeenCalledWith("[vantor-windows] Serveur backoffice non démarré (port=0)");
  });

  it("même accès : la fenêtre existante est ramenée, l'événement part tout de suite ; autre accès : détruite puis recréée", async () => {
    expect(await openBackoffice(null, "admin")).toBe(true);
    expect(await openBackoffice("evt-2", "admin", { agrandi: true })).toBe(true);
    expect(options()).toHaveLength(1);
    expect(coquille.appels("plugin:window|maximize")).toEqual([{ label: "backoffice" }]);
    expect(coquille.appels("plugin:event|emit")).toEqual([{ event: "navigate-to-event", payload: { eventId: "evt-2" } }]);

    expect(await openBackoffice(null, "client")).toBe(true);
    expect(coquille.appels("plugin:window|destroy")).toEqual([{ label: "backoffice" }]);
    expect(options().map((o) => String(o.url).split("?")[0])).toEqual([
      "http://localhost:4567/backoffice/dashboard",
      "http://localhost:4567/backoffice/event/ui",
    ]);
  });

  it("la page qui a lancé le booth rouvre une fois, pour le même accès seulement", async () => {
    await openBackoffice(null, "client");
    noterLaPageDuBackofficeQuiLance("/backoffice/event/ui?onglet=masques#haut");
    await new Promise((r) => setTimeout(r, 0));
    coquille.fenetres.delete("backoffice");
    await openBackoffice("evt-3", "client");
    coquille.fenetres.delete("backoffice");
    await openBackoffice(null, "client");
    expect(options().map((o) => o.url).slice(1)).toEqual([
      `http://localhost:4567/backoffice/event/ui?onglet=masques&eventId=evt-3&access=client&lancement=${encodeURIComponent(LANCEMENT)}#haut`,
      `http://localhost:4567/backoffice/event/ui?access=client&lancement=${encodeURIComponent(LANCEMENT)}`,
    ]);
    // A page for the other access, or a refused one, is not used.
    noterLaPageDuBackofficeQuiLance("/backoffice/autre");
    coquille.fenetres.delete("backoffice");
    await openBackoffice(null, "admin");
    expect(String(options().at(-1)!.url)).toContain("/backoffice/dashboard?");
  });

  it.each([
    ["erreur" as const, false],
    ["muette" as const, true],
  ])("création %s → %s", async (creation, attendu) => {
    vi.useFakeTimers();
    coquille.creation = creation;
    const ouverture = openBackoffice();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(await ouverture).toBe(attendu);
  });
});

describe("passerEnConfiguration", () => {
  it("admin avec le PIN : booth masqué, sorti du plein écran, lancement noté par l'admin", async () => {
    await passerEnConfiguration(null, "admin");
    expect(estEnConfiguration()).toBe(true);
    expect(accesDeLaDerniereConfiguration()).toBe("admin");
    expect(coquille.appels("plugin:window|set_fullscreen")).toEqual([{ label: "main", value: false }]);
    expect(coquille.appels("plugin:window|hide")).toEqual([{ label: "main" }]);
    noterLeLancementDepuisLeBackoffice();
    expect(lancementParLAdmin()).toBe(true);
  });

  it("sans code ou en client : pas de lancement par l'admin", async () => {
    await passerEnConfiguration("evt", "admin", { ouverteSansCode: true });
    noterLeLancementDepuisLeBackoffice();
    expect(lancementParLAdmin()).toBe(false);
  });

  it("back-office impossible à ouvrir : le booth reste affiché", async () => {
    coquille.creation = "erreur";
    await passerEnConfiguration(null, "admin");
    expect(estEnConfiguration()).toBe(false);
    expect(coquille.appels("plugin:window|hide")).toEqual([]);
    expect(console.warn).toHaveBeenCalledWith("[vantor-windows] Backoffice non ouvert → le booth reste affiché");
  });

  it("d'admin à client : le remplacement du back-office n'est pas sa fermeture, la borne reste masquée", async () => {
    await passerEnConfiguration(null, "admin");
    await passerEnConfiguration("evt-1", "client");
    // The destruction the page caused has been delivered, and answered or not, by now.
    await new Promise((r) => setTimeout(r, 0));
    expect(estEnConfiguration()).toBe(true);
    expect(accesDeLaDerniereConfiguration()).toBe("client");
    expect(coquille.appels("plugin:window|destroy")).toEqual([{ label: "backoffice" }]);
    expect(coquille.appels("plugin:window|show")).toEqual([]);
    expect(coquille.appels("plugin:window|hide")).toEqual([{ label: "main" }, { label: "main" }]);
    expect(await backofficeOuvert()).toBe(true);

    // The operator then closes the client back-office: that one is a close.
    coquille.fenetres.delete("backoffice");
    coquille.diffuser("vantor://destroyed", "backoffice", null);
    await vi.waitFor(() => expect(coquille.appels("plugin:window|show")).toEqual([{ label: "main" }]));
    expect(estEnConfiguration()).toBe(false);
  });

  it("d'admin à client, le nouveau back-office refusé : la borne réapparaît, hors configuration", async () => {
    await passerEnConfiguration(null, "admin");
    coquille.creation = "erreur";
    await passerEnConfiguration("evt-1", "client");
    expect(await backofficeOuvert()).toBe(false);
    expect(estEnConfiguration()).toBe(false);
    expect(coquille.appels("plugin:window|show")).toEqual([{ label: "main" }]);
    expect(coquille.appels("plugin:window|hide")).toEqual([{ label: "main" }]);
    // The next configuration opens a new back-office, for its own access.
    coquille.creation = "creee";
    await passerEnConfiguration(null, "admin");
    expect(estEnConfiguration()).toBe(true);
    expect(options().map((o) => String(o.url).split("?")[0])).toEqual([
      "http://localhost:4567/backoffice/dashboard",
      "http://localhost:4567/backoffice/event/ui",
      "http://localhost:4567/backoffice/dashboard",
    ]);
  });

  it("fermeture du back-office par l'opérateur : le booth réapparaît, la configuration s'arrête", async () => {
    await passerEnConfiguration(null, "admin");
    coquille.fenetres.delete("backoffice");
    coquille.diffuser("vantor://destroyed", "backoffice", null);
    await vi.waitFor(() => expect(coquille.appels("plugin:window|show")).toEqual([{ label: "main" }]));
    expect(estEnConfiguration()).toBe(false);
    expect(await backofficeOuvert()).toBe(false);
    // One close listener for the page, however many openings.
    await passerEnConfiguration(null, "admin");
    const ecoutes = coquille.appels("plugin:event|listen").filter((a) => a.event === "vantor://destroyed" && a.target === "backoffice");
    expect(ecoutes.length).toBe(1);
  });
});
