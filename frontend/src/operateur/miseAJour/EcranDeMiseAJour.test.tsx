import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { RouterProvider, createMemoryRouter } from "react-router";

import { creerLInstance } from "../../socle/textes/instance";
import { EcranDeMiseAJour, type MiseAJourProposee } from "./EcranDeMiseAJour";
import { creerLeFluxDeMiseAJour, enOffre, type MiseAJourBrute, type OffreDeMiseAJour, type RappelsDeLaMiseAJour, type ResultatDeLaMiseAJour } from "./fluxDeMiseAJour";

const offre = { version: "1.0.0", notes: null, isMandatory: true, raw: {} } as OffreDeMiseAJour;

function monter(genre: "obligatoire" | "automatique" | null, installer: (r: RappelsDeLaMiseAJour) => Promise<ResultatDeLaMiseAJour>) {
  const source: MiseAJourProposee = {
    miseAJourProposee: () => (genre ? offre : null),
    typeDeLaMiseAJourProposee: () => genre,
    abandonnerLaMiseAJour: vi.fn(),
    installerLaMiseAJourProposee: vi.fn((_o, r: RappelsDeLaMiseAJour) => installer(r)),
    reprendreLeMoteur: vi.fn(() => Promise.resolve()),
  };
  const routeur = createMemoryRouter(
    [
      { path: "/startup/mise-a-jour", element: <EcranDeMiseAJour source={source} /> },
      { path: "/", element: <p data-testid="racine" /> },
    ],
    { initialEntries: ["/", "/startup/mise-a-jour"], initialIndex: 1 },
  );
  render(
    <I18nextProvider i18n={creerLInstance("fr")}>
      <RouterProvider router={routeur} />
    </I18nextProvider>,
  );
  return { source, routeur };
}

const etat = () => screen.getByTestId("etat-de-la-mise-a-jour").textContent;

/** The real flow behind the screen, over a shell whose commands answer `reponses` (an Error rejects). */
function parLeFlux(reponses: Record<string, unknown>, installer: () => Promise<void>) {
  const brute = () =>
    ({ version: "1.0.0", body: null, rawJson: {}, download: () => Promise.resolve(), install: installer, close: () => Promise.resolve() }) as unknown as MiseAJourBrute;
  const appels: string[] = [];
  const flux = creerLeFluxDeMiseAJour({
    check: () => Promise.resolve(brute()),
    invoke: ((commande: string) => {
      appels.push(commande);
      const r = commande in reponses ? reponses[commande] : null;
      return r instanceof Error ? Promise.reject(r.message) : Promise.resolve(r);
    }) as never,
    dansVantor: () => true,
    telechargementDuLanceur: { version: () => Promise.resolve(null), installer: () => Promise.resolve() },
  });
  return { appels, installer: (_r: RappelsDeLaMiseAJour) => flux.runUpdate(enOffre(brute()), _r) };
}

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("écran de mise à jour", () => {
  it("sans offre : retour à « / » en remplaçant l'entrée", async () => {
    const { routeur } = monter(null, () => Promise.resolve({ ok: true }));
    await screen.findByTestId("racine");
    expect(routeur.state.historyAction).toBe("REPLACE");
  });

  it("obligatoire : progression, ralenti, puis refus du verrou → « pas prête » et « continuer »", async () => {
    let rappels!: RappelsDeLaMiseAJour;
    let finir!: (r: ResultatDeLaMiseAJour) => void;
    const { source, routeur } = monter("obligatoire", (r) => {
      rappels = r;
      return new Promise((f) => (finir = f));
    });
    expect(screen.getByText("Mise à jour obligatoire")).toBeTruthy();
    expect(etat()).toBe("");
    fireEvent.click(screen.getByTestId("installer-la-mise-a-jour"));
    expect(etat()).toBe("Téléchargement…");
    act(() => rappels.progress(42));
    expect(etat()).toBe("Téléchargement… 42 %");
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("42");
    act(() => rappels.stalled(true));
    expect(etat()).toBe("Téléchargement ralenti… Vérifiez la connexion Internet.");
    expect(screen.queryByRole("progressbar")).toBeNull();
    act(() => rappels.phase("installing"));
    expect(etat()).toBe("Installation en cours : la borne va redémarrer.");
    await act(async () => finir({ ok: false, reason: "busy_backend" }));
    expect(etat()).toMatch(/^La borne n'est pas prête/);
    fireEvent.click(screen.getByText("Continuer sans mettre à jour"));
    await screen.findByTestId("racine");
    expect(source.abandonnerLaMiseAJour).toHaveBeenCalled();
    expect(routeur.state.historyAction).toBe("REPLACE");
  });

  it("obligatoire, échec du téléchargement : le texte d'échec, on peut réessayer", async () => {
    const { source } = monter("obligatoire", () => Promise.reject(new Error("plantage")));
    fireEvent.click(screen.getByTestId("installer-la-mise-a-jour"));
    await screen.findByText(/Le téléchargement a échoué/);
    fireEvent.click(screen.getByTestId("installer-la-mise-a-jour"));
    expect(source.installerLaMiseAJourProposee).toHaveBeenCalledTimes(2);
  });

  it("obligatoire, installation ratée et relance refusée : verrou rendu, échec affiché, « continuer » offert", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { appels, installer } = parLeFlux({ backend_is_quiet_now: true, restart_app_for_recovery: new Error("relance impossible") }, () =>
      Promise.reject(new Error("installeur absent")),
    );
    const { source } = monter("obligatoire", installer);
    let reprendre!: () => void;
    vi.mocked(source.reprendreLeMoteur).mockImplementation(() => new Promise((f) => (reprendre = f)));
    fireEvent.click(screen.getByTestId("installer-la-mise-a-jour"));
    await screen.findByText(/Le téléchargement a échoué/);
    expect(appels.slice(-2)).toEqual(["restart_app_for_recovery", "release_update_lock"]);
    expect(screen.getByTestId<HTMLButtonElement>("installer-la-mise-a-jour").disabled).toBe(false);
    expect(source.reprendreLeMoteur).not.toHaveBeenCalled();
    // The engine, stopped for the install, is asked back before the start-up routes run.
    fireEvent.click(screen.getByText("Continuer sans mettre à jour"));
    expect(source.reprendreLeMoteur).toHaveBeenCalledTimes(1);
    await act(async () => {});
    expect(screen.queryByTestId("racine")).toBeNull();
    await act(async () => reprendre());
    await screen.findByTestId("racine");
    expect(source.abandonnerLaMiseAJour).toHaveBeenCalled();
  });

  it("obligatoire, nouvel essai refusé après une installation ratée : le moteur arrêté repart quand même en continuant", async () => {
    let essais = 0;
    const { source } = monter("obligatoire", async (r) => {
      essais += 1;
      if (essais > 1) return { ok: false, reason: "backend_unknown" };
      r.phase("installing");
      throw new Error("relance refusée");
    });
    fireEvent.click(screen.getByTestId("installer-la-mise-a-jour"));
    await screen.findByText(/Le téléchargement a échoué/);
    fireEvent.click(screen.getByTestId("installer-la-mise-a-jour"));
    await screen.findByText(/La borne n'est pas prête/);
    fireEvent.click(screen.getByText("Continuer sans mettre à jour"));
    await screen.findByTestId("racine");
    expect(source.reprendreLeMoteur).toHaveBeenCalledTimes(1);
  });

  it("obligatoire, verrou impossible à rendre : échec affiché plutôt que « pas prête »", async () => {
    const { installer } = parLeFlux({ backend_is_quiet_now: false, release_update_lock: new Error("verrou perdu") }, () => Promise.resolve());
    const { source } = monter("obligatoire", installer);
    fireEvent.click(screen.getByTestId("installer-la-mise-a-jour"));
    await screen.findByText(/Le téléchargement a échoué/);
    // The engine was never stopped: the way on asks nothing of it.
    fireEvent.click(screen.getByText("Continuer sans mettre à jour"));
    await screen.findByTestId("racine");
    expect(source.reprendreLeMoteur).not.toHaveBeenCalled();
  });

  it("automatique, relance refusée : démarrage normal, la raison au journal", async () => {
    vi.useFakeTimers();
    vi.spyOn(console, "error").mockImplementation(() => {});
    const avertissement = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { appels, installer } = parLeFlux({ backend_is_quiet_now: true, restart_app_for_recovery: new Error("relance impossible") }, () =>
      Promise.reject(new Error("installeur absent")),
    );
    const { source } = monter("automatique", installer);
    await act(async () => vi.advanceTimersByTimeAsync(10_000));
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByTestId("racine")).toBeTruthy();
    expect(avertissement).toHaveBeenCalledWith("[MiseAJour] installation automatique non faite (download_failed) : démarrage normal");
    expect(appels.at(-1)).toBe("release_update_lock");
    expect(source.reprendreLeMoteur).toHaveBeenCalledTimes(1);
  });

  it("obligatoire, « gone » : départ immédiat", async () => {
    monter("obligatoire", () => Promise.resolve({ ok: false, reason: "gone" }));
    fireEvent.click(screen.getByTestId("installer-la-mise-a-jour"));
    await screen.findByTestId("racine");
  });

  it("automatique : compte à rebours de 10 s puis installation seule ; un échec mène au démarrage normal", async () => {
    vi.useFakeTimers();
    const avertissement = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { source } = monter("automatique", () => Promise.resolve({ ok: false, reason: "busy_parcours" }));
    expect(etat()).toBe("Installation dans 10 s");
    await act(async () => vi.advanceTimersByTimeAsync(9_000));
    expect(etat()).toBe("Installation dans 1 s");
    expect(source.installerLaMiseAJourProposee).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTimeAsync(1_000));
    expect(source.installerLaMiseAJourProposee).toHaveBeenCalledTimes(1);
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByTestId("racine")).toBeTruthy();
    expect(avertissement).toHaveBeenCalledWith("[MiseAJour] installation automatique non faite (busy_parcours) : démarrage normal");
    expect(source.abandonnerLaMiseAJour).toHaveBeenCalled();
    expect(source.reprendreLeMoteur).not.toHaveBeenCalled();
  });

  it("automatique, « Passer » : pas d'installation", async () => {
    vi.useFakeTimers();
    const { source } = monter("automatique", () => Promise.resolve({ ok: true }));
    fireEvent.click(screen.getByText("Passer"));
    await act(async () => vi.advanceTimersByTimeAsync(15_000));
    expect(source.installerLaMiseAJourProposee).not.toHaveBeenCalled();
    expect(screen.getByTestId("racine")).toBeTruthy();
  });
});
