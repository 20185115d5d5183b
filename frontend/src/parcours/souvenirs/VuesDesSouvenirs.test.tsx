// The souvenir flow before its reading arrives: the guest waits on a status page, never on an
// empty screen.
import { cleanup, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { apiClient } from "@pelmorane/port-moteur";

import { SESSION_INITIALE, useSessionStore } from "../../moteur/sessionStore";
import { monterUnEcran } from "../kit/monterUnEcran";
import { ParcoursDesSouvenirs } from "./VuesDesSouvenirs";

beforeEach(() => {
  useSessionStore.setState({ ...SESSION_INITIALE, language: "fr" });
  vi.spyOn(apiClient, "get").mockImplementation(async (chemin: string) => {
    if (chemin.startsWith("/runtime/active")) return { data: { config: { language: "fr", screens: [] }, available_languages: [{ code: "fr" }], default_language: "fr" } };
    throw new Error("route inattendue " + chemin);
  });
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("parcours des souvenirs", () => {
  it("sans lecture encore : l'attente du parcours avec son texte", async () => {
    const apparence = { accentColor: "#8b5cf6", textColor: "#FFFFFF", backgroundColor: "#0F172A", fontFamily: "Inter" };
    monterUnEcran(
      "/booth/results",
      <ParcoursDesSouvenirs
        demande={{ type: "numerique" }}
        lecture={{ valeur: null, aJour: false, relectureEnCours: false, relire: () => {} }}
        seanceAvecTirages={false}
        impressionMasquee={false}
        marquerImprimanteNonPrete={() => {}}
        copiesMaximum={5}
        apparence={apparence as never}
        onRetour={() => {}}
        onImpression={() => {}}
        onDelaiEcoule={() => {}}
      />,
      {},
    );
    const attente = await screen.findByTestId("attente-du-parcours");
    expect(attente.textContent).toContain("Chargement");
  });
});
