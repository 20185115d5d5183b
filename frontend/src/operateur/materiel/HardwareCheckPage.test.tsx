// The hardware check page: an empty list skips it, an error holds the start back until the
// camera comes up by itself, a warning never does, and Cancel goes where the mode says.
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { monterLaPage, moteurDEssai, refus, type Routes } from "../essaiDesPages";
import { noterLaLocalisationTraitee, oublierLEtapeDuDemarrage } from "../localisation/etapeDuDemarrage";
import { HardwareCheckPage } from "./HardwareCheckPage";

beforeEach(() => {
  oublierLEtapeDuDemarrage();
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const cameraPrete = { state: "ready", is_connected: true, can_capture: true, camera_type: "image" };
const toutVa: Routes = {
  "GET /runtime/verifications": { liste: ["camera", "impression", "email", "internet"] },
  "GET /camera/status": cameraPrete,
  "GET /delivery/status": { email: { ready: true }, print: { ready: true, printer_name: "DS620" } },
  "POST /system/connectivity/check": { is_online: false },
};

function monter(routes: Routes = {}, reglages: Record<string, unknown> = {}) {
  const moteur = moteurDEssai({ ...toutVa, ...routes });
  const passerEnConfiguration = vi.fn(() => Promise.resolve());
  const quitterLApplication = vi.fn(() => Promise.resolve());
  const rendu = monterLaPage(<HardwareCheckPage passerEnConfiguration={passerEnConfiguration} quitterLApplication={quitterLApplication} />, {
    chemin: "/startup/hardware-check",
    reglages,
  });
  return { moteur, passerEnConfiguration, quitterLApplication, ...rendu };
}

const demarrer = () => screen.getByRole("button", { name: "Démarrer le Booth" });
const statut = (id: string) => screen.getByTestId(`verification-${id}`).dataset.statut;

describe("vérification du matériel", () => {
  it("tout prêt, hors ligne seulement : l'avertissement ne bloque pas ; Démarrer mène à la localisation, puis à l'accueil une fois passée", async () => {
    const { routeur } = monter();
    await waitFor(() => expect(demarrer()).toHaveProperty("disabled", false));
    expect([statut("camera"), statut("delivery"), statut("internet")]).toEqual(["ok", "ok", "warning"]);
    expect(screen.getByTestId("verification-internet").textContent).toContain("Hors ligne (non bloquant)");
    expect(screen.getByTestId("verification-delivery").textContent).toContain("Email ✓ — Impression ✓ (DS620)");
    fireEvent.click(demarrer());
    expect((await screen.findByTestId("ici")).textContent).toBe("/startup/localisation");
    expect(routeur.state.historyAction).toBe("PUSH");
    cleanup();
    noterLaLocalisationTraitee();
    monter();
    await waitFor(() => expect(demarrer()).toHaveProperty("disabled", false));
    fireEvent.click(demarrer());
    expect((await screen.findByTestId("ici")).textContent).toBe("/booth/idle");
  });

  it("une liste vide saute la page sans la montrer, en remplaçant l'entrée", async () => {
    const { routeur, moteur } = monter({ "GET /runtime/verifications": { liste: [] } });
    expect((await screen.findByTestId("ici")).textContent).toBe("/startup/localisation");
    expect(routeur.state.historyAction).toBe("REPLACE");
    expect(moteur.chemins()).toEqual(["GET /runtime/verifications"]);
  });

  it("la liste illisible vérifie les quatre clés", async () => {
    monter({ "GET /runtime/verifications": refus(500) });
    await waitFor(() => expect(demarrer()).toHaveProperty("disabled", false));
    expect(screen.getAllByRole("listitem")).toHaveLength(3);
  });

  it("une caméra en reconnexion garde le départ fermé ; prête au relevé suivant, elle l'ouvre seule et on cesse de demander", async () => {
    vi.useFakeTimers();
    let camera: unknown = { state: "reconnecting", is_connected: true, can_capture: false };
    const { moteur } = monter({ "GET /runtime/verifications": { liste: ["camera", "email"] }, "GET /camera/status": () => camera });
    await vi.waitFor(() => expect(statut("camera")).toBe("loading"));
    expect(screen.getByTestId("verification-camera").textContent).toContain("Ouverture de la caméra…");
    expect(demarrer()).toHaveProperty("disabled", true);
    camera = cameraPrete;
    await act(async () => vi.advanceTimersByTimeAsync(2_100));
    await vi.waitFor(() => expect(demarrer()).toHaveProperty("disabled", false));
    const releves = moteur.chemins().filter((c) => c === "GET /camera/status").length;
    await act(async () => vi.advanceTimersByTimeAsync(6_000));
    expect(moteur.chemins().filter((c) => c === "GET /camera/status").length).toBe(releves);
  });

  it.each<[string, Routes, string]>([
    ["caméra en panne", { "GET /camera/status": { error_code: "CAMERA-033", is_connected: true, can_capture: true } }, "Caméra en panne : redémarrez la borne"],
    ["caméra injoignable", { "GET /camera/status": refus(500) }, "Impossible de vérifier la caméra"],
  ])("%s : erreur, départ bloqué", async (_, routes, texte) => {
    monter(routes);
    // One retry, a second apart, before the check gives up.
    await waitFor(() => expect(statut("camera")).toBe("error"));
    expect(screen.getByTestId("verification-camera").textContent).toContain(texte);
    await waitFor(() => expect(statut("delivery")).toBe("ok"));
    expect(demarrer()).toHaveProperty("disabled", true);
  });

  it.each<[string, Record<string, unknown>, string | null, boolean, boolean]>([
    ["event_code", { mode: "event_code" }, "/startup/event-code", false, false],
    ["event_list", { mode: "event_list" }, "/startup/event-grid", false, false],
    ["admin", { mode: "admin" }, "/startup/configuration", true, false],
    ["kiosk, sortie par le code", { mode: "kiosk", sortie_du_booth: { quitter_avec_le_code: true } }, "/startup/event-code", false, false],
    ["kiosk sans sortie par le code", { mode: "kiosk", sortie_du_booth: { cadenas: "partout" } }, null, false, true],
    ["kiosk sans réglages de sortie", { mode: "kiosk" }, null, false, true],
    ["autre mode", { mode: "salon" }, "/avant", false, false],
  ])("Annuler en mode %s", async (_, reglages, route, configuration, sortie) => {
    const { passerEnConfiguration, quitterLApplication } = monter({}, reglages);
    fireEvent.click(await screen.findByRole("button", { name: "Annuler" }));
    if (route) expect((await screen.findByTestId("ici")).textContent).toBe(route);
    else expect(screen.queryByTestId("ici")).toBeNull();
    expect(passerEnConfiguration.mock.calls).toEqual(configuration ? [[null, "admin"]] : []);
    await waitFor(() => expect(quitterLApplication).toHaveBeenCalledTimes(sortie ? 1 : 0));
  });
});
