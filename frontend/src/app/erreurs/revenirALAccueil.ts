// Where the kiosk goes back to when its screen cannot go on.

export const ROUTE_D_ACCUEIL = "/booth/idle";

export function estUneRouteDuBooth(chemin: string): boolean {
  return chemin === "/booth" || chemin.startsWith("/booth/");
}

interface RouteurMinimal {
  state: { location: { pathname: string } };
  navigate: (chemin: string, options?: { replace?: boolean }) => unknown;
}

/** A guest screen goes back to the idle screen (the engine was lost under it). */
export function revenirALAccueil(routeur: RouteurMinimal): void {
  const chemin = routeur.state.location.pathname;
  if (estUneRouteDuBooth(chemin) && chemin !== ROUTE_D_ACCUEIL) void routeur.navigate(ROUTE_D_ACCUEIL, { replace: true });
}
