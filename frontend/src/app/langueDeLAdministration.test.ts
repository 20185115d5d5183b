import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { QueryClient, QueryObserver } from "@tanstack/react-query";

import { creerLInstance } from "../socle/textes/instance";
import { CLE_DE_LA_LANGUE, langueInitiale } from "../socle/textes/langues";
import { attendreLaLangueDeLAdministration, lireLaLangueDeLAdministration } from "./langueDeLAdministration";
import { installerLesLiaisonsDeLangue } from "../socle/liaisonsDeLangue";

function reponse(corps: unknown, statut = 200): Response {
  return new Response(typeof corps === "string" ? corps : JSON.stringify(corps), { status: statut });
}

let avertir: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  localStorage.clear();
  avertir = vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("course de la langue de l'administration", () => {
  async function instantDeFin(lecture: typeof fetch): Promise<number> {
    vi.useFakeTimers();
    const i18n = creerLInstance("en");
    let finie = -1;
    const debut = Date.now();
    void attendreLaLangueDeLAdministration(lireLaLangueDeLAdministration(i18n, lecture)).then(() => {
      finie = Date.now() - debut;
    });
    for (let t = 0; t < 4_000 && finie < 0; t += 100) await vi.advanceTimersByTimeAsync(100);
    return finie;
  }

  it("moteur absent : la connexion refusée finit l'attente tout de suite", async () => {
    expect(await instantDeFin(() => Promise.reject(new TypeError("Failed to fetch")))).toBeLessThanOrEqual(100);
    expect(avertir).toHaveBeenCalledWith("[i18n] Backend indisponible, langue par défaut: fr");
  });

  it("moteur muet : l'arbre s'affiche au bout de 3 s", async () => {
    const fin = await instantDeFin(() => new Promise<Response>(() => {}));
    expect(fin).toBeGreaterThanOrEqual(3_000);
    expect(fin).toBeLessThanOrEqual(3_100);
  });

  it("moteur prompt : l'attente finit à sa réponse", async () => {
    expect(await instantDeFin(async () => reponse({ admin_language: "fr" }))).toBeLessThanOrEqual(100);
  });

  it("une réponse après les 3 s change encore la langue", async () => {
    vi.useFakeTimers();
    const i18n = creerLInstance("en");
    let repondre: (r: Response) => void = () => {};
    const lecture = lireLaLangueDeLAdministration(i18n, () => new Promise<Response>((r) => (repondre = r)));
    const attente = attendreLaLangueDeLAdministration(lecture);
    await vi.advanceTimersByTimeAsync(3_000);
    await attente;
    expect(i18n.language).toBe("en");
    repondre(reponse({ admin_language: "fr" }));
    await lecture;
    expect(i18n.language).toBe("fr");
  });
});

describe("langue lue dans les préférences", () => {
  it("« fr » sur une page anglaise : bascule, avertit, retient, invalide les requêtes", async () => {
    const i18n = creerLInstance("en");
    const cache = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    installerLesLiaisonsDeLangue(i18n, cache);
    let lectures = 0;
    const observateur = new QueryObserver(cache, { queryKey: ["runtime-config"], queryFn: async () => ++lectures });
    const arret = observateur.subscribe(() => {});
    await vi.waitFor(() => expect(lectures).toBe(1));
    cache.setQueryData(["startup", "config"], { mode: "kiosk" });

    await lireLaLangueDeLAdministration(i18n, async () => reponse({ admin_language: "fr" }));

    expect(i18n.language).toBe("fr");
    expect(avertir).toHaveBeenCalledWith("[i18n] Langue admin chargée depuis le backend: fr");
    expect(localStorage.getItem(CLE_DE_LA_LANGUE)).toBe("fr");
    expect(document.documentElement.lang).toBe("fr");
    expect(cache.getQueryState(["startup", "config"])?.isInvalidated).toBe(true);
    await vi.waitFor(() => expect(lectures).toBe(2));
    arret();
  });

  it.each([
    [{ admin_language: "de" }, 200, "de", null],
    [{ admin_language: "en" }, 200, "en", "en"],
    [{ admin_language: "" }, 200, "en", null],
    [{}, 200, "en", null],
    [{ admin_language: "fr" }, 500, "en", null],
    ["pas du JSON", 200, "en", null],
  ])("%j (statut %i) → langue %s, retenue %s", async (corps, statut, langue, retenue) => {
    const i18n = creerLInstance("en");
    await lireLaLangueDeLAdministration(i18n, async () => reponse(corps, statut));
    expect(i18n.language).toBe(langue);
    expect(localStorage.getItem(CLE_DE_LA_LANGUE)).toBe(retenue);
  });

  it("« de » retombe sur les textes anglais", async () => {
    const i18n = creerLInstance("en");
    await lireLaLangueDeLAdministration(i18n, async () => reponse({ admin_language: "de" }));
    expect(i18n.t("backendGate.retry")).toBe("Retry");
  });
});

describe("langue de départ", () => {
  const stockage = (valeur: string | null) =>
    ({ getItem: () => valeur, setItem: () => {} }) as unknown as Storage;

  it.each([
    [null, "fr-CA", "fr"],
    [null, "de-DE", "en"],
    ["es", "fr-FR", "fr"],
    ["en", "fr-FR", "en"],
    [null, undefined, "en"],
  ])("retenue %s, navigateur %s → %s", (retenue, navigateur, attendue) => {
    expect(langueInitiale(stockage(retenue), navigateur)).toBe(attendue);
  });

  it("un stockage illisible compte comme vide", () => {
    const illisible = {
      getItem: () => {
        throw new Error("refusé");
      },
    } as unknown as Storage;
    expect(langueInitiale(illisible, "fr")).toBe("fr");
  });
});
