// What the guard awaits of the update flow and of the back-office window. Until those are
// built, the check finds no update and the passage to configuration only says so; the guard
// takes both as parameters so that each of its decisions can be tried.

export type OffreDeMiseAJour = { genre: "obligatoire" | "automatique"; version: string };

const aucuneOffre: Promise<OffreDeMiseAJour | null> = Promise.resolve(null);

/** The start-up update check: one promise for the life of the page. */
export function verifierLaMiseAJourAuDemarrage(): Promise<OffreDeMiseAJour | null> {
  return aucuneOffre;
}

/** Hands the kiosk over to the back-office for configuration. */
export function passerEnConfiguration(eventId: string | null, access: string): Promise<void> {
  console.info("[StartupGuard] passage en configuration demandé", { eventId, access });
  return Promise.resolve();
}
