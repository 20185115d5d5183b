// The sale state's reading: after an order, the old value stays on screen while the new one
// is on its way, and that wait is said so that nothing is sold twice.
import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api } from "@pelmorane/port-moteur";

import { SESSION_INITIALE, useSessionStore } from "../moteur/sessionStore";
import { useLectureDuCommerce } from "./lectureDuCommerce";

let attentes: ((etat: unknown) => void)[];

beforeEach(() => {
  attentes = [];
  useSessionStore.setState({ ...SESSION_INITIALE, sessionId: "s-1" });
  vi.spyOn(api.commerce, "etat").mockImplementation(() => new Promise((resoudre) => attentes.push(resoudre)) as never);
});

afterEach(() => vi.restoreAllMocks());

const extraire = (etat: unknown) => (etat as { n?: number } | null)?.n ?? null;

describe("lecture du commerce", () => {
  it("relire : l'ancienne valeur reste, marquée en relecture jusqu'à la nouvelle", async () => {
    const { result } = renderHook(() => useLectureDuCommerce("essai-relecture", extraire, true));
    expect(result.current).toMatchObject({ valeur: null, aJour: false, relectureEnCours: false });
    await act(async () => attentes[0]!({ n: 1 }));
    expect(result.current).toMatchObject({ valeur: 1, aJour: true, relectureEnCours: false });

    act(() => result.current.relire());
    await waitFor(() => expect(attentes).toHaveLength(2));
    expect(result.current).toMatchObject({ valeur: 1, aJour: true, relectureEnCours: true });
    await act(async () => attentes[1]!({ n: 2 }));
    expect(result.current).toMatchObject({ valeur: 2, relectureEnCours: false });
  });

  it("une relecture ratée la termine aussi, sur la valeur de rien", async () => {
    vi.mocked(api.commerce.etat).mockImplementation(() => Promise.reject(new Error("moteur absent")));
    const { result } = renderHook(() => useLectureDuCommerce("essai-echec", extraire, true));
    await waitFor(() => expect(result.current.aJour).toBe(true));
    act(() => result.current.relire());
    await waitFor(() => expect(result.current.relectureEnCours).toBe(false));
    expect(result.current.valeur).toBeNull();
  });
});
