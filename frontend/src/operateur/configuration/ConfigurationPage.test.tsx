// The configuration page: no guest session survives it, and its buttons.
import { cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { monterLaPage } from "../essaiDesPages";
import { ConfigurationPage } from "./ConfigurationPage";

vi.mock("../../moteur/direct/useEventsSocket", () => ({ useEventsSocket: vi.fn() }));

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function monter(mode: unknown, acces: "admin" | "client" | null, reset: () => Promise<unknown> = () => Promise.resolve()) {
  const passerEnConfiguration = vi.fn(() => Promise.resolve());
  const terminerLaSeance = vi.fn(reset);
  monterLaPage(
    <ConfigurationPage passerEnConfiguration={passerEnConfiguration} accesDeLaDerniereConfiguration={() => acces} terminerLaSeance={terminerLaSeance} />,
    { chemin: "/startup/configuration", reglages: { mode } },
  );
  return { passerEnConfiguration, terminerLaSeance };
}

describe("page de configuration", () => {
  it.each<[unknown, "admin" | "client" | null, boolean]>([
    ["admin", null, true],
    ["admin", "admin", true],
    ["admin", "client", false],
    ["kiosk", "admin", false],
    [undefined, null, false],
  ])("mode %j, dernier accès %j : « Ouvrir la configuration » %s", (mode, acces, visible) => {
    const { passerEnConfiguration } = monter(mode, acces);
    const ouvrir = screen.queryByRole("button", { name: "Ouvrir la configuration" });
    expect(ouvrir !== null).toBe(visible);
    if (ouvrir) {
      fireEvent.click(ouvrir);
      expect(passerEnConfiguration).toHaveBeenCalledWith(null, "admin");
    }
  });

  it("termine la séance d'invité à l'affichage, même si le moteur refuse ; Lancer la borne mène à la vérification", async () => {
    const { terminerLaSeance } = monter("admin", null, () => Promise.reject(new Error("500")));
    expect(terminerLaSeance).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("button", { name: "Lancer la borne" }));
    await waitFor(() => expect(screen.getByTestId("ici").textContent).toBe("/startup/hardware-check"));
  });
});
