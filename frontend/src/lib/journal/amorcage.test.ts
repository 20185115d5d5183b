// The journal's start-up takes over what the boot page kept, then listens to the window.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

type Journal = typeof import("@pelmorane/port-moteur/journal");
type Session = typeof import("../../moteur/sessionStore");

const script = "vantor://localhost/assets/index-C4Y77Wfb.js";

// The module starts the journal when it is evaluated: each test loads it afresh, with the
// journal and the session store it sees.
async function charger(): Promise<{ journal: Journal; session: Session }> {
  vi.resetModules();
  const journal = await import("@pelmorane/port-moteur/journal");
  const session = await import("../../moteur/sessionStore");
  await import("./amorcage");
  return { journal, session };
}

function erreursNotees(journal: Journal) {
  return (journal.etatDuJournal()?.file ?? []).filter((e) => e.type === "erreur_ecran");
}

let journalCharge: Journal | null = null;

beforeEach(() => {
  // No batch leaves for a real engine: the first send waits 2 s.
  vi.useFakeTimers();
  window.history.replaceState(null, "", "/booth/capture?etape=2");
});

afterEach(() => {
  journalCharge?.arreterLeJournal();
  journalCharge = null;
  delete window.__erreursDuDemarrage;
  vi.useRealTimers();
});

describe("amorçage du journal", () => {
  it("à l'évaluation, prend les erreurs du démarrage, vide la liste et note chacune avec [fichier:ligne] et le chemin", async () => {
    window.__erreursDuDemarrage = [
      { message: "Uncaught TypeError: x is undefined", fichier: `${script}?v=2`, ligne: 12 },
      { message: "Script error.", fichier: "", ligne: 0 },
      { message: "hors ligne", fichier: "https://exemple.test/a/b.js#c", ligne: undefined },
      { message: { pas: "un texte" }, fichier: script, ligne: 3 },
    ];
    const { journal } = await charger();
    journalCharge = journal;
    expect(window.__erreursDuDemarrage).toBeNull();
    expect(erreursNotees(journal).map((e) => e.payload)).toEqual([
      { ecran: "borne", genre: "script", message: "Uncaught TypeError: x is undefined [index-C4Y77Wfb.js:12]", route: "/booth/capture", statut: null },
      { ecran: "borne", genre: "script", message: "Script error.", route: "/booth/capture", statut: null },
      { ecran: "borne", genre: "script", message: "hors ligne [b.js:0]", route: "/booth/capture", statut: null },
      { ecran: "borne", genre: "script", message: "[index-C4Y77Wfb.js:3]", route: "/booth/capture", statut: null },
    ]);
  });

  it.each([
    ["60 erreurs", Array.from({ length: 60 }, (_, i) => ({ message: `erreur ${i}`, fichier: script, ligne: i })), 50],
    ["aucune", [], 0],
    ["une liste abîmée", "pas une liste" as unknown as [], 0],
    ["pas de liste", undefined, 0],
  ])("%s : le journal démarre quand même, au plus 50 notées", async (_cas, liste, notees) => {
    window.__erreursDuDemarrage = liste;
    const { journal } = await charger();
    journalCharge = journal;
    expect(journal.etatDuJournal()).not.toBeNull();
    expect(window.__erreursDuDemarrage).toBeNull();
    expect(erreursNotees(journal)).toHaveLength(notees);
    // Beyond the boot page's 50 nothing is even offered to the journal.
    expect(journal.etatDuJournal()?.abandonnes).toBe(0);
  });

  it("ensuite, une erreur de la fenêtre va au journal avec la séance en cours, plus à la page de démarrage", async () => {
    window.__erreursDuDemarrage = [];
    const { journal, session } = await charger();
    journalCharge = journal;
    session.useSessionStore.getState().setSessionId("seance-7");
    window.dispatchEvent(new ErrorEvent("error", { message: "plus tard", filename: script, lineno: 40 }));
    expect(window.__erreursDuDemarrage).toBeNull();
    expect(erreursNotees(journal).map((e) => [e.seance, e.payload.message])).toEqual([
      ["seance-7", "plus tard [index-C4Y77Wfb.js:40]"],
    ]);
});
});
