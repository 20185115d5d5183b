// One screen's view of the runtime configuration: its record resolved against the event's
// globals and the built-in defaults, so that a screen the engine leaves out still has a
// title, colours and a time-out.
import { useMemo } from "react";

import { useLangueDesTextes } from "../../socle/textes/useSystemTexts";
import { delaiDeLEcran, resoudreLEcran, textesDeLEcran } from "./configurationActive";
import { useRuntimeConfig } from "./useRuntimeConfig";

export function useScreenConfig(screenId: string) {
  const { getScreen, config, isLoading, error, refetch, relire } = useRuntimeConfig();
  const screenConfig = getScreen(screenId);
  // The built-in texts under the engine's, in the guest's language.
  const langue = useLangueDesTextes();
  const bundle = useMemo(() => resoudreLEcran(screenId, screenConfig, config, langue), [screenId, screenConfig, config, langue]);
  const texts = useMemo(() => textesDeLEcran(screenId, screenConfig, langue), [screenId, screenConfig, langue]);
  return {
    bundle,
    texts,
    options: bundle.options,
    assets: bundle.assets,
    timeout: delaiDeLEcran(screenId, screenConfig, isLoading),
    isLoading,
    error,
    screenConfig,
    refetch,
    relire,
  };
}

export function useScreenTimeout(screenId: string): number {
  return useScreenConfig(screenId).timeout;
}
