// The event list page: which cards show and what they say, and where a tap leads under each
// access mode.
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { monterLaPage, moteurDEssai, refus, type Routes } from "../essaiDesPages";
import { EventGridPage } from "./EventGridPage";
import type { PinModalProps } from "../verrou/PinModal";

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const maintenant = () => new Date(2026, 5, 15, 12);
const evenements = [
  { id: "gala", name: "Gala d'été", client: "Mairie", status: "active", event_code: "GAL123", start_date: "2026-06-15T10:00:00", thumbnail_url: "/vignette.jpg" },
  { id: "mariage", name: "Julie & Marc", status: "brouillon", event_code: "483920", code_provisoire: true, created_at: "2026-03-02T10:00:00" },
  { id: "vieux", name: "Salon 2024", status: "archived", start_date: "2024-01-01T10:00:00", end_date: "2024-01-02T10:00:00" },
  { id: "bizarre", name: "Bizarre", status: "en_pause", start_date: "pas une date" },
];

function FauxPin({ isOpen, onSuccess }: PinModalProps) {
  return isOpen ? (
    <button type="button" onClick={onSuccess}>
      PIN juste
    </button>
  ) : null;
}

function monter(reglages: Record<string, unknown> = {}, routes: Routes = {}) {
  const moteur = moteurDEssai({
    "GET /events": { items: evenements },
    "GET /runtime/active": { config: { event_id: "vieux" } },
    "POST /events/gala/activate": { ok: true },
    ...routes,
  });
  const passerEnConfiguration = vi.fn(() => Promise.resolve());
  monterLaPage(<EventGridPage passerEnConfiguration={passerEnConfiguration} PinModal={FauxPin} maintenant={maintenant} />, {
    chemin: "/startup/event-grid",
    reglages,
  });
  return { moteur, passerEnConfiguration };
}

const cartes = async () => screen.findAllByTestId("carte-evenement");
const carte = async (nom: string) => (await cartes()).find((c) => c.textContent?.includes(nom))!;

describe("liste des événements", () => {
  it("filtres par défaut : l'actif (même archivé), les prêts et actifs ; le brouillon lu « En cours » ; code caché par défaut", async () => {
    monter();
    const noms = (await cartes()).map((c) => c.querySelector(".event-grid-card__nom")?.textContent);
    expect(noms).toEqual(["Gala d'été", "Julie & Marc", "Salon 2024"]);
    const mariage = await carte("Julie");
    expect(within(mariage).getByText("En cours").className).toContain("event-grid-card__status--ready");
    expect(mariage.textContent).toContain("JM");
    expect(mariage.textContent).toMatch(/2 mars 2026/);
    expect((await carte("Salon")).className).toContain("event-grid-card--active");
    expect(screen.queryByText("GAL123")).toBeNull();
  });

  it("réglages : code montré sauf le provisoire, statuts et périodes choisis, statut inconnu brut, date illisible telle quelle", async () => {
    monter({ event_list_show_code: true, event_list_status_filter: ["active", "en_pause"], event_list_period_filter: ["ongoing", "no_date"] }, {
      "GET /runtime/active": refus(500),
    });
    const noms = (await cartes()).map((c) => c.querySelector(".event-grid-card__nom")?.textContent);
    expect(noms).toEqual(["Gala d'été", "Bizarre"]);
    expect(screen.getByText("GAL123")).toBeTruthy();
    expect(screen.queryByText("483920")).toBeNull();
    const bizarre = await carte("Bizarre");
    expect(within(bizarre).getByText("en_pause").className).toBe("event-grid-card__status");
    expect(bizarre.textContent).toContain("pas une date");
    expect(document.querySelector(".event-grid-card--active")).toBeNull();
  });

  it("une vignette qui ne charge pas laisse place au visuel de secours", async () => {
    monter();
    const gala = await carte("Gala");
    fireEvent.error(gala.querySelector("img")!);
    expect(gala.querySelector(".event-grid-card__visual--fallback")).not.toBeNull();
  });

  it("liste vide après filtres, ou réponse illisible : « Aucun événement disponible »", async () => {
    monter({}, { "GET /events": "<html>", "GET /runtime/active": {} });
    expect(await screen.findByText("Aucun événement disponible")).toBeTruthy();
  });

  it.each<[string, unknown, string, [string, string, unknown?] | null, boolean]>([
    ["accès libre : activation immédiate", "none", "", null, true],
    ["sans PIN : Configurer ouvre le back-office en admin, ouvert sans code", "no_pin", "Configurer", ["gala", "admin", { ouverteSansCode: true }], false],
    ["PIN (défaut) : Configurer passe par le PIN", undefined, "Configurer", ["gala", "admin"], false],
    ["PIN : Lancer active", "pin", "Lancer", null, true],
  ])("%s", async (_, acces, bouton, configuration, active) => {
    const { passerEnConfiguration, moteur } = monter(acces === undefined ? {} : { event_list_access_mode: acces });
    const gala = await carte("Gala");
    fireEvent.keyDown(gala, { key: "Enter" });
    if (bouton) {
      fireEvent.click(await screen.findByRole("button", { name: new RegExp(bouton) }));
      if (configuration && configuration.length === 2) fireEvent.click(await screen.findByRole("button", { name: "PIN juste" }));
    }
    if (active) expect((await screen.findByTestId("ici")).textContent).toBe("/startup/hardware-check?eventId=gala");
    else await waitFor(() => expect(passerEnConfiguration.mock.calls).toEqual([configuration]));
    expect(moteur.chemins().includes("POST /events/gala/activate")).toBe(active);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
