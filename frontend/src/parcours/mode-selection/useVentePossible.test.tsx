// The mode screen's reading of the sale state: the badges' sale answer, and the means of
// payment handed on to the payment screen.
import { act, renderHook, waitFor } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError, apiClient } from "@pelmorane/port-moteur";

import { useDerniersMoyens } from "../../commerce-et-effets/paiement/derniersMoyens";
import { useVentePossible } from "./useVentePossible";

function enveloppe({ children }: { children: ReactNode }) {
  return <QueryClientProvider client={new QueryClient()}>{children}</QueryClientProvider>;
}

let lectures: number;
let etat: () => Promise<unknown>;

beforeEach(() => {
  lectures = 0;
  useDerniersMoyens.setState({ moyens: [{ type: "qr", utilisable: true }] });
  vi.spyOn(apiClient, "get").mockImplementation(async (chemin: string) => {
    if (chemin !== "/commerce/etat") throw new Error("route inattendue " + chemin);
    lectures += 1;
    return { data: await etat() };
  });
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("état de la vente à l'écran des modes", () => {
  it("les moyens lus passent au paiement, la vente possible aux pastilles", async () => {
    etat = async () => ({
      vente_possible: true,
      moyens: [
        { type: "carte", etat: "pret" },
        { type: "qr", proposable: false },
      ],
    });
    const { result } = renderHook(() => useVentePossible(true), { wrapper: enveloppe });
    await waitFor(() => expect(result.current).toBe("oui"));
    expect(useDerniersMoyens.getState().moyens).toEqual([
      { type: "qr", utilisable: false },
      { type: "carte", utilisable: true },
    ]);
  });

  it("les moyens de l'événement quand la séance n'en a pas ; une lecture refusée ne change rien", async () => {
    etat = async () => ({ evenement: { vente_possible: false, moyens: [{ type: "carte", etat: "pret" }] } });
    const { result, unmount } = renderHook(() => useVentePossible(true), { wrapper: enveloppe });
    await waitFor(() => expect(result.current).toBe("non"));
    expect(useDerniersMoyens.getState().moyens).toEqual([{ type: "carte", utilisable: true }]);
    unmount();

    etat = async () => {
      throw new ApiError({ status: 503, message: "indisponible" });
    };
    const refus = renderHook(() => useVentePossible(true), { wrapper: enveloppe });
    await waitFor(() => expect(refus.result.current).toBe("inconnue"));
    expect(useDerniersMoyens.getState().moyens).toEqual([{ type: "carte", utilisable: true }]);
  });

  it("un événement qui ne vend pas ne demande rien", async () => {
    etat = async () => ({ moyens: [{ type: "carte", etat: "pret" }] });
    vi.useFakeTimers();
    const { result } = renderHook(() => useVentePossible(false), { wrapper: enveloppe });
    expect(result.current).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(lectures).toBe(0);
    expect(useDerniersMoyens.getState().moyens).toEqual([{ type: "qr", utilisable: true }]);
  });
});
