import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { I18nextProvider } from "react-i18next";

import { PontFactice } from "@pelmorane/vantor-api/pontFactice";
import { creerLInstance } from "../../socle/textes/instance";
import { BackendGate } from "./BackendGate";
import { suivreLeStatut, type EtatDeLaPasserelle } from "./suivreLeStatut";
import type { StatutDuMoteur } from "../../socle/pont/commandes";

const demarre: StatutDuMoteur = { state: "starting", attempt: 1, elapsed_ms: 0 };
const pret: StatutDuMoteur = { state: "ready", reused: false };
const echoue: StatutDuMoteur = { state: "failed", reason: "x", reason_code: "port_occupe", log_path: null };

describe("suivreLeStatut", () => {
  const etat = (status: StatutDuMoteur | null, moteurPerdu = false): EtatDeLaPasserelle => ({ status, moteurPerdu });
  it.each([
    ["rien → démarrage", etat(null), demarre, false],
    ["rien → échec", etat(null), echoue, false],
    ["démarrage → prêt", etat(demarre), pret, false],
    ["prêt → démarrage : moteur perdu", etat(pret), demarre, true],
    ["prêt → échec : moteur perdu", etat(pret), echoue, true],
    ["perdu, échec → démarrage (relance) : toujours perdu", etat(echoue, true), demarre, true],
    ["perdu → prêt : retrouvé", etat(demarre, true), pret, false],
    ["démarrage → échec sans avoir été prêt", etat(demarre), echoue, false],
  ])("%s", (_nom, avant, recu, perdu) => {
    expect(suivreLeStatut(avant, recu)).toEqual({ status: recu, moteurPerdu: perdu });
  });
});

let pont: PontFactice;
let repondreAuStatut: (statut: unknown) => void;
let rappel: number | null;

type Proprietes = { onReady?: () => void; onMoteurPerdu?: () => void };

function arbre(props: Proprietes, i18n = creerLInstance("fr")) {
  return (
    <I18nextProvider i18n={i18n}>
      <BackendGate {...props}>
        <p>application</p>
      </BackendGate>
    </I18nextProvider>
  );
}

function monter(props: Proprietes = {}) {
  const i18n = creerLInstance("fr");
  const rendu = render(arbre(props, i18n));
  return { ...rendu, remonter: (nouvelles: Proprietes) => rendu.rerender(arbre(nouvelles, i18n)) };
}

async function publier(statut: StatutDuMoteur) {
  await act(async () => pont.rappeler(rappel!, { event: "backend-status", id: 1, payload: statut }));
}

beforeEach(() => {
  rappel = null;
  pont = new PontFactice()
    .repondre("plugin:event|listen", (args: Record<string, unknown>) => {
      rappel = args.handler as number;
      return 1;
    })
    .repondre("plugin:event|unlisten", null)
    .repondre("backend_status", () => new Promise((r) => (repondreAuStatut = r)))
    .repondre("backend_retry", null);
});

afterEach(() => {
  cleanup();
  PontFactice.retirer();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("BackendGate", () => {
  it("hors du programme : l'application tout de suite, onReady une fois, rien demandé au pont", async () => {
    // The bridge is there, the framework's global API is not: only the latter counts.
    pont.installer();
    delete window.__VANTOR__;
    const onReady = vi.fn();
    monter({ onReady });
    expect(screen.getByText("application")).toBeTruthy();
    await act(async () => vi.dynamicImportSettled());
    expect(onReady).toHaveBeenCalledTimes(1);
    expect(pont.appels).toEqual([]);
  });

  it("un événement arrivé avant la réponse de backend_status l'emporte", async () => {
    pont.installer();
    const onReady = vi.fn();
    monter({ onReady });
    expect(screen.getByTestId("backend-gate-demarrage").textContent).toContain("Démarrage en cours");
    await vi.waitFor(() => expect(pont.appels.map((a) => a.cmd)).toContain("backend_status"));
    expect(pont.appels.map((a) => a.cmd)).toEqual(["plugin:event|listen", "backend_status"]);
    await publier(demarre);
    await act(async () => repondreAuStatut(pret));
    expect(screen.queryByText("application")).toBeNull();
    expect(onReady).not.toHaveBeenCalled();
    await publier(pret);
    expect(screen.getByText("application")).toBeTruthy();
    expect(onReady).toHaveBeenCalledTimes(1);
  });

  it("backend_status refusé : le moteur compte comme prêt", async () => {
    pont.repondre("backend_status", new Error("Command backend_status not found")).installer();
    monter();
    expect(await screen.findByText("application")).toBeTruthy();
  });

  it("après 10 s de démarrage, le texte montre les secondes", async () => {
    vi.useFakeTimers();
    pont.installer();
    monter();
    await vi.waitFor(() => expect(rappel).not.toBeNull());
    await publier(demarre);
    await act(async () => vi.advanceTimersByTimeAsync(9_000));
    expect(screen.getByTestId("backend-gate-demarrage").textContent).toContain("Démarrage en cours");
    expect(screen.getByTestId("backend-gate-demarrage").textContent).not.toContain("(9 s)");
    // A new "starting" record keeps the count going.
    await publier({ state: "starting", attempt: 2, elapsed_ms: 9_000 });
    await act(async () => vi.advanceTimersByTimeAsync(1_000));
    expect(screen.getByTestId("backend-gate-demarrage").textContent).toContain("Démarrage en cours (10 s)");
  });

  it("échec : raison, journal, Réessayer appelle backend_retry", async () => {
    pont.installer();
    monter();
    await vi.waitFor(() => expect(rappel).not.toBeNull());
    await publier({ state: "failed", reason: "bind: adresse utilisée", reason_code: "port_occupe", log_path: "/var/log/p.log" });
    const ecran = screen.getByRole("alert");
    expect(ecran.textContent).toContain("Le moteur n'a pas démarré");
    expect(ecran.textContent).toContain("Le moteur interne de pelmorane n'a pas pu démarrer.");
    expect(screen.getByTestId("backend-gate-raison").textContent).toBe(
      "Détail : une autre application occupe le port du moteur : fermez-la, puis réessayez",
    );
    expect(screen.getByTestId("backend-gate-journal").textContent).toBe("Journal : /var/log/p.log");
    fireEvent.click(screen.getByText("Réessayer"));
    await vi.waitFor(() => expect(pont.appels.map((a) => a.cmd)).toContain("backend_retry"));
    expect(screen.getByRole("alert")).toBeTruthy();
  });

  it("échec sans chemin du journal ni raison connue : ni ligne de journal ni détail", async () => {
    pont.installer();
    monter();
    await vi.waitFor(() => expect(rappel).not.toBeNull());
    await publier({ state: "failed", reason: "", reason_code: "inconnu_du_tout", log_path: null });
    expect(screen.getByRole("alert")).toBeTruthy();
    expect(screen.getByTestId("backend-gate-raison").textContent).toContain("cause non reconnue");
    await publier({ state: "failed", reason: " ", reason_code: null, log_path: null });
    expect(screen.queryByTestId("backend-gate-raison")).toBeNull();
    expect(screen.queryByTestId("backend-gate-journal")).toBeNull();
  });

  it("un moteur prêt perdu : écran de relance, onMoteurPerdu, puis retour de l'application", async () => {
    pont.installer();
    const onMoteurPerdu = vi.fn();
    monter({ onMoteurPerdu });
    await vi.waitFor(() => expect(rappel).not.toBeNull());
    await publier(pret);
    expect(screen.getByText("application")).toBeTruthy();
    await publier(demarre);
    expect(screen.getByTestId("backend-gate-relance").textContent).toContain("Redémarrage du moteur…");
    expect(screen.getByTestId("backend-gate-relance").textContent).toContain("la borne reprend dans quelques secondes");
    expect(onMoteurPerdu).toHaveBeenCalledTimes(1);
    await publier(pret);
    expect(screen.getByText("application")).toBeTruthy();
  });

  it("les rappels en vigueur au moment du changement sont ceux appelés", async () => {
    pont.installer();
    const premiers = { onReady: vi.fn(), onMoteurPerdu: vi.fn() };
    const seconds = { onReady: vi.fn(), onMoteurPerdu: vi.fn() };
    const { remonter } = monter(premiers);
    await vi.waitFor(() => expect(rappel).not.toBeNull());
    remonter(seconds);
    await publier(pret);
    await publier(demarre);
    await publier(pret);
    await publier(echoue);
    expect(premiers.onReady).not.toHaveBeenCalled();
    expect(premiers.onMoteurPerdu).not.toHaveBeenCalled();
    // Ready once for the page's life; lost each time a ready engine goes.
    expect(seconds.onReady).toHaveBeenCalledTimes(1);
    expect(seconds.onMoteurPerdu).toHaveBeenCalledTimes(2);
  });

  it("Quitter demande la sortie du programme", async () => {
    pont.repondre("plugin:process|exit", null).installer();
    monter();
    await vi.waitFor(() => expect(rappel).not.toBeNull());
    await publier(echoue);
    fireEvent.click(screen.getByText("Quitter"));
    await vi.waitFor(() =>
      expect(pont.appels).toContainEqual({ cmd: "plugin:process|exit", args: { code: 0 } }),
    );
  });
});
