import type { AxiosInstance } from "axios";
import { BASE_API } from "../origine";
import { lire, poster, segment, type Reponse } from "./commun";

export const CODE_EFFET_NON_APPLICABLE = "EFFETS-NON-APPLICABLE";
export const CODE_EFFET_SANS_SEANCE = "EFFETS-SANS-SEANCE";

export function groupeEffets(client: AxiosInstance) {
  return {
    apercu: () => lire<Reponse<object>>(client, "/effets/apercu"),
    apercuDe: (effet: string) => `${BASE_API}/effets/apercu/${segment(effet)}`,
    vignetteDe: (effet: string) => `${BASE_API}/effets/vignette/${segment(effet)}`,
    preparer: (effet: string) => poster<Reponse<object>>(client, "/effets/preparer", { effet }),
    choisir: (effet: string, demandeId: string) =>
      poster<Reponse<{ job_id?: string | null; pret?: boolean }>>(client, "/effets/choisir", {
        effet,
        demande_id: demandeId,
      }),
  };
}
