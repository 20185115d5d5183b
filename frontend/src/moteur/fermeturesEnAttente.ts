// Requests that close a journey (the cancellation of a payment left open) and that the
// next journey must not overtake: screens register them as they leave, the home screen
// waits for them, a bounded time, before it resets the engine's session.

export const ATTENTE_DES_FERMETURES_MS = 3_000;

const enAttente = new Set<Promise<void>>();

/** Kept until it settles, whatever its outcome. */
export function enregistrerUneFermeture(requete: Promise<unknown>): void {
  const suivie: Promise<void> = requete.then(
    () => {},
    () => {},
  );
  enAttente.add(suivie);
  void suivie.then(() => enAttente.delete(suivie));
}

/** Settles once every registered request has, or after `maxMs`. */
export async function attendreLesFermetures(maxMs: number = ATTENTE_DES_FERMETURES_MS): Promise<void> {
  if (enAttente.size === 0) return;
  let minuterie: ReturnType<typeof setTimeout> | undefined;
  const delai = new Promise<void>((r) => (minuterie = setTimeout(r, maxMs)));
  await Promise.race([Promise.all([...enAttente]).then(() => {}), delai]);
  clearTimeout(minuterie);
}
