// An address the session already knows (given on an earlier screen), to offer it again.
import { useQuery } from "@tanstack/react-query";

import { api } from "@pelmorane/port-moteur";

export function useEmailConnu(actif: boolean, pour?: string): string | null {
  const { data } = useQuery({
    queryKey: ["session-email-connu", pour ?? null],
    queryFn: async () => {
      try {
        return await api.session.emailConnu(pour);
      } catch (erreur) {
        console.warn("[useEmailConnu] adresse connue illisible, aucune proposée:", erreur);
        return null;
      }
    },
    enabled: actif,
    staleTime: Infinity,
    gcTime: 0,
    retry: false,
  });
  return actif ? (data ?? null) : null;
}
