import { afterEach, describe, expect, it } from "vitest";
import { PontFactice } from "./pontFactice";
import { open, writeFile, writeTextFile } from "./fs";

afterEach(() => PontFactice.retirer());

describe("fichiers", () => {
  it("écrit du texte et des octets par les commandes du programme", async () => {
    const pont = new PontFactice().repondre("plugin:fs|write_text_file", null).repondre("plugin:fs|write_file", null);
    pont.installer();
    await writeTextFile("/tmp/a.txt", "é", { append: true });
    await writeFile("/tmp/b.bin", new Uint8Array([0, 255]));
    expect(pont.appels).toEqual([
      { cmd: "plugin:fs|write_text_file", args: { path: "/tmp/a.txt", data: "é", options: { append: true } } },
      { cmd: "plugin:fs|write_file", args: { path: "/tmp/b.bin", data: [0, 255], options: {} } },
    ]);
  });

  it("un fichier ouvert s'écrit puis se ferme par son numéro ; un refus du programme remonte", async () => {
    const pont = new PontFactice()
      .repondre("plugin:fs|open", 4)
      .repondre("plugin:fs|write", 3)
      .repondre("plugin:resources|close", null);
    pont.installer();
    const fichier = await open("/tmp/c.txt", { append: true });
    expect(await fichier.write(new Uint8Array([1, 2, 3]))).toBe(3);
    await fichier.close();
    expect(pont.appels.slice(1)).toEqual([
      { cmd: "plugin:fs|write", args: { rid: 4, data: [1, 2, 3] } },
      { cmd: "plugin:resources|close", args: { rid: 4 } },
    ]);
    pont.repondre("plugin:fs|write_text_file", new Error("chemin non permis : /etc/x"));
    await expect(writeTextFile("/etc/x", "x")).rejects.toBe("chemin non permis : /etc/x");
  });
});
