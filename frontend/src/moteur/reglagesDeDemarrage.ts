// The start-up settings the operator chose in the back-office, shared by the start-up pages
// and the booth layout through one cached query.
import { useQuery } from "@tanstack/react-query";
import { apiClient } from "@pelmorane/port-moteur";

export const CLE_DES_REGLAGES_DE_DEMARRAGE = ["startup", "config"] as const;

export type ReglagesDeDemarrage = Record<string, unknown> & {
  mode?: unknown;
  fullscreen?: unknown;
};

export async function lireLesReglagesDeDemarrage(): Promise<ReglagesDeDemarrage> {
  const { data } = await apiClient.get<unknown>("/settings/startup");
  return typeof data === "object" && data !== null && !Array.isArray(data) ? (data as ReglagesDeDemarrage) : {};
}

export function useReglagesDeDemarrage() {
  return useQuery({
    queryKey: CLE_DES_REGLAGES_DE_DEMARRAGE,
    queryFn: lireLesReglagesDeDemarrage,
    staleTime: 30_000,
    retry: 2,
  });
}
