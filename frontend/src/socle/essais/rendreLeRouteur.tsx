// For the page's tests: a router rendered inside what the page gives every screen, the
// French texts and a query client (one that does not retry unless the test brings its own).
import { render } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { I18nextProvider } from "react-i18next";
import { RouterProvider, type createMemoryRouter } from "react-router";

import { creerLInstance } from "../textes/instance";

export function clientDEssai() {
  return new QueryClient({ defaultOptions: { queries: { retry: false } } });
}

export function rendreLeRouteur(routeur: ReturnType<typeof createMemoryRouter>, client: QueryClient = clientDEssai()) {
  const rendu = render(
    <I18nextProvider i18n={creerLInstance("fr")}>
      <QueryClientProvider client={client}>
        <RouterProvider router={routeur} />
      </QueryClientProvider>
    </I18nextProvider>,
  );
  return { client, ...rendu };
}
