import { afterEach, describe, expect, it } from "vitest";
import { PontFactice } from "./pontFactice";
import { check, type DownloadEvent } from "./updater";

afterEach(() => PontFactice.retirer());

const offre = {
  rid: 5,
  currentVersion: "0.9.6",
  version: "0.9.7",
  date: null,
  body: "Corrections",
  signature: "c2lnbmF0dXJl",
  rawJson: { version: "0.9.7", is_mandatory: true },
};

describe("mise à jour du programme", () => {
  it("lit ce que la page utilise de l'offre et passe les délais au programme", async () => {
    const pont = new PontFactice().repondre("plugin:updater|check", offre);
    pont.installer();
    const maj = await check({ timeout: 10000 });
    expect(pont.appels[0]).toEqual({ cmd: "plugin:updater|check", args: { timeout: 10000 } });
    expect(maj).not.toBeNull();
    expect(maj!.version).toBe("0.9.7");
    expect(maj!.body).toBe("Corrections");
    expect(maj!.date).toBeUndefined();
    expect(maj!.signature).toBe("c2lnbmF0dXJl");
    expect(maj!.rawJson.is_mandatory).toBe(true);

    await check();
    expect(pont.appels[1]).toEqual({ cmd: "plugin:updater|check", args: {} });
  });

  it("suit le téléchargement par son canal, puis lâche le canal, même en échec", async () => {
    const pont = new PontFactice().repondre("plugin:updater|check", offre);
    pont.installer();
    const maj = (await check())!;
    pont.repondre("plugin:updater|download", (args: Record<string, unknown>) => {
      pont.rappeler(args.onEvent as number, { event: "Started", data: { contentLength: 3 } });
      pont.rappeler(args.onEvent as number, { event: "Progress", data: { chunkLength: 3 } });
      pont.rappeler(args.onEvent as number, { event: "Finished" });
      return null;
    });
    const avis: DownloadEvent[] = [];
    await maj.download((e) => avis.push(e), { timeout: 900000 });
    expect(avis.map((e) => e.event)).toEqual(["Started", "Progress", "Finished"]);
    expect(pont.appels.at(-1)!.args).toMatchObject({ rid: 5, timeout: 900000 });
    expect(pont.rappelsEnregistres()).toEqual([]);

    pont.repondre("plugin:updater|download", new Error("signature refusée : signature invalide pour ces données"));
    await expect(maj.download()).rejects.toBe("signature refusée : signature invalide pour ces données");
    expect(pont.rappelsEnregistres()).toEqual([]);

    pont.repondre("plugin:updater|install", null);
    await maj.install();
    expect(pont.appels.at(-1)).toEqual({ cmd: "plugin:updater|install", args: { rid: 5 } });
  });
});
