// The print confirmation against a stand-in engine: under the souvenir policy the credit of
// prints bought caps the copies and a retry of the same order keeps its request id; a refused
// print is told on the screen, whose own time-out then brings the guest back to the results.
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError, apiClient } from "@pelmorane/port-moteur";

import { SESSION_INITIALE, useSessionStore } from "../../moteur/sessionStore";
import { monterUnEcran } from "../kit/monterUnEcran";
import { EcranDeConfirmationDImpression } from "./EcranDeConfirmationDImpression";

let options: Record<string, unknown>;
let delai: number;
let impression: () => Promise<unknown>;
let impressions: { copies: number; image_type?: string; demande_id?: string }[];

function monter() {
  monterUnEcran("/booth/print-confirm", <EcranDeConfirmationDImpression />, {
    "/booth/printing": "impression",
    "/booth/results": "résultats",
    "/booth/idle": "accueil",
  });
}

beforeEach(() => {
  options = { max_copies: 5, default_copies: 1, commerce: { politique: "souvenirs" } };
  delai = 30;
  impressions = [];
  impression = async () => ({ success: true });
  vi.spyOn(apiClient, "get").mockImplementation(async (chemin: string) => {
    if (chemin.startsWith("/runtime/active"))
      return {
        data: {
          config: {
            language: "fr",
            screens: [
              { screen_id: "print_confirmation", texts: { popup_title: "Imprimer" }, options, timeout_seconds: delai },
              { screen_id: "souvenirs", texts: { souvenirs_prints_left_one: "{count} tirage payé", souvenirs_prints_left_other: "{count} tirages payés" }, options: {} },
            ],
          },
          available_languages: [{ code: "fr" }],
          default_language: "fr",
        },
      };
    if (chemin === "/commerce/etat")
      return { data: { souvenirs: { lisible: true, numerique: { acquis: false, verrouille: false }, imprimante_presente: true, tirages_restants: 2 } } };
    if (chemin === "/delivery/print/counter") return { data: { imprimante_prete: true } };
    throw new Error("route inattendue " + chemin);
  });
  vi.spyOn(apiClient, "post").mockImplementation(async (chemin: string, corps?: unknown) => {
    if (chemin !== "/delivery/print") throw new Error("route inattendue " + chemin);
    impressions.push(corps as (typeof impressions)[number]);
    return { data: await impression() };
  });
  useSessionStore.setState({ ...SESSION_INITIALE, language: "fr", printImageType: "transformed" });
  for (const methode of ["log", "warn", "error"] as const) vi.spyOn(console, methode).mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("confirmation d'impression sous la politique des souvenirs", () => {
  it("le crédit de tirages borne les copies ; un nouvel essai de la même commande garde son identifiant", async () => {
    monter();
    expect((await screen.findByTestId("credit-de-tirages")).textContent).toBe("2 tirages payés");
    const plus = screen.getByTestId<HTMLButtonElement>("copies-plus");
    fireEvent.click(plus);
    expect(screen.getByTestId("nombre-de-copies").textContent).toBe("2");
    expect(plus.disabled).toBe(true);

    impression = async () => {
      throw new ApiError({ status: 503, message: "occupée", code: "DELIVERY-BUSY" });
    };
    fireEvent.click(screen.getByTestId("bouton-imprimer"));
    await screen.findByTestId("message-d-erreur");
    fireEvent.click(screen.getByTestId("bouton-imprimer"));
    await waitFor(() => expect(impressions).toHaveLength(2));
    // Another count is another order, chosen once the retry's answer is in.
    await screen.findByTestId("message-d-erreur");
    await waitFor(() => expect(screen.getByTestId<HTMLButtonElement>("copies-moins").disabled).toBe(false));
    fireEvent.click(screen.getByTestId("copies-moins"));
    impression = async () => ({ success: true });
    await waitFor(() => expect(screen.getByTestId<HTMLButtonElement>("bouton-imprimer").disabled).toBe(false));
    fireEvent.click(screen.getByTestId("bouton-imprimer"));
    await screen.findByText("impression");

    const [premiere, reprise, autre] = impressions;
    expect(premiere).toEqual({ copies: 2, image_type: "transformed", demande_id: expect.any(String) });
    expect(reprise?.demande_id).toBe(premiere?.demande_id);
    expect(autre).toMatchObject({ copies: 1, demande_id: expect.any(String) });
    expect(autre?.demande_id).not.toBe(premiere?.demande_id);
  });

  it("une commande déjà traitée par le moteur : retour aux résultats sans message", async () => {
    impression = async () => {
      throw new ApiError({ status: 409, message: "déjà", code: "DELIVERY-PRINT-DEJA-TRAITEE" });
    };
    monter();
    await screen.findByTestId("credit-de-tirages");
    fireEvent.click(screen.getByTestId("bouton-imprimer"));
    await screen.findByText("résultats");
    expect(impressions[0]?.demande_id).toEqual(expect.any(String));
  });

  it("sans politique des souvenirs : ni crédit ni identifiant de demande", async () => {
    options = { max_copies: 3 };
    monter();
    fireEvent.click(await screen.findByTestId("bouton-imprimer"));
    await screen.findByText("impression");
    expect(impressions).toEqual([{ copies: 1, image_type: "transformed" }]);
    expect(screen.queryByTestId("credit-de-tirages")).toBeNull();
  });
});

describe("impression refusée", () => {
  it("le refus est dit à l'invité ; au délai de l'écran, retour aux résultats avec la séance intacte", async () => {
    options = { max_copies: 3 };
    delai = 1;
    useSessionStore.setState({ currentJobId: "travail-1", captureMode: "photo_ia", capturedPhotoUrl: "/photo.jpg" });
    impression = async () => {
      throw new ApiError({ status: 409, message: "plus de tirages disponibles", code: "DELIVERY-QUOTA-REACHED" });
    };
    vi.useFakeTimers();
    monter();
    fireEvent.click(await vi.waitFor(() => screen.getByTestId("bouton-imprimer")));
    expect((await vi.waitFor(() => screen.getByTestId("message-d-erreur"))).textContent).toContain("Il n'y a plus de tirages disponibles pour cet événement.");

    // The journey's inactivity timer must not race the screen's own time-out: the guest comes
    // back to the results of this session, not home, nor to the results of an emptied one.
    await act(() => vi.advanceTimersByTimeAsync(1_000));
    await vi.waitFor(() => screen.getByText("résultats"));
    await act(() => vi.advanceTimersByTimeAsync(5_000));
    expect(screen.queryByText("accueil")).toBeNull();
    expect(screen.getByText("résultats")).toBeTruthy();
    expect(useSessionStore.getState()).toMatchObject({ currentJobId: "travail-1", captureMode: "photo_ia" });
  });
});
