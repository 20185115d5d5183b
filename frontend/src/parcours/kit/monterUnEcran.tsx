// For the screens' tests: one guest screen rendered at its route with the page's French
// texts and a query client that does not retry, beside stand-ins for the screens it may go
// to (a text, or an element of the test's own).
import type { ReactElement } from "react";
import { createMemoryRouter } from "react-router";

import { clientDEssai, rendreLeRouteur } from "../../socle/essais/rendreLeRouteur";

export function monterUnEcran(chemin: string, ecran: ReactElement, ailleurs: Readonly<Record<string, string | ReactElement>>) {
  const client = clientDEssai();
  const routeur = createMemoryRouter(
    [
      { path: chemin, element: ecran },
      ...Object.entries(ailleurs).map(([path, element]) => ({ path, element: typeof element === "string" ? <p>{element}</p> : element })),
    ],
    { initialEntries: [chemin] },
  );
  rendreLeRouteur(routeur, client);
  return routeur;
}
