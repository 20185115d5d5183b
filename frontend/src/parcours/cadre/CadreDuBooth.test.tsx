// The frame around a screen: its logo or title, its veil while a language loads, its badge,
// and the booth error screen that replaces a screen that failed to draw.
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { createMemoryRouter, Outlet, RouterProvider } from "react-router";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { apiClient } from "@pelmorane/port-moteur";

import { creerLInstance } from "../../socle/textes/instance";
import { useSystemTexts } from "../../socle/textes/useSystemTexts";
import { useSessionStore } from "../../moteur/sessionStore";
import { oublierLesPolicesChargees } from "../../moteur/configuration/policesWeb";
import { CadreDuBooth } from "./CadreDuBooth";

let client: QueryClient;
let config: Record<string, unknown>;
let retenir: Promise<void> | null;
let appelsDuRuntime = 0;
let casse = true;

function Casse(): never {
  throw Object.assign(new Error("écran cassé"), { code: casse ? "CAPTURE-VIDEO-003" : "" });
}

function TexteSysteme() {
  const t = useSystemTexts("boothSystem");
  return <p data-testid="texte-systeme">{t("errors.generic")}</p>;
}

function monter(chemin: string) {
  const routeur = createMemoryRouter(
    [
      {
        path: "/booth",
        element: (
          <CadreDuBooth enLigne={false}>
            <Outlet />
          </CadreDuBooth>
        ),
        children: [
          { path: "idle", element: <p data-testid="accueil">accueil</p> },
          { path: "capture", element: <Casse /> },
          { path: "results", element: <TexteSysteme /> },
        ],
      },
    ],
    { initialEntries: [chemin] },
  );
  render(
    <I18nextProvider i18n={creerLInstance("en")}>
      <QueryClientProvider client={client}>
        <RouterProvider router={routeur} />
      </QueryClientProvider>
    </I18nextProvider>,
    // A screen that throws during the router's transition is drawn again synchronously: React
    // reports that retry, which the boundary's own report already covers.
    { onRecoverableError: () => {} },
  );
  return routeur;
}

beforeEach(() => {
  client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  config = {};
  retenir = null;
  appelsDuRuntime = 0;
  casse = true;
  vi.spyOn(apiClient, "get").mockImplementation(async (chemin: string) => {
    if (chemin.startsWith("/runtime/active")) {
      appelsDuRuntime += 1;
      if (retenir) await retenir;
      return { data: { config, default_language: "fr" } };
    }
    if (chemin === "/delivery/print/counter") return { data: { remaining: 40, capacity: 100 } };
    return { data: {} };
  });
  useSessionStore.setState({ language: "fr" });
  for (const methode of ["log", "warn", "error"] as const) vi.spyOn(console, methode).mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  client.clear();
  vi.useRealTimers();
  vi.restoreAllMocks();
  for (const lien of document.head.querySelectorAll("link")) lien.remove();
  oublierLesPolicesChargees();
});

describe("écran d'erreur du booth", () => {
  it("montre le code de l'erreur, compte 5 s, puis ramène à l'accueil en gardant le cadre", async () => {
    vi.useFakeTimers();
    const routeur = monter("/booth/capture");
    await act(async () => vi.advanceTimersByTimeAsync(0));
    const ecran = screen.getByTestId("ecran-d-erreur-du-booth");
    expect(screen.getByTestId("cadre-du-booth").contains(ecran)).toBe(true);
    expect(ecran.textContent).toContain("Something went wrong.");
    expect(ecran.textContent).toContain("Returning to home screen in 5s...");
    expect(screen.getByTestId("code-de-l-erreur").textContent).toBe("CAPTURE-VIDEO-003");
    expect(console.error).toHaveBeenCalledWith("[Booth] Render error caught by ErrorBoundary:", expect.objectContaining({ message: "écran cassé" }));
    await act(async () => vi.advanceTimersByTimeAsync(4_000));
    expect(ecran.textContent).toContain("Returning to home screen in 1s...");
    await act(async () => vi.advanceTimersByTimeAsync(1_000));
    expect(routeur.state.location.pathname).toBe("/booth/idle");
    expect(routeur.state.historyAction).toBe("REPLACE");
    expect(screen.getByTestId("accueil")).toBeTruthy();
    expect(screen.queryByTestId("ecran-d-erreur-du-booth")).toBeNull();
  });

  it("sans code, BOOTH-RENDER ; les détails techniques et le contact du loueur quand l'assistance les demande", async () => {
    casse = false;
    config = { assistance_loueur: { active: true, details_techniques: true, sur_erreurs: true, telephone: "01 23 45 67 89", presentation: "qr" } };
    monter("/booth/capture");
    await waitFor(() => expect(screen.getByTestId("ecran-d-erreur-du-booth").textContent).toContain("écran cassé"));
    expect(screen.getByTestId("code-de-l-erreur").textContent).toBe("BOOTH-RENDER");
    const contact = screen.getByTestId("contact-loueur");
    expect(screen.getByTestId("ecran-d-erreur-du-booth").contains(contact)).toBe(true);
    expect(contact.textContent).toContain("01 23 45 67 89");
  });

  it("sans sur_erreurs, pas de contact du loueur sur l'écran d'erreur", async () => {
    config = { assistance_loueur: { active: true, telephone: "01 23 45 67 89" } };
    monter("/booth/capture");
    await screen.findByTestId("ecran-d-erreur-du-booth");
    expect(screen.queryByTestId("contact-loueur")).toBeNull();
  });
});

describe("logo et titre", () => {
  it("un logo qui ne se charge pas est caché, dit, et la configuration relue", async () => {
    config = { global_logo: "/media/logo.png", global_logo_size: "grand" };
    monter("/booth/idle");
    const logo = await screen.findByTestId("logo-du-cadre");
    expect(logo.getAttribute("src")).toMatch(/^http:\/\/localhost:\d+\/media\/logo\.png$/);
    expect(logo.style.height).toBe("9.1vh");
    expect(document.documentElement.style.getPropertyValue("--reserve-du-logo")).toContain("9.1vh");
    const avant = appelsDuRuntime;
    fireEvent.error(logo);
    expect(screen.queryByTestId("logo-du-cadre")).toBeNull();
    expect(console.warn).toHaveBeenCalledWith("[CadreDuBooth] Erreur chargement logo:", "/media/logo.png");
    await waitFor(() => expect(appelsDuRuntime).toBe(avant + 1));
    // The same address stays hidden after the new record; the reserve falls back to scale 100.
    expect(screen.queryByTestId("logo-du-cadre")).toBeNull();
    expect(document.documentElement.style.getPropertyValue("--reserve-du-logo")).toContain("7vh");
  });

  it("en mode titre : le titre de l'écran dans sa police, chargée une fois", async () => {
    config = {
      global_logo: "/media/logo.png",
      screens: [{ screen_id: "idle", options: { logo_mode: "title", title_text: "Mariage", title_font: "Great Vibes", title_color: "#ffcc00" } }],
    };
    monter("/booth/idle");
    const titre = await screen.findByTestId("titre-du-cadre");
    expect(titre.textContent).toBe("Mariage");
    expect(titre.style.color).toBe("rgb(255, 204, 0)");
    expect(screen.queryByTestId("logo-du-cadre")).toBeNull();
    const lien = document.getElementById("google-font-title-Great-Vibes");
    expect(lien?.getAttribute("href")).toBe("https://fonts.googleapis.com/css2?family=Great%20Vibes:wght@400;500;600;700&display=swap");
  });

  it.each(["hidden", "none"])("mode %s : ni logo ni titre", async (mode) => {
    config = { global_logo: "/media/logo.png", screens: [{ screen_id: "idle", options: { logo_mode: mode } }] };
    monter("/booth/idle");
    await screen.findByTestId("accueil");
    await waitFor(() => expect(appelsDuRuntime).toBe(1));
    expect(screen.queryByTestId("logo-du-cadre")).toBeNull();
    expect(screen.queryByTestId("titre-du-cadre")).toBeNull();
  });
});

describe("voile, badge et langue du cadre", () => {
  it("le voile couvre l'écran pendant que la configuration d'une nouvelle langue arrive", async () => {
    monter("/booth/idle");
    await waitFor(() => expect(appelsDuRuntime).toBe(1));
    const voile = screen.getByTestId("voile-du-cadre");
    await waitFor(() => expect(voile.style.opacity).toBe("0"));
    let liberer: () => void = () => {};
    retenir = new Promise((r) => (liberer = r));
    act(() => useSessionStore.getState().setLanguage("en"));
    await waitFor(() => expect(voile.style.opacity).toBe("1"));
    await act(async () => liberer());
    await waitFor(() => expect(voile.style.opacity).toBe("0"));
  });

  it("le compteur d'impressions sur les écrans d'impression ; la connexion perdue quand le badge est activé", async () => {
    config = { print_counter_display: "print", connectivity_badge_enabled: true };
    const routeur = monter("/booth/results");
    const badge = await screen.findByTestId("badge-compteur-d-impressions");
    expect(badge.textContent).toBe("40");
    expect(screen.getByTestId("barre-du-compteur").style.width).toBe("40%");
    expect(screen.getByTestId("badge-de-connexion").title).toBe("Hors-ligne");
    await act(() => routeur.navigate("/booth/idle"));
    expect(screen.queryByTestId("badge-compteur-d-impressions")).toBeNull();
  });

  it("les textes système des écrans suivent la langue du cadre quand l'invité n'en a pas", async () => {
    useSessionStore.setState({ language: "" });
    config = {};
    monter("/booth/results");
    await waitFor(() => expect(screen.getByTestId("texte-systeme").textContent).toBe("Une erreur est survenue. Vous pouvez réessayer."));
  });
});
