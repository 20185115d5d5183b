import { act, cleanup, render, renderHook, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { I18nextProvider } from "react-i18next";

import { creerLInstance } from "../../socle/textes/instance";
import { useSessionStore } from "../sessionStore";
import { etatDeLAffichage } from "./etatDeLAffichage";
import { ETAT_INITIAL_DU_LIVE_VIEW, useLiveViewStore, type LiveViewStore } from "./liveViewStore";
import { LiveView } from "./LiveView";
import { routeAvecLeDirect, useVueEnDirect } from "./useVueEnDirect";

let actions: Pick<LiveViewStore, "connect" | "disconnect" | "pause" | "resume">;
let dessins: number;
let bitmapsOuverts: number;

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  dessins = 0;
  bitmapsOuverts = 0;
  const contexte = {
    save() {},
    restore() {},
    setTransform() {},
    clearRect() {},
    translate() {},
    rotate() {},
    drawImage: () => dessins++,
  };
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(() => contexte as unknown as CanvasRenderingContext2D);
  vi.stubGlobal("createImageBitmap", async () => {
    bitmapsOuverts++;
    return { width: 1280, height: 720, close: () => bitmapsOuverts-- };
  });
  // The store's own actions, without a socket; pause and resume keep their effect on the state.
  actions = {
    connect: vi.fn(),
    disconnect: vi.fn(),
    pause: vi.fn(() => useLiveViewStore.setState({ streamingWanted: false, lastFrame: null })),
    resume: vi.fn(() => useLiveViewStore.setState({ streamingWanted: true })),
  };
  useLiveViewStore.setState({ ...ETAT_INITIAL_DU_LIVE_VIEW, ...actions });
  useSessionStore.setState({ language: "fr" });
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const montrer = (props: Parameters<typeof LiveView>[0] = {}) =>
  render(
    <I18nextProvider i18n={creerLInstance("fr")}>
      <LiveView {...props} />
    </I18nextProvider>,
  );

describe("ce que dit la boîte du direct", () => {
  it.each([
    ["diffusion", { isStreaming: true, cameraStatus: "streaming", imageMontree: true }, "diffusion", false, null],
    ["connexion, pas encore d'image", { cameraStatus: "connecting" }, "chargement", true, null],
    ["en pause après une image", { cameraStatus: "connected", imageMontree: true }, "connecte", false, null],
    ["caméra en panne", { cameraStatus: "error", cameraErrorCode: "CAMERA-033" }, "panne", false, "enPanne"],
    ["erreur sans code", { cameraStatus: "error" }, "panne", false, "deconnectee"],
    ["pas de caméra", { cameraStatus: "no_camera" }, "panne", false, "deconnectee"],
    ["reconnexion", { cameraStatus: "reconnecting", imageMontree: true }, "panne", false, "deconnectee"],
  ])("%s", (_nom, etat, point, chargement, erreur) => {
    expect(
      etatDeLAffichage({ isStreaming: false, cameraErrorCode: null, imageMontree: false, ...etat }),
    ).toEqual({ point, chargement, erreur });
  });

  it("« CAMERA-033 » : caméra en panne, sans la ligne de reconnexion ; débranchée : avec", () => {
    useLiveViewStore.setState({ cameraStatus: "error", cameraErrorCode: "CAMERA-033" });
    montrer();
    expect(screen.getByTestId("vue-en-direct-panne").textContent).toBe("Caméra en panne : redémarrez la borne");
    act(() => useLiveViewStore.setState({ cameraStatus: "disconnected", cameraErrorCode: null }));
    expect(screen.getByTestId("vue-en-direct-panne").textContent).toBe("Caméra non connectéeTentative de reconnexion...");
  });
});

describe("LiveView", () => {
  it("au montage : connecte, dessine tout de suite l'image déjà là, puis les suivantes ; libère chaque image", async () => {
    useLiveViewStore.setState({ lastFrame: new Blob(["jpeg"]), isStreaming: true, cameraStatus: "streaming" });
    montrer();
    expect(actions.connect).toHaveBeenCalled();
    await waitFor(() => expect(dessins).toBe(1));
    const toile = screen.getByTestId<HTMLCanvasElement>("vue-en-direct-toile");
    expect(toile.className).toContain("vue-en-direct__toile--montree");
    expect([toile.width, toile.height]).toEqual([1280, 720]);
    expect(useLiveViewStore.getState().aspectRatio).toBeCloseTo(16 / 9);
    expect(screen.queryByTestId("vue-en-direct-chargement")).toBeNull();
    expect(screen.getByTestId("vue-en-direct").dataset.etat).toBe("diffusion");
    expect(bitmapsOuverts).toBe(0);
  });

  it("le miroir de l'invité est celui de la toile, pas du dessin ; il suit la configuration sans remonter la toile", () => {
    const { rerender } = montrer();
    const toile = screen.getByTestId<HTMLCanvasElement>("vue-en-direct-toile");
    expect(toile.className).toContain("vue-en-direct__toile--miroir");
    rerender(
      <I18nextProvider i18n={creerLInstance("fr")}>
        <LiveView mirror={false} />
      </I18nextProvider>,
    );
    expect(screen.getByTestId("vue-en-direct-toile")).toBe(toile);
    expect(toile.className).not.toContain("--miroir");
  });

  it("en pause : toile cachée ; au retour, chargement jusqu'à la première image", async () => {
    useLiveViewStore.setState({ lastFrame: new Blob(["jpeg"]), cameraStatus: "streaming", isStreaming: true });
    montrer();
    await waitFor(() => expect(dessins).toBe(1));
    act(() => {
      useLiveViewStore.getState().pause();
      useLiveViewStore.setState({ cameraStatus: "connected", isStreaming: false });
    });
    expect(screen.getByTestId("vue-en-direct-toile").className).not.toContain("--montree");
    act(() => useLiveViewStore.getState().resume());
    expect(screen.getByTestId("vue-en-direct-chargement")).toBeTruthy();
  });
});

describe("useVueEnDirect", () => {
  it.each([
    ["/booth/capture", true],
    ["/booth/capture/video", true],
    ["/capture", true],
    ["/booth/capturex", false],
    ["/booth/idle", false],
    ["/", false],
  ])("%s montre le direct : %s", (chemin, montre) => {
    expect(routeAvecLeDirect(chemin)).toBe(montre);
  });

  it("connecte au montage, met en pause hors de la capture, reprend et réarme à chaque retour, déconnecte au démontage", () => {
    const { result, rerender, unmount } = renderHook(({ active }) => useVueEnDirect({ active }), {
      initialProps: { active: false },
    });
    expect(actions.connect).toHaveBeenCalledTimes(1);
    expect(actions.pause).toHaveBeenCalledTimes(1);
    expect(result.current).toEqual({ visible: false, armingKey: 0 });
    rerender({ active: true });
    expect(actions.resume).toHaveBeenCalledTimes(1);
    expect(result.current).toEqual({ visible: true, armingKey: 1 });
    act(() => useLiveViewStore.getState().setHiddenByCapture(true));
    expect(result.current.visible).toBe(false);
    act(() => useLiveViewStore.getState().setHiddenByCapture(false));
    rerender({ active: false });
    rerender({ active: true });
    expect(result.current).toEqual({ visible: true, armingKey: 2 });
    expect(actions.pause).toHaveBeenCalledTimes(2);
    unmount();
    expect(actions.disconnect).toHaveBeenCalledTimes(1);
  });
});
