import { afterEach, describe, expect, it, vi } from "vitest";
import { PontFactice } from "./pontFactice";
import { Window, getCurrentWindow } from "./window";
import { WebviewWindow } from "./webviewWindow";
import { check } from "./updater";

afterEach(() => PontFactice.retirer());

function pontDeFenetres() {
  const pont = new PontFactice();
  pont
    .repondre("plugin:window|get_all_windows", ["main"])
    .repondre("plugin:window|destroy", null)
    .repondre("plugin:window|set_fullscreen", null)
    .repondre("plugin:event|listen", 7)
    .repondre("plugin:event|emit_to", null);
  pont.installer("main");
  return pont;
}

describe("fenêtres", () => {
  it("trouve une fenêtre par son label et agit sur elle par ce label", async () => {
    const pont = pontDeFenetres();
    expect(await Window.getByLabel("backoffice")).toBeNull();
    const main = await Window.getByLabel("main");
    await main!.setFullscreen(true);
    expect(pont.appels.at(-1)).toEqual({ cmd: "plugin:window|set_fullscreen", args: { label: "main", value: true } });
    expect(getCurrentWindow().label).toBe("main");
  });

  it.each([
    { empeche: false, detruite: true },
    { empeche: true, detruite: false },
  ])("demande de fermeture (empêchée : $empeche)", async ({ empeche, detruite }) => {
    const pont = pontDeFenetres();
    await getCurrentWindow().onCloseRequested((evenement) => {
      if (empeche) evenement.preventDefault();
    });
    const { handler, target, event } = pont.appels.at(-1)!.args as { handler: number; target: string; event: string };
    expect({ target, event }).toEqual({ target: "main", event: "vantor://close-requested" });
    pont.rappeler(handler, { event, id: 7, payload: null });
    await vi.waitFor(() => expect(pont.appels.some((a) => a.cmd === "plugin:window|destroy")).toBe(detruite));
    await new Promise((r) => setTimeout(r, 0));
    expect(pont.appels.some((a) => a.cmd === "plugin:window|destroy")).toBe(detruite);
  });

  it("la création d'une fenêtre annonce son issue à la fenêtre elle-même", async () => {
    const pont = pontDeFenetres();
    pont.repondre("plugin:webview|create_webview_window", new Error("label déjà pris"));
    new WebviewWindow("backoffice", { url: "http://localhost:3003/backoffice/dashboard", width: 1400 });
    await vi.waitFor(() => expect(pont.appels.at(-1)?.cmd).toBe("plugin:event|emit_to"));
    expect(pont.appels[0]).toEqual({
      cmd: "plugin:webview|create_webview_window",
      args: { options: { label: "backoffice", url: "http://localhost:3003/backoffice/dashboard", width: 1400 } },
    });
    expect(pont.appels.at(-1)!.args).toEqual({ target: "backoffice", event: "vantor://error", payload: "label déjà pris" });
  });
});

describe("mise à jour", () => {
  it("rend null sans mise à jour, et suit un téléchargement par un canal", async () => {
    const pont = new PontFactice();
    pont.repondre("plugin:updater|check", null);
    pont.installer();
    expect(await check()).toBeNull();

    const evenements: unknown[] = [];
    pont
      .repondre("plugin:updater|check", { rid: 3, currentVersion: "0.9.6", version: "0.9.7", rawJson: {} })
      .repondre("plugin:updater|download_and_install", (args: Record<string, unknown>) => {
        pont.rappeler(args.onEvent as number, { event: "Started", data: { contentLength: 10 } });
        pont.rappeler(args.onEvent as number, { event: "Finished" });
        return null;
      })
      .repondre("plugin:resources|close", null);
    const maj = await check();
    expect(maj?.version).toBe("0.9.7");
    await maj!.downloadAndInstall((e) => evenements.push(e.event));
    await maj!.close();
    expect(evenements).toEqual(["Started", "Finished"]);
    expect(pont.appels.at(-1)).toEqual({ cmd: "plugin:resources|close", args: { rid: 3 } });
  });
});
