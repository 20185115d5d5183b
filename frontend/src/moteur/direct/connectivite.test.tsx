import { afterEach, describe, expect, it, vi } from "vitest";
import { renderHook, waitFor } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import type { ReactNode } from "react";
import { apiClient } from "@pelmorane/port-moteur";

import { lireLaConnectivite, useCloudJoignable, useEnLigne } from "./connectivite";

afterEach(() => vi.restoreAllMocks());

describe("connectivité", () => {
  it.each([
    [{ is_online: false, cloud_reachable: true }, { enLigne: false, cloudJoignable: true }],
    [{}, { enLigne: true, cloudJoignable: false }],
    [{ is_online: "oui", cloud_reachable: 1 }, { enLigne: true, cloudJoignable: false }],
    [null, { enLigne: true, cloudJoignable: false }],
  ])("%j → %j", (reponse, attendu) => {
    expect(lireLaConnectivite(reponse)).toEqual(attendu);
  });

  it("inconnue : en ligne, cloud injoignable ; un échec donne hors ligne, sans nouvel essai", async () => {
    const lecture = vi.spyOn(apiClient, "get").mockRejectedValue(new Error("moteur injoignable"));
    const client = new QueryClient({ defaultOptions: { queries: { retry: 3 } } });
    const enveloppe = ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
    const { result } = renderHook(() => ({ enLigne: useEnLigne(), cloud: useCloudJoignable() }), { wrapper: enveloppe });
    expect(result.current).toEqual({ enLigne: true, cloud: false });
    await waitFor(() => expect(result.current.enLigne).toBe(false));
    expect(lecture).toHaveBeenCalledTimes(1);
    expect(lecture).toHaveBeenCalledWith("/system/connectivity");
    client.clear();
  });
});
