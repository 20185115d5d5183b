// The administrator PIN as the engine keeps and checks it, and the pending uploads read
// before quitting. Shared by the exit lock and the event list page.
import { useCallback, useEffect, useRef, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import {
  DELAI_DE_LA_RECUPERATION_DU_PIN_MS,
  DELAI_DE_L_ETAT_DE_SYNCHRO_MS,
  apiClient,
  estUneApiError,
} from "@pelmorane/port-moteur";

import { delaiDeVerrouillage, photosEnAttente, secondesRestantes } from "./reglesDuVerrou";

/**
 * The engine's factory PIN: a build setting of the page, shown in its texts and refused as a
 * new PIN; the engine's own, "5068", unless the build names four other digits.
 */
export function pinDUsine(reglage: string | undefined): string {
  return reglage !== undefined && /^\d{4}$/.test(reglage) ? reglage : "5068";
}
export const PIN_D_USINE: string = pinDUsine(import.meta.env.VITE_PIN_D_USINE);

export const CODE_PIN_VERROUILLE = "SECURITY-PIN-LOCKED";

export function estLeVerrouDuPin(erreur: unknown): boolean {
  return estUneApiError(erreur) && erreur.status === 429 && erreur.code === CODE_PIN_VERROUILLE;
}

export type VerificationDuPin = {
  verify: (pin: string) => Promise<boolean>;
  isLoading: boolean;
  error: string | null;
  errorValues: Record<string, unknown> | undefined;
  isLocked: boolean;
  reset: () => void;
};

export function useVerificationDuPin(maintenant: () => number = Date.now): VerificationDuPin {
  const [isLoading, setIsLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [finDuVerrou, setFinDuVerrou] = useState<number | null>(null);
  const [heure, setHeure] = useState(maintenant);
  // Read synchronously: a PIN typed faster than the engine answers is refused, not queued.
  const enCours = useRef(false);
  const verrou = useRef<number | null>(null);

  useEffect(() => {
    if (finDuVerrou === null) return;
    const minuterie = setInterval(() => {
      const t = maintenant();
      setHeure(t);
      if (t >= finDuVerrou) {
        verrou.current = null;
        setFinDuVerrou(null);
        setError(null);
      }
    }, 1_000);
    return () => clearInterval(minuterie);
  }, [finDuVerrou, maintenant]);

  const verify = useCallback(
    async (pin: string) => {
      if (enCours.current || (verrou.current !== null && maintenant() < verrou.current)) return false;
      enCours.current = true;
      setIsLoading(true);
      setError(null);
      try {
        const { data } = await apiClient.post<{ valid?: unknown }>("/settings/security/pin/verify", { pin });
        if (data?.valid === true) return true;
        setError("pin.error");
        return false;
      } catch (erreur) {
        if (estLeVerrouDuPin(erreur)) {
          const fin = maintenant() + delaiDeVerrouillage(estUneApiError(erreur) ? erreur.details : undefined) * 1_000;
          verrou.current = fin;
          setHeure(maintenant());
          setFinDuVerrou(fin);
          setError("pin.locked");
        } else {
          setError("pin.error");
        }
        return false;
      } finally {
        enCours.current = false;
        setIsLoading(false);
      }
    },
    [maintenant],
  );

  const reset = useCallback(() => {
    setError((e) => (verrou.current !== null ? e : null));
    setIsLoading(false);
  }, []);

  const isLocked = finDuVerrou !== null;
  return {
    verify,
    isLoading,
    error: isLocked ? "pin.locked" : error,
    errorValues: isLocked ? { seconds: secondesRestantes(finDuVerrou, heure) } : undefined,
    isLocked,
    reset,
  };
}

/** Whether the factory PIN is still in force; asked only while a PIN dialog is open. */
export function useStatutDuPin(actif: boolean) {
  const requete = useQuery({
    queryKey: ["pin-status"],
    queryFn: async () => (await apiClient.get<{ is_default?: unknown }>("/settings/security/pin")).data,
    staleTime: 0,
    retry: false,
    enabled: actif,
  });
  return {
    isDefault: requete.data?.is_default === true,
    isLoading: requete.isLoading,
    isError: requete.isError,
    refetch: requete.refetch,
  };
}

export type ReponseDeRecuperation = { code: string; message: string | null; email_sent_to: string | null };

export function useRecuperationDuPin() {
  const [enCours, setEnCours] = useState(false);
  const [reponse, setReponse] = useState<ReponseDeRecuperation | null>(null);
  const occupe = useRef(false);
  const demander = useCallback(async () => {
    if (occupe.current) return;
    occupe.current = true;
    setEnCours(true);
    try {
      const { data } = await apiClient.post<Record<string, unknown>>("/settings/security/pin/recover", undefined, {
        timeout: DELAI_DE_LA_RECUPERATION_DU_PIN_MS,
      });
      const texte = (v: unknown) => (typeof v === "string" ? v : null);
      setReponse({ code: texte(data?.code) ?? "", message: texte(data?.message), email_sent_to: texte(data?.email_sent_to) });
    } catch {
      setReponse({ code: "moteur_injoignable", message: null, email_sent_to: null });
    } finally {
      occupe.current = false;
      setEnCours(false);
    }
  }, []);
  const effacer = useCallback(() => setReponse(null), []);
  return { demander, enCours, reponse, effacer };
}

/** The guest sessions still to upload; null when the engine cannot say within 3 s. */
export async function lirePhotosEnAttente(): Promise<number | null> {
  const abandon = new AbortController();
  const delai = setTimeout(() => abandon.abort(), DELAI_DE_L_ETAT_DE_SYNCHRO_MS);
  try {
    const { data } = await apiClient.get<unknown>("/sync/status", { signal: abandon.signal, timeout: DELAI_DE_L_ETAT_DE_SYNCHRO_MS });
    return photosEnAttente(data);
  } catch {
    return null;
  } finally {
    clearTimeout(delai);
  }
}

/** Sets the first own PIN in place of the factory one. */
export async function definirLePin(nouveau: string): Promise<void> {
  await apiClient.put("/settings/security/pin", { current_pin: PIN_D_USINE, new_pin: nouveau });
}
