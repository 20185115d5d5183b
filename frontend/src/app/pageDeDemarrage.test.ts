// The boot page's early-error catcher, run from index.html itself.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { beforeEach, describe, expect, it } from "vitest";

const html = readFileSync(resolve(__dirname, "../../index.html"), "utf8");
const script = /<script>([\s\S]*?)<\/script>/.exec(html)![1]!;
const corps = /<body>([\s\S]*)<\/body>/.exec(html)![1]!;

type Erreurs = { message: string; fichier: string; ligne: number }[] | null;
const erreurs = () => (window as unknown as { __erreursDuDemarrage: Erreurs }).__erreursDuDemarrage;

beforeEach(() => {
  document.body.innerHTML = corps;
  window.onerror = null;
  // The inline script runs as the boot page runs it, from its own text.
  // eslint-disable-next-line @typescript-eslint/no-implied-eval
  (new Function(script) as () => void)();
});

function lever(message: string, fichier?: string, ligne?: number) {
  (window.onerror as (m: string, f?: string, l?: number) => void)(message, fichier, ligne);
}

describe("page de démarrage", () => {
  it("montre le chargeur tant que rien n'a échoué", () => {
    expect(document.getElementById("initial-loader")?.textContent).toContain("Chargement...");
    expect(erreurs()).toEqual([]);
  });

  it("ignore les boucles de ResizeObserver", () => {
    lever("ResizeObserver loop completed with undelivered notifications.");
    expect(erreurs()).toEqual([]);
    expect(document.getElementById("initial-loader")).not.toBeNull();
  });

  it("garde 50 erreurs au plus et affiche la dernière en texte, jamais en HTML", () => {
    for (let i = 1; i <= 59; i++) lever(`erreur ${i}`, "vantor://localhost/assets/index.js", i);
    lever("<img src=x onerror=alert(1)>");
    expect(erreurs()).toHaveLength(50);
    expect(erreurs()![0]).toEqual({ message: "erreur 1", fichier: "vantor://localhost/assets/index.js", ligne: 1 });
    const bloc = document.body.querySelector("pre")!;
    expect(document.body.children).toHaveLength(1);
    expect(bloc.textContent).toBe("ERREUR: <img src=x onerror=alert(1)>\nFichier: \nLigne: 0");
    expect(bloc.querySelector("img")).toBeNull();
    expect(bloc.style.color).toBe("red");
  });

  it("ne fait plus rien quand le journal a pris la liste", () => {
    (window as unknown as { __erreursDuDemarrage: Erreurs }).__erreursDuDemarrage = null;
    lever("après le démarrage");
    expect(document.getElementById("initial-loader")).not.toBeNull();
  });
});
