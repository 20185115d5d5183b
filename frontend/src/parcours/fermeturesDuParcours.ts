// Requests that must reach the engine before the next journey starts (the cancellation of
// a payment left open): the screens register them, the idle screen waits for them, within
// a bound, before it resets the session.

const enAttente = new Set<Promise<unknown>>();

/** Registers a closing request; it leaves the list once settled, whatever its outcome. */
export function enregistrerUneFermeture(requete: Promise<unknown>): void {
  const suivie = requete.then(
    () => undefined,
    () => undefined,
  );
  enAttente.add(suivie);
  void suivie.then(() => enAttente.delete(suivie));
}

/** Resolves once every registered request has settled, or after `maximumMs`. */
export function attendreLesFermetures(maximumMs: number): Promise<void> {
  if (enAttente.size === 0) return Promise.resolve();
  return new Promise((resoudre) => {
    const minuterie = setTimeout(resoudre, Math.max(0, maximumMs));
    void Promise.all([...enAttente]).then(() => {
      clearTimeout(minuterie);
      resoudre();
    });
  });
}

/** How many requests are still on their way. */
export function fermeturesEnCours(): number {
  return enAttente.size;
}
