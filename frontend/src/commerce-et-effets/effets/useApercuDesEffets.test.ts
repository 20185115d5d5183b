// The preview driver with stand-ins for WebGL2 and the engine's images: every way to "jpeg",
// the narrowed previews (no map, no layers), the animation and the raw thumbnail.
import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { MoteurDesEffets } from "./moteurDesEffets";
import { lireLesEffets } from "./lectureDesEffets";
import { useApercuDesEffets, type ApercuDuMoteur, type OutilsDeLApercu } from "./useApercuDesEffets";

const EFFETS = lireLesEffets([
  { id: "chaud", etapes: [{ type: "lut", lut: "chaud", lut_url: "/lut/chaud" }] },
  { id: "bokeh", etapes: [{ type: "bokeh" }] },
]);

interface Rendu {
  toile: unknown;
  source: { largeur: number; nom: string };
  effet: string | null;
  zones: unknown;
  carte: boolean;
  calques: number;
}

type Fabriques = Record<string, () => Promise<unknown>>;

function banc({ sansWebgl = false, images = {} }: { sansWebgl?: boolean; images?: Fabriques } = {}) {
  const rendus: Rendu[] = [];
  const moteurs: { toile: unknown; detruit: boolean; perdu: boolean }[] = [];
  const ouverts = new Set<string>();
  const fermes: string[] = [];
  const outils: OutilsDeLApercu = {
    creerLeMoteur: (toile) => {
      if (sansWebgl) return null;
      const etat = { toile, detruit: false, perdu: false };
      moteurs.push(etat);
      return {
        canvas: toile,
        gl: { getExtension: () => ({ loseContext: () => {} }) },
        perdu: () => etat.detruit || etat.perdu,
        detruire: () => {
          etat.detruit = true;
        },
        chargerLut: () => {},
        chargerLesLuts: async (effet: { etapes: { type: string; lut_url?: string }[] }, lire: (a: string) => Promise<unknown>) => {
          for (const e of effet.etapes) if (e.type === "lut" && e.lut_url) await lire(e.lut_url);
        },
        rendre: (source: { width: number; nom: string }, effet: { id: string } | null, z: { carte: unknown; zones: unknown }, calques: unknown[]) => {
          rendus.push({ toile, source: { largeur: source.width, nom: source.nom }, effet: effet?.id ?? null, zones: z.zones, carte: z.carte !== null, calques: calques.length });
        },
      } as unknown as MoteurDesEffets;
    },
    creerUneToile: () => ({ width: 1, height: 1, toDataURL: () => `data:image/jpeg;n=${rendus.length}` }) as unknown as HTMLCanvasElement,
    chargerUneImage: async (adresse) => {
      const nom = adresse.replace(/^.*\/api\/v1/, "");
      const fabrique: (() => Promise<unknown>) | undefined = images[nom];
      if (fabrique) await fabrique();
      ouverts.add(nom);
      return { width: 200, height: 100, nom, close: () => fermes.push(nom) } as unknown as ImageBitmap;
    },
    lireDesOctets: async () => new ArrayBuffer(8),
  };
  return { outils, rendus, moteurs, ouverts, fermes };
}

const APERCU: ApercuDuMoteur = {
  type: "photo",
  images: ["/api/v1/effets/source/0"],
  carte_des_zones: "/api/v1/effets/carte",
  zones: [{ cadre: { cx: 100, cy: 50, largeur: 80, hauteur: 60 }, angle: 5 }],
  calques: { bokeh: ["/api/v1/effets/calque/bokeh/0"] },
  graine: 11,
};

function monter(outils: OutilsDeLApercu, apercu: ApercuDuMoteur = APERCU, choix = "original") {
  const canvas = document.createElement("canvas");
  const vue = renderHook((p: { choix: string; actif: boolean }) => useApercuDesEffets({ apercu, effets: EFFETS, canvas, choix: p.choix, actif: p.actif, outils }), {
    initialProps: { choix, actif: true },
  });
  return { ...vue, canvas };
}

const avancer = async (ms: number) => {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
};

let avertissements: string[];
beforeEach(() => {
  vi.useFakeTimers();
  avertissements = [];
  vi.spyOn(console, "warn").mockImplementation((...a: unknown[]) => {
    avertissements.push(a.map(String).join(" "));
  });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("useApercuDesEffets", () => {
  it("prépare les vignettes (original d'abord) puis dessine la grande vue avec l'effet choisi", async () => {
    const { outils, rendus, moteurs } = banc();
    const { result, rerender } = monter(outils);
    expect(result.current.mode).toBe("chargement");
    await avancer(20);
    // Drawn is told on the frame after the first draw.
    expect(result.current.grandeVueDessinee).toBe(false);
    await avancer(20);
    expect(result.current.mode).toBe("webgl");
    expect(Object.keys(result.current.vignettes)).toEqual(["original", "chaud", "bokeh"]);
    // The photo is under 240 px: thumbnails are drawn from it as it is, with its map.
    const vignettes = rendus.filter((r) => r.toile === moteurs[1]!.toile);
    expect(vignettes.map((r) => r.effet)).toEqual([null, "chaud", "bokeh"]);
    expect(vignettes.every((r) => r.carte)).toBe(true);
    // The off-screen renderer is gone once the thumbnails are encoded.
    expect(moteurs[1]!.detruit).toBe(true);
    expect(result.current.grandeVueDessinee).toBe(true);
    rerender({ choix: "bokeh", actif: true });
    await avancer(20);
    const derniere = rendus.at(-1)!;
    expect([derniere.toile, derniere.effet, derniere.calques]).toEqual([moteurs[0]!.toile, "bokeh", 1]);
    expect(derniere.zones).toEqual([{ cx: 100, cy: 50, largeur: 80, hauteur: 60, angle: 5, empilement: 0 }]);
  });

  it.each([
    ["WebGL2 indisponible", () => banc({ sansWebgl: true }), APERCU, "WebGL2 indisponible"],
    ["aucune image", () => banc(), { ...APERCU, images: [] }, "aucune image"],
    ["une image en panne", () => banc({ images: { "/effets/source/0": () => Promise.reject(new Error("image 500")) } }), APERCU, "images illisibles"],
    ["préparation de plus de 5 s", () => banc({ images: { "/effets/source/0": () => new Promise(() => {}) } }), APERCU, "préparation trop longue"],
  ])("%s : repli sur les images du moteur", async (_cas, fabrique, apercu, raison) => {
    const { outils } = fabrique();
    const { result } = monter(outils, apercu);
    await avancer(5_100);
    expect(result.current.mode).toBe("jpeg");
    expect(avertissements).toEqual([`[Effets] aperçu WebGL impossible (${raison}) : repli sur les images du moteur`]);
  });

  it("un contexte perdu après la préparation : repli, et plus jamais webgl sur ce montage", async () => {
    const { outils, moteurs } = banc();
    const { result, rerender, canvas } = monter(outils);
    await avancer(20);
    expect(result.current.mode).toBe("webgl");
    moteurs[0]!.perdu = true;
    act(() => {
      canvas.dispatchEvent(new Event("webglcontextlost"));
    });
    expect(result.current.mode).toBe("jpeg");
    expect(avertissements).toEqual(["[Effets] aperçu WebGL impossible (contexte perdu) : repli sur les images du moteur"]);
    rerender({ choix: "chaud", actif: false });
    rerender({ choix: "chaud", actif: true });
    await avancer(5_100);
    expect(result.current.mode).toBe("jpeg");
    expect(moteurs.length).toBe(2);
  });

  it("carte et calques illisibles : l'aperçu se fait sans eux", async () => {
    const { outils, rendus } = banc({
      images: {
        "/effets/carte": () => Promise.reject(new Error("image 404")),
        "/effets/calque/bokeh/0": () => Promise.reject(new Error("image 404")),
      },
    });
    const { result } = monter(outils, APERCU, "bokeh");
    await avancer(20);
    expect(result.current.mode).toBe("webgl");
    expect(avertissements).toEqual([
      "[Effets] carte des zones illisible : effet limité aux zones",
      "[Effets] calques de bokeh illisibles : aperçu sans eux",
    ]);
    expect(rendus.every((r) => !r.carte && r.calques === 0)).toBe(true);
  });

  it("une animation de 3 images tourne toutes les 400 ms dans la grande vue ; les vignettes prennent la première", async () => {
    const { outils, rendus, moteurs } = banc();
    monter(outils, { ...APERCU, images: ["/a/0", "/a/1", "/a/2"].map((c) => "/api/v1" + c) });
    await avancer(20);
    const grandes = () => rendus.filter((r) => r.toile === moteurs[0]!.toile).map((r) => r.source.nom);
    for (let i = 0; i < 3; i++) await avancer(400);
    expect(grandes().slice(0, 4)).toEqual(["/a/0", "/a/1", "/a/2", "/a/0"]);
    expect(rendus.filter((r) => r.toile === moteurs[1]!.toile).every((r) => r.source.nom === "/a/0")).toBe(true);
  });

  it("avec une vignette brute : vignettes tirées d'elle, sur l'image entière, sans carte", async () => {
    const { outils, rendus, moteurs } = banc();
    const { result } = monter(outils, {
      ...APERCU,
      vignette: { image: "/api/v1/effets/vignette-brute", calques: { bokeh: ["/api/v1/effets/vignette-brute/calque"] } },
    });
    await avancer(20);
    expect(result.current.mode).toBe("webgl");
    const vignettes = rendus.filter((r) => r.toile === moteurs[1]!.toile);
    expect(vignettes.every((r) => r.source.nom === "/effets/vignette-brute" && !r.carte)).toBe(true);
    expect(vignettes[0]!.zones).toEqual([{ cx: 100, cy: 50, largeur: 200, hauteur: 100, angle: 0, empilement: 0 }]);
    expect(vignettes.find((r) => r.effet === "bokeh")!.calques).toBe(1);
  });

  it("au démontage : moteurs détruits et chaque image décodée fermée, même celle arrivée après", async () => {
    let lacher: () => void = () => {};
    const { outils, moteurs, ouverts, fermes } = banc({
      images: { "/effets/calque/bokeh/0": () => new Promise<void>((r) => (lacher = r)) },
    });
    const { unmount } = monter(outils);
    await avancer(20);
    unmount();
    lacher();
    await avancer(20);
    expect(moteurs.every((m) => m.detruit)).toBe(true);
    expect([...ouverts].sort()).toEqual([...fermes].sort());
    expect(avertissements).toEqual([]);
  });
});
