import { afterEach, describe, expect, it } from "vitest";
import { emit, emitTo, listen, once } from "./event";
import { PontFactice } from "./pontFactice";

afterEach(() => PontFactice.retirer());

function pontAvecEvenements() {
  let prochainId = 10;
  const pont = new PontFactice();
  pont
    .repondre("plugin:event|listen", () => prochainId++)
    .repondre("plugin:event|unlisten", null)
    .repondre("plugin:event|emit", null)
    .repondre("plugin:event|emit_to", null);
  pont.installer();
  return pont;
}

describe("événements", () => {
  it("écoute, reçoit, puis cesse d'écouter avec l'identifiant donné par le programme", async () => {
    const pont = pontAvecEvenements();
    const recus: unknown[] = [];
    const arreter = await listen<{ active: boolean }>("update-maintenance", (e) => recus.push(e.payload));
    const { handler } = pont.appels[0]!.args as { handler: number };
    expect(pont.appels[0]).toEqual({ cmd: "plugin:event|listen", args: { event: "update-maintenance", target: null, handler } });
    pont.rappeler(handler, { event: "update-maintenance", id: 10, payload: { active: true } });
    await arreter();
    expect(recus).toEqual([{ active: true }]);
    expect(pont.appels[1]).toEqual({ cmd: "plugin:event|unlisten", args: { event: "update-maintenance", eventId: 10 } });
    expect(pont.rappelsEnregistres()).not.toContain(handler);
  });

  it("once ne rend qu'un événement et se désinscrit", async () => {
    const pont = pontAvecEvenements();
    const recus: unknown[] = [];
    await once("vantor://created", (e) => recus.push(e.event), { target: "backoffice" });
    const { handler, target } = pont.appels[0]!.args as { handler: number; target: string };
    expect(target).toBe("backoffice");
    pont.rappeler(handler, { event: "vantor://created", id: 10, payload: null });
    await Promise.resolve();
    expect(recus).toEqual(["vantor://created"]);
    expect(pont.appels.some((a) => a.cmd === "plugin:event|unlisten")).toBe(true);
  });

  it("emit et emitTo portent la charge, null quand il n'y en a pas", async () => {
    const pont = pontAvecEvenements();
    await emit("navigate-to-event", { eventId: "42" });
    await emitTo("backoffice", "refresh-booth");
    expect(pont.appels).toEqual([
      { cmd: "plugin:event|emit", args: { event: "navigate-to-event", payload: { eventId: "42" } } },
      { cmd: "plugin:event|emit_to", args: { target: "backoffice", event: "refresh-booth", payload: null } },
    ]);
  });
});
