// Whether the booth is online and the vendor's cloud reachable, as the engine sees it, polled
// for the frame's badge and the screens that offer online services.
import { useQuery } from "@tanstack/react-query";
import { apiClient } from "@pelmorane/port-moteur";

export interface Connectivite {
  enLigne: boolean;
  cloudJoignable: boolean;
}

export const INTERVALLE_DE_LA_CONNECTIVITE_MS = 10_000;
const INJOIGNABLE: Connectivite = Object.freeze({ enLigne: false, cloudJoignable: false });

export function lireLaConnectivite(reponse: unknown): Connectivite {
  const r = typeof reponse === "object" && reponse !== null ? (reponse as Record<string, unknown>) : {};
  return {
    enLigne: typeof r.is_online === "boolean" ? r.is_online : true,
    cloudJoignable: typeof r.cloud_reachable === "boolean" ? r.cloud_reachable : false,
  };
}

export async function demanderLaConnectivite(): Promise<Connectivite> {
  try {
    return lireLaConnectivite((await apiClient.get<unknown>("/system/connectivity")).data);
  } catch {
    return INJOIGNABLE;
  }
}

/** The connectivity record, or undefined until the first answer. */
export function useConnectivity(intervalMs: number = INTERVALLE_DE_LA_CONNECTIVITE_MS): Connectivite | undefined {
  return useQuery({
    queryKey: ["connectivity"],
    queryFn: demanderLaConnectivite,
    refetchInterval: intervalMs,
    staleTime: intervalMs,
    retry: false,
    // The engine is on this PC: asked even when the browser believes it is offline.
    networkMode: "always",
  }).data;
}

/** Online; true while unknown. */
export function useEnLigne(intervalMs?: number): boolean {
  return useConnectivity(intervalMs)?.enLigne ?? true;
}

/** The cloud is reachable; false while unknown. */
export function useCloudJoignable(intervalMs?: number): boolean {
  return useConnectivity(intervalMs)?.cloudJoignable ?? false;
}
