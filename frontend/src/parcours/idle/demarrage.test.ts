import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "@pelmorane/port-moteur";

import { dansLeCoinDeSortie, demarrerUnParcours, lAppuiDemarre, lectureDeLaCamera, nettoyerLeParcoursPrecedent, textesAffiches, type DependancesDuDemarrage } from "./demarrage";
import { enregistrerUneFermeture } from "../../moteur/fermeturesEnAttente";

describe("l'appui sur l'accueil", () => {
  it.each([
    ["1,2 s dans le coin", 1250, 40, 1_200, false],
    ["0,5 s dans le coin", 1250, 40, 500, true],
    ["1,2 s ailleurs", 600, 400, 1_200, true],
    ["1 s pile dans le coin", 1192, 88, 1_000, false],
    ["juste sous le coin", 1250, 89, 5_000, true],
  ])("%s", (_nom, x, y, duree, demarre) => {
    const appui = { id: 1, instant: 10_000, dansLeCoin: dansLeCoinDeSortie(x, y, 1280) };
    expect(lAppuiDemarre(appui, 10_000 + duree)).toBe(demarre);
  });

  it.each([
    [false, false],
    ["FALSE", false],
    [" False ", false],
    [undefined, true],
    ["non", true],
    [0, true],
  ])("show_texts %j : textes %s", (option, affiches) => {
    expect(textesAffiches(option)).toBe(affiches);
  });

  it.each([
    [{ state: "connected", error_code: null }, { connectee: true }],
    [{ state: "ready" }, { connectee: false }],
    [{ state: "error", error_code: "CAMERA-033" }, null],
    [{ error_code: null }, null],
    ["ok", null],
  ])("état de caméra %j", (reponse, lu) => {
    expect(lectureDeLaCamera(reponse)).toEqual(lu);
  });
});

function dependances(changements: Partial<DependancesDuDemarrage> = {}) {
  const ordre: string[] = [];
  const deps: DependancesDuDemarrage = {
    prendreUnJeton: vi.fn(async () => true),
    reconcilierLeJeton: vi.fn(async () => void ordre.push("reconcilier")),
    demarrerLaSeance: vi.fn(async () => ({ session_id: "s-1" })),
    relireLesModes: vi.fn(async () => ["boomerang"]),
    modesActuels: ["gif"],
    poserLaSeance: vi.fn(),
    oublierLAttenteDuMedia: vi.fn(),
    choisirLeMode: vi.fn(async (mode: string) => void ordre.push(`mode ${mode}`)),
    poserLeMode: vi.fn(),
    allerALaSuite: vi.fn(async () => void ordre.push("suite")),
    ...changements,
  };
  return { deps, ordre };
}

describe("le départ d'un parcours", () => {
  beforeEach(() => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
  });
  afterEach(() => vi.restoreAllMocks());

  it("un seul mode : il est envoyé au moteur avant de demander l'écran suivant", async () => {
    const { deps, ordre } = dependances();
    expect(await demarrerUnParcours(deps)).toBe("suite");
    expect(ordre).toEqual(["mode gif", "suite"]);
    expect(deps.poserLaSeance).toHaveBeenCalledWith("s-1");
    expect(deps.poserLeMode).toHaveBeenCalledWith("gif");
  });

  it.each([
    ["deux modes, rien de choisi", { modesActuels: ["gif", "video"] }, ["suite"]],
    [
      "environnement changé : la nouvelle configuration à un mode l'emporte",
      { modesActuels: ["gif", "video"], demarrerLaSeance: async () => ({ session_id: "s", environment_changed: true }) },
      ["mode boomerang", "suite"],
    ],
    [
      "environnement changé sans liste lisible : la configuration actuelle",
      { relireLesModes: async () => "gif", demarrerLaSeance: async () => ({ environment_changed: true }) },
      ["mode gif", "suite"],
    ],
    [
      "relecture impossible : la configuration actuelle",
      { relireLesModes: () => Promise.reject(new Error("hors ligne")), demarrerLaSeance: async () => ({ environment_changed: true }) },
      ["mode gif", "suite"],
    ],
    ["séance refusée autrement : le parcours continue", { demarrerLaSeance: () => Promise.reject(new ApiError({ message: "x", status: 500 })) }, ["mode gif", "suite"]],
  ])("%s", async (_nom, changements, attendu) => {
    const { deps, ordre } = dependances(changements);
    expect(await demarrerUnParcours(deps)).toBe("suite");
    expect(ordre).toEqual(attendu);
  });

  it("un jeton refusé met la maintenance et ne démarre rien", async () => {
    const { deps, ordre } = dependances({ prendreUnJeton: async () => false });
    expect(await demarrerUnParcours(deps)).toBe("maintenance");
    expect(deps.demarrerLaSeance).not.toHaveBeenCalled();
    expect(ordre).toEqual([]);
  });

  it("disque plein (409) : l'avis, le jeton rendu au shell, et rien d'autre", async () => {
    const plein = new ApiError({ message: "plein", status: 409, code: "SESSION-DISK-FULL" });
    const { deps, ordre } = dependances({ demarrerLaSeance: () => Promise.reject(plein) });
    expect(await demarrerUnParcours(deps)).toBe("disque_plein");
    expect(ordre).toEqual(["reconcilier"]);
  });
});

describe("le nettoyage du parcours précédent", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, "log").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it("attend l'annulation d'un paiement laissé ouvert, 3 s au plus, avant de remettre la séance à zéro", async () => {
    const ordre: string[] = [];
    let annuler: () => void = () => {};
    enregistrerUneFermeture(new Promise<void>((r) => (annuler = r)).then(() => void ordre.push("annulation")));
    const deps = {
      reinitialiserLaSeance: vi.fn(async () => void ordre.push("reset")),
      reconcilierLeJeton: vi.fn(async () => void ordre.push("jeton")),
      prechaufferLaCamera: vi.fn(() => Promise.reject(new Error("caméra absente"))),
    };
    const fin = nettoyerLeParcoursPrecedent(deps);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(deps.reinitialiserLaSeance).not.toHaveBeenCalled();
    annuler();
    await vi.advanceTimersByTimeAsync(0);
    await fin;
    expect(ordre).toEqual(["annulation", "reset", "jeton"]);
    expect(deps.prechaufferLaCamera).toHaveBeenCalled();

    // One that never settles holds the reset back 3 s, no longer.
    enregistrerUneFermeture(new Promise(() => {}));
    const bloque = nettoyerLeParcoursPrecedent(deps);
    await vi.advanceTimersByTimeAsync(2_999);
    expect(deps.reinitialiserLaSeance).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    await bloque;
    expect(deps.reinitialiserLaSeance).toHaveBeenCalledTimes(2);
  });
});
