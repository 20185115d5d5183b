import type { AxiosInstance } from "axios";
import { BASE_API } from "../origine";
import { lire, segment, type Reponse } from "./commun";

export type MasqueDEvenement = Reponse<{ id: string; modifie_le?: string | null; original_filename?: string }>;

// A date-time whose zone is stated, so that two of them compare for real.
const DATE_AVEC_ZONE = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(:\d{2}(\.\d+)?)?(Z|[+-]\d{2}:\d{2})$/;

function instantDe(valeur: unknown): number | null {
  if (typeof valeur !== "string" || !DATE_AVEC_ZONE.test(valeur)) return null;
  const instant = Date.parse(valeur);
  return Number.isNaN(instant) ? null : instant;
}

/**
 * One entry per mask id, in first-seen order: a later duplicate replaces the kept one only
 * when it is dated later (with a zone) than the kept one, or the kept one has no valid date.
 */
export function normaliserLesMasques<T>(reponse: T): T {
  if (!reponse || typeof reponse !== "object" || !Array.isArray((reponse as { masks?: unknown }).masks)) return reponse;
  const gardes = new Map<string, MasqueDEvenement>();
  for (const entree of (reponse as unknown as { masks: unknown[] }).masks) {
    if (!entree || typeof entree !== "object" || typeof (entree as { id?: unknown }).id !== "string") continue;
    const masque = entree as MasqueDEvenement;
    const garde = gardes.get(masque.id);
    if (!garde) {
      gardes.set(masque.id, masque);
      continue;
    }
    const nouveau = instantDe(masque.modifie_le);
    if (nouveau === null) continue;
    const ancien = instantDe(garde.modifie_le);
    if (ancien === null || nouveau > ancien) gardes.set(masque.id, masque);
  }
  const masks = [...gardes.values()];
  return { ...reponse, masks, count: masks.length };
}

export function groupeEventMasks(client: AxiosInstance) {
  return {
    list: async (eventId: string) =>
      normaliserLesMasques(
        await lire<Reponse<{ masks: MasqueDEvenement[]; count: number }>>(client, `/events/${segment(eventId)}/masks`),
      ),
    getThumbnailUrl: (eventId: string, maskId: string) =>
      `${BASE_API}/events/${segment(eventId)}/masks/${segment(maskId)}/thumbnail?taille=vignette`,
  };
}
