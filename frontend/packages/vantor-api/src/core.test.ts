import { afterEach, describe, expect, it } from "vitest";
import { Channel, MESSAGE_SANS_PONT, invoke, isVantor } from "./core";
import { exit } from "./process";
import { openUrl } from "./opener";
import { PontFactice } from "./pontFactice";

afterEach(() => PontFactice.retirer());

describe("invoke", () => {
  it("rejette sans pont, ce qui permet à la page de tourner hors du programme", async () => {
    expect(isVantor()).toBe(false);
    await expect(invoke("backend_status")).rejects.toThrow(MESSAGE_SANS_PONT);
  });

  it("passe le nom et les arguments, et rend la réponse ou le texte d'erreur", async () => {
    const pont = new PontFactice();
    pont.repondre("garder_la_borne_eveillee", null).repondre("acquire_update_lock", new Error("busy_parcours"));
    pont.installer();
    expect(isVantor()).toBe(true);
    await expect(invoke("garder_la_borne_eveillee", { actif: true })).resolves.toBeNull();
    await expect(invoke("acquire_update_lock")).rejects.toBe("busy_parcours");
    await expect(invoke("inconnue")).rejects.toBe("Command inconnue not found");
    expect(pont.appels).toEqual([
      { cmd: "garder_la_borne_eveillee", args: { actif: true } },
      { cmd: "acquire_update_lock", args: {} },
      { cmd: "inconnue", args: {} },
    ]);
  });

  it("donne aux facilités les formes d'appel attendues", async () => {
    const pont = new PontFactice();
    pont.repondre("plugin:process|exit", null).repondre("plugin:opener|open_url", null);
    pont.installer();
    await exit();
    await exit(3);
    await openUrl("ms-settings:privacy-location");
    expect(pont.appels).toEqual([
      { cmd: "plugin:process|exit", args: { code: 0 } },
      { cmd: "plugin:process|exit", args: { code: 3 } },
      { cmd: "plugin:opener|open_url", args: { url: "ms-settings:privacy-location", with: null } },
    ]);
  });

  it("un canal reçoit les messages du programme jusqu'à sa fermeture", () => {
    const pont = new PontFactice();
    pont.installer();
    const recus: unknown[] = [];
    const canal = new Channel<number>((n) => recus.push(n));
    pont.rappeler(canal.id, 1);
    pont.rappeler(canal.id, 2);
    canal.close();
    expect(recus).toEqual([1, 2]);
    expect(pont.rappelsEnregistres()).not.toContain(canal.id);
  });
});
