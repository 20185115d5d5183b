// For the screens' tests: one guest screen rendered at its route with the page's French
// texts and a query client that does not retry, beside stand-ins for the screens it may go
// to (a text, or an element of the test's own).
import type { ReactElement } from "react";
import { render } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { createMemoryRouter, RouterProvider } from "react-router";
import { I18nextProvider } from "react-i18next";

import { creerLInstance } from "../../app/textes/instance";

export function monterUnEcran(chemin: string, ecran: ReactElement, ailleurs: Readonly<Record<string, string | ReactElement>>) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const routeur = createMemoryRouter(
    [
      { path: chemin, element: ecran },
      ...Object.entries(ailleurs).map(([path, element]) => ({ path, element: typeof element === "string" ? <p>{element}</p> : element })),
    ],
    { initialEntries: [chemin] },
  );
  render(
    <I18nextProvider i18n={creerLInstance("fr")}>
      <QueryClientProvider client={client}>
        <RouterProvider router={routeur} />
      </QueryClientProvider>
    </I18nextProvider>,
  );
  return routeur;
}
