// The error route waits longer each time errors repeat, so that a screen failing in a loop
// does not hammer the kiosk: 5 s, then 30 s, then 300 s, back to 5 s after ten quiet minutes.

export const DELAIS_S = [5, 30, 300] as const;
export const FENETRE_DE_REMISE_A_ZERO_MS = 600_000;

export interface HistoriqueDesErreurs {
  /** Errors that already led home. */
  nombre: number;
  /** When the last one did. */
  dernier: number;
}

export function nouvelHistorique(): HistoriqueDesErreurs {
  return { nombre: 0, dernier: Number.NEGATIVE_INFINITY };
}

/** The countdown for the next return home; forgets old errors first. */
export function delaiSuivant(historique: HistoriqueDesErreurs, maintenant: number): number {
  if (maintenant - historique.dernier > FENETRE_DE_REMISE_A_ZERO_MS) historique.nombre = 0;
  return DELAIS_S[Math.min(historique.nombre, DELAIS_S.length - 1)] ?? DELAIS_S[2];
}

export function noterLeRetour(historique: HistoriqueDesErreurs, maintenant: number): void {
  historique.nombre += 1;
  historique.dernier = maintenant;
}

/** One record for the life of the page. */
export const historiqueDeLaPage = nouvelHistorique();
