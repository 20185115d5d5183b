// A stand-in for the shell's bridge in tests: records every call, answers from a table,
// and delivers events to the callbacks that pages registered.
import type { VantorInternals } from "./core";

export interface Appel {
  cmd: string;
  args: Record<string, unknown>;
}

/** A value, or a function of the call's arguments that gives it. */
type Reponse = unknown;

export class PontFactice {
  readonly appels: Appel[] = [];
  private readonly reponses = new Map<string, Reponse>();
  private readonly rappels = new Map<number, { fonction: (message: unknown) => void; unique: boolean }>();
  private suivant = 1;

  repondre(cmd: string, reponse: Reponse): this {
    this.reponses.set(cmd, reponse);
    return this;
  }

  rappeler(id: number, message: unknown): void {
    const rappel = this.rappels.get(id);
    if (!rappel) throw new Error(`rappel ${id} inconnu`);
    if (rappel.unique) this.rappels.delete(id);
    rappel.fonction(message);
  }

  rappelsEnregistres(): number[] {
    return [...this.rappels.keys()];
  }

  installer(label = "main"): void {
    const internes: VantorInternals = {
      invoke: async (cmd, args = {}) => {
        this.appels.push({ cmd, args });
        if (!this.reponses.has(cmd)) throw `Command ${cmd} not found`;
        const reponse = this.reponses.get(cmd);
        const valeur = typeof reponse === "function" ? (reponse as (a: Record<string, unknown>) => unknown)(args) : reponse;
        if (valeur instanceof Error) throw valeur.message;
        return valeur;
      },
      transformCallback: (fonction, unique = false) => {
        const id = this.suivant++;
        this.rappels.set(id, { fonction, unique });
        return id;
      },
      unregisterCallback: (id) => {
        this.rappels.delete(id);
      },
      convertFileSrc: (chemin, protocole = "asset") => `vantor-${protocole}://localhost/${encodeURIComponent(chemin)}`,
      metadata: { currentWindow: { label }, currentWebview: { label } },
    };
    window.__VANTOR_INTERNALS__ = internes;
    window.__VANTOR__ = {};
    window.isVantor = true;
  }

  static retirer(): void {
    delete window.__VANTOR_INTERNALS__;
    delete window.__VANTOR__;
    delete window.isVantor;
  }
}
