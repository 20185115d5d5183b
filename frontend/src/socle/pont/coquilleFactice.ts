import { PontFactice } from "@pelmorane/vantor-api/pontFactice";

// The shell's windows and events as the tests play them: windows by label, listeners by
// event and target, and the window events the shell (or the creating page) sends.
export class Coquille {
  readonly pont = new PontFactice();
  fenetres = new Set(["main"]);
  port: number | null = 4567;
  creation: "creee" | "erreur" | "muette" = "creee";
  private ecouteurs = new Map<number, { event: string; target: string | null; handler: number }>();
  private prochain = 1;

  constructor() {
    this.pont
      .repondre("get_backoffice_port", () => this.port)
      .repondre("plugin:window|get_all_windows", () => [...this.fenetres])
      .repondre("plugin:event|listen", (a: Record<string, unknown>) => {
        const id = this.prochain++;
        this.ecouteurs.set(id, { event: a.event as string, target: (a.target as string | null) ?? null, handler: a.handler as number });
        return id;
      })
      .repondre("plugin:event|unlisten", (a: Record<string, unknown>) => {
        this.ecouteurs.delete(a.eventId as number);
        return null;
      })
      .repondre("plugin:event|emit", (a: Record<string, unknown>) => this.diffuser(a.event as string, null, a.payload))
      .repondre("plugin:event|emit_to", (a: Record<string, unknown>) => {
        if (this.creation !== "muette") this.diffuser(a.event as string, a.target as string, a.payload);
        return null;
      })
      .repondre("plugin:webview|create_webview_window", (a: Record<string, unknown>) => {
        const { label } = a.options as { label: string };
        if (this.creation === "erreur") return new Error("création impossible");
        this.fenetres.add(label);
        return null;
      })
      .repondre("plugin:window|destroy", (a: Record<string, unknown>) => {
        this.fenetres.delete(a.label as string);
        setTimeout(() => this.diffuser("vantor://destroyed", a.label as string, null), 0);
        return null;
      });
    for (const c of ["show", "hide", "unminimize", "maximize", "set_focus", "set_fullscreen"]) this.pont.repondre(`plugin:window|${c}`, null);
    this.pont.installer("main");
  }

  diffuser(event: string, cible: string | null, payload: unknown): null {
    for (const [id, e] of [...this.ecouteurs]) {
      if (e.event !== event || (e.target && cible && e.target !== cible)) continue;
      try {
        this.pont.rappeler(e.handler, { event, id, payload });
      } catch {
        // A callback unregistered meanwhile.
      }
    }
    return null;
  }

  appels(cmd: string) {
    return this.pont.appels.filter((a) => a.cmd === cmd).map((a) => a.args);
  }
}

