// The effects screen's rules with fake timers, around stand-ins for the engine, the preview
// driver and the navigation: retry then "Original", the time-out confirming by itself, a
// failed job keeping Confirm disabled until the time-out goes home, the skipped screen.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { ApiError } from "@pelmorane/port-moteur";

const h = vi.hoisted(() => ({
  pilote: { mode: "webgl", vignettes: {}, grandeVueDessinee: true },
  nav: { goNext: vi.fn(), goBack: vi.fn(), goToIdle: vi.fn(), suspendTimeout: vi.fn() },
  choisir: vi.fn(),
  apercu: vi.fn(),
  preparer: vi.fn(),
  retake: vi.fn(),
  selectCaptureMode: vi.fn(),
}));

vi.mock("@pelmorane/port-moteur", async (original) => ({
  ...(await original<typeof import("@pelmorane/port-moteur")>()),
  api: {
    effets: {
      apercu: h.apercu,
      choisir: h.choisir,
      preparer: h.preparer,
      apercuDe: (id: string) => `http://moteur/effets/apercu/${id}`,
      vignetteDe: (id: string) => `http://moteur/effets/vignette/${id}`,
    },
    capture: { retake: h.retake },
    session: { selectCaptureMode: h.selectCaptureMode },
  },
}));
vi.mock("../../commerce-et-effets/effets/useApercuDesEffets", () => ({ useApercuDesEffets: () => h.pilote }));
vi.mock("../../moteur/navigation/useBoothNavigation", () => ({ useBoothNavigation: () => h.nav }));
vi.mock("../../moteur/configuration/useScreenConfig", () => ({
  useScreenConfig: () => ({ bundle: {}, options: {}, texts: {}, timeout: 30, isLoading: false, error: null, refetch: vi.fn() }),
}));
vi.mock("../../moteur/configuration/useScreenAppearance", () => ({
  useScreenAppearance: () => ({ accentColor: "#8b5cf6", textColor: "#ffffff", backgroundColor: "#000000", fontFamily: "Outfit" }),
}));
vi.mock("../../socle/textes/useSystemTexts", () => ({
  useSystemTexts: () => (cle: string, o?: { numero?: number }) => (o?.numero !== undefined ? `${cle}:${o.numero}` : cle),
  useLangueDesTextes: () => "fr",
}));

import { EcranDesEffets } from "./EcranDesEffets";

const APERCU = {
  type: "photo",
  largeur: 480,
  hauteur: 320,
  images: ["/i/0"],
  effets: [
    { id: "chaud", etapes: [{ type: "vignettage" }] },
    { id: "froid", etapes: [{ type: "grain" }] },
  ],
};

const refus = (status = 500, code?: string) => new ApiError({ status, message: "refus", code });

const avancer = async (ms: number) => {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
};

const valider = () => screen.getByTestId("effets-valider");

async function monter() {
  render(<EcranDesEffets />);
  await avancer(10);
}

let avertissements: string[];
let sockets: { url: string; onmessage: ((e: { data: string }) => void) | null; readyState: number; close: () => void }[];

beforeEach(() => {
  vi.useFakeTimers();
  h.pilote = { mode: "webgl", vignettes: { original: "data:o", chaud: "data:c", froid: "data:f" }, grandeVueDessinee: true };
  for (const f of [h.nav.goNext, h.nav.goBack, h.nav.goToIdle, h.nav.suspendTimeout, h.choisir, h.preparer, h.retake, h.selectCaptureMode])
    f.mockReset();
  h.apercu.mockReset().mockResolvedValue(APERCU);
  h.preparer.mockResolvedValue({});
  avertissements = [];
  vi.spyOn(console, "warn").mockImplementation((premier: unknown) => {
    avertissements.push(String(premier));
  });
  sockets = [];
  vi.stubGlobal(
    "WebSocket",
    class {
      readyState = 0;
      onmessage: ((e: { data: string }) => void) | null = null;
      onerror = null;
      constructor(readonly url: string) {
        sockets.push(this);
      }
      close() {
        this.readyState = 3;
      }
    },
  );
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("écran des effets", () => {
  it("vignettes : Original d'abord, puis chaque effet numéroté ; toucher prévient le moteur", async () => {
    await monter();
    expect(screen.getAllByRole("button", { pressed: false }).map((b) => b.getAttribute("aria-label"))).toEqual(["effets.effet:1", "effets.effet:2"]);
    expect(screen.getByRole("button", { pressed: true }).getAttribute("aria-label")).toBe("effets.original");
    fireEvent.click(screen.getByTestId("effets-vignette-froid"));
    expect(screen.getByTestId("effets-vignette-froid").getAttribute("aria-pressed")).toBe("true");
    expect(h.preparer).toHaveBeenCalledWith("froid");
    // "original" is only hinted for an animation.
    fireEvent.click(screen.getByTestId("effets-vignette-original"));
    expect(h.preparer).toHaveBeenCalledTimes(1);
    expect(h.nav.suspendTimeout).toHaveBeenCalledWith(true);
  });

  it("un premier échec de l'invité propose de réessayer ; le second passe à Original et le confirme", async () => {
    h.choisir.mockRejectedValueOnce(refus()).mockRejectedValueOnce(refus()).mockResolvedValue({ job_id: "j", pret: true });
    await monter();
    fireEvent.click(screen.getByTestId("effets-vignette-chaud"));
    fireEvent.click(valider());
    await avancer(10);
    expect(screen.getByText("effets.choixImpossible")).toBeTruthy();
    expect((valider() as HTMLButtonElement).disabled).toBe(false);
    fireEvent.click(valider());
    await avancer(10);
    expect(h.choisir.mock.calls.map((c: unknown[]) => c[0] as string)).toEqual(["chaud", "chaud", "original"]);
    expect(screen.getByTestId("effets-vignette-original").getAttribute("aria-pressed")).toBe("true");
    expect(h.nav.goNext).toHaveBeenCalledTimes(1);
  });

  it("le délai confirme l'effet montré ; un seul échec suffit pour passer à Original", async () => {
    h.choisir.mockRejectedValueOnce(refus()).mockResolvedValue({ pret: true });
    await monter();
    fireEvent.click(screen.getByTestId("effets-vignette-froid"));
    await avancer(29_000);
    expect(h.choisir).not.toHaveBeenCalled();
    await avancer(1_100);
    expect(h.choisir.mock.calls.map((c: unknown[]) => c[0] as string)).toEqual(["froid", "original"]);
    expect(h.nav.goNext).toHaveBeenCalledTimes(1);
  });

  it("prêt dès la réponse : suite sans socket ; le travail est gardé dans la session", async () => {
    h.choisir.mockResolvedValue({ job_id: "travail-1", pret: true });
    await monter();
    fireEvent.click(valider());
    await avancer(10);
    expect(sockets).toEqual([]);
    expect(h.nav.goNext).toHaveBeenCalledTimes(1);
    const { useSessionStore } = await import("../../moteur/sessionStore");
    expect(useSessionStore.getState().currentJobId).toBe("travail-1");
  });

  it("un travail en échec : message, Valider reste grisé, puis le délai renvoie à l'accueil", async () => {
    h.choisir.mockResolvedValue({ job_id: "j", pret: false });
    await monter();
    fireEvent.click(valider());
    await avancer(500);
    // The veil shows after 400 ms, and the button says so.
    expect(screen.getByTestId("effets-voile")).toBeTruthy();
    expect(valider().textContent).toBe("effets.preparation");
    expect(sockets[0]!.url).toMatch(/\/ws\/generation\/j$/);
    act(() => sockets[0]!.onmessage?.({ data: JSON.stringify({ type: "error" }) }));
    await avancer(10);
    expect(screen.getByText("effets.echec")).toBeTruthy();
    expect((valider() as HTMLButtonElement).disabled).toBe(true);
    // Touching a thumbnail clears the message, not the lock.
    fireEvent.click(screen.getByTestId("effets-vignette-chaud"));
    expect((valider() as HTMLButtonElement).disabled).toBe(true);
    await avancer(31_000);
    expect(h.nav.goToIdle).toHaveBeenCalledTimes(1);
    expect(avertissements).toContain("[Effets] délai écoulé après un travail en échec : retour à l’accueil");
    expect(h.choisir).toHaveBeenCalledTimes(1);
  });

  it("aperçu illisible : écran sauté, Original confirmé", async () => {
    h.apercu.mockRejectedValue(refus(500));
    h.choisir.mockResolvedValue({ pret: true });
    await monter();
    expect(avertissements).toContain("[Effets] aperçu du moteur illisible : écran sauté, Original livré");
    expect(h.choisir).toHaveBeenCalledWith("original", expect.any(String));
    expect(h.nav.goNext).toHaveBeenCalledTimes(1);
  });

  it("images du moteur : Original illisible saute l'écran ; un effet illisible est grisé", async () => {
    h.pilote = { mode: "jpeg", vignettes: {}, grandeVueDessinee: false };
    h.choisir.mockResolvedValue({ pret: true });
    await monter();
    const image = (id: string) => screen.getByTestId(`effets-vignette-${id}`).querySelector("img")!;
    expect(image("chaud").getAttribute("src")).toBe("http://moteur/effets/apercu/chaud");
    fireEvent.error(image("chaud"));
    expect(screen.getByTestId<HTMLButtonElement>("effets-vignette-chaud").disabled).toBe(true);
    expect(avertissements).toContain("[Effets] image du moteur de chaud illisible : effet grisé");
    expect(h.choisir).not.toHaveBeenCalled();
    fireEvent.error(screen.getByTestId("effets-image-du-moteur"));
    await avancer(10);
    expect(avertissements).toContain("[Effets] images du moteur illisibles aussi : écran sauté, Original livré");
    expect(h.choisir).toHaveBeenCalledWith("original", expect.any(String));
  });

  it("reprendre : reprise puis mode de capture reposé, puis retour", async () => {
    h.retake.mockResolvedValue({});
    h.selectCaptureMode.mockRejectedValue(refus());
    await monter();
    fireEvent.click(screen.getByTestId("effets-reprendre"));
    await avancer(10);
    expect(h.selectCaptureMode).toHaveBeenCalledWith("photo_no_ai");
    expect(avertissements).toContain("[Effets] mode de la session non reposé après la reprise");
    expect(h.nav.goBack).toHaveBeenCalledTimes(1);
  });

  it.each([
    [refus(500, "CAPTURE-VIDEO-003"), "errors.video.cameraUnavailable"],
    [refus(500), "errors.captureFailed"],
  ])("reprise refusée : le texte de la capture pour l'erreur, le guest reste ici", async (erreur, message) => {
    h.retake.mockRejectedValue(erreur);
    await monter();
    fireEvent.click(screen.getByTestId("effets-reprendre"));
    await avancer(10);
    expect(screen.getByText(message)).toBeTruthy();
    expect(screen.getByTestId<HTMLButtonElement>("effets-reprendre").disabled).toBe(false);
    expect(h.nav.goBack).not.toHaveBeenCalled();
    expect(h.selectCaptureMode).not.toHaveBeenCalled();
  });
});
