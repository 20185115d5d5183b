import type { AxiosInstance } from "axios";
import { lire, type Reponse } from "./commun";

export type ConfigurationActive = Reponse<{ config?: Reponse<{ language?: string; event_id?: string }> }>;

export function groupeRuntime(client: AxiosInstance) {
  return {
    getActive: (language?: string) =>
      lire<ConfigurationActive>(client, "/runtime/active", language ? { params: { language } } : undefined),
  };
}
