// The event's runtime configuration in the guest's language: asked once per language and
// kept for the page's life, until the engine says that it changed.
import { useCallback, useMemo } from "react";
import { keepPreviousData, useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { apiClient } from "@pelmorane/port-moteur";

import { useSessionStore } from "../sessionStore";
import {
  CONFIGURATION_VIDE,
  lireLaConfigurationActive,
  type ConfigurationActive,
  type EnregistrementDEcran,
  type Theme,
} from "./configurationActive";

export const CLE_DE_LA_CONFIGURATION = "runtime-config";
/** A language nobody uses any more leaves the cache after half an hour. */
export const DUREE_DANS_LE_CACHE_MS = 1_800_000;

export function cleDeLaConfiguration(langue: string) {
  return [CLE_DE_LA_CONFIGURATION, langue] as const;
}

/** "/runtime/active?language=xx", or without the query for the event's default language. */
export function cheminDeLaConfiguration(langue: string): string {
  // Encoded so that a stored language can only ever be that query's value.
  return langue ? `/runtime/active?language=${encodeURIComponent(langue)}` : "/runtime/active";
}

/** One request of the record; a reply without a body gives null. */
export async function demanderLaConfiguration(langue: string, signal?: AbortSignal): Promise<ConfigurationActive | null> {
  const reponse = await apiClient.get<unknown>(cheminDeLaConfiguration(langue), { signal });
  const corps = reponse.data;
  if (corps === null || corps === undefined || corps === "") return null;
  const { configuration, ecartes, refuses } = lireLaConfigurationActive(corps);
  if (ecartes.length > 0)
    console.warn(
      `[useRuntimeConfig] configuration « ${langue || "défaut"} » : valeurs illisibles remplacées par les valeurs intégrées :`,
      ecartes.join(", "),
    );
  for (const { champ, valeur } of refuses)
    console.warn(`[useRuntimeConfig] ${champ} refusé (ni une couleur ni un nom de police) : ${JSON.stringify(valeur.slice(0, 120))} ; la valeur de repli s'applique`);
  return configuration;
}

/** Every cached language is fetched again (engine events, event activation, failed logo, back-office). */
export function invaliderLaConfiguration(client: QueryClient): Promise<void> {
  return client.invalidateQueries({ queryKey: [CLE_DE_LA_CONFIGURATION] });
}

export function useRuntimeConfig() {
  const langue = useSessionStore((etat) => etat.language);
  const client = useQueryClient();
  const requete = useQuery({
    queryKey: cleDeLaConfiguration(langue),
    queryFn: ({ signal }) => demanderLaConfiguration(langue, signal),
    staleTime: Number.POSITIVE_INFINITY,
    gcTime: DUREE_DANS_LE_CACHE_MS,
    retry: 2,
    // The previous language's record stays on screen while the new one loads.
    placeholderData: keepPreviousData,
  });
  const enregistrement = requete.data ?? CONFIGURATION_VIDE;
  const { screens, themes } = enregistrement;

  const getScreen = useCallback(
    (id: string): EnregistrementDEcran | undefined => screens.find((ecran) => ecran.screen_id === id),
    [screens],
  );
  const getTheme = useCallback((id: unknown): Theme | undefined => themes.find((theme) => theme.id === id), [themes]);
  const relire = useCallback(
    () =>
      client.fetchQuery({
        queryKey: cleDeLaConfiguration(langue),
        queryFn: ({ signal }) => demanderLaConfiguration(langue, signal),
        staleTime: 0,
        retry: false,
        gcTime: DUREE_DANS_LE_CACHE_MS,
      }),
    [client, langue],
  );

  const { isLoading, error, refetch, isSuccess, isPlaceholderData, isFetching } = requete;
  return useMemo(
    () => ({
      config: enregistrement.config,
      themes,
      screens,
      availableLanguages: enregistrement.availableLanguages,
      boothMode: enregistrement.boothMode,
      defaultLanguage: enregistrement.defaultLanguage,
      getScreen,
      getTheme,
      relire,
      isLoading,
      error,
      refetch,
      isSuccess,
      isPlaceholderData,
      isFetching,
    }),
    [enregistrement, themes, screens, getScreen, getTheme, relire, isLoading, error, refetch, isSuccess, isPlaceholderData, isFetching],
  );
}

export type RuntimeConfig = ReturnType<typeof useRuntimeConfig>;
