// The shared cache of engine reads. The engine runs on this PC, so requests go out even when
// the browser believes it is offline.
import { QueryClient } from "@tanstack/react-query";

export function creerLeClientDeRequetes(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: {
        networkMode: "always",
        retry: 2,
        staleTime: 5_000,
        refetchOnWindowFocus: false,
      },
      mutations: {
        networkMode: "always",
      },
    },
  });
}
