// A guest's photo on a canvas: drawn at its own size once read, its decoded pixels given
// back at once, the canvas emptied when the screen goes, an older read that finishes late
// never drawn; animated or unreadable pictures, and browsers without the means, shown by an
// image element that tells its own load or error.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { PhotoSurToile, lireUnePhotoDuNavigateur, type Dessinable, type LireUnePhoto } from "./PhotoSurToile";

// A read the test finishes itself, per address.
function lecturesEnAttente() {
  const enCours = new Map<string, { resoudre: (d: Dessinable | null) => void; rejeter: (e: Error) => void; signal: AbortSignal }>();
  const lire: LireUnePhoto = (adresse, signal) =>
    new Promise((resoudre, rejeter) => {
      enCours.set(adresse, { resoudre, rejeter, signal });
    });
  return { lire, enCours };
}

function photo(largeur: number, hauteur: number) {
  const source = { largeur, hauteur } as unknown as CanvasImageSource;
  return { largeur, hauteur, source, liberer: vi.fn() };
}

let dessins: Array<{ source: unknown; toile: HTMLCanvasElement }>;

beforeEach(() => {
  dessins = [];
  vi.stubGlobal("createImageBitmap", vi.fn());
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(function (this: HTMLCanvasElement) {
    return { drawImage: (source: unknown) => dessins.push({ source, toile: this }) } as unknown as CanvasRenderingContext2D;
  });
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("photo sur une toile", () => {
  it("dessine la photo à sa taille, la libère aussitôt, puis vide la toile quand l'écran s'en va", async () => {
    const { lire, enCours } = lecturesEnAttente();
    const charge = vi.fn();
    const vue = render(<PhotoSurToile data-testid="photo" src="http://moteur/p1.jpg" alt="Votre photo" lire={lire} onLoad={charge} />);
    const toile = screen.getByTestId<HTMLCanvasElement>("photo");
    expect(toile.tagName).toBe("CANVAS");
    expect(screen.getByRole("img", { name: "Votre photo" })).toBe(toile);
    expect([toile.width, toile.height]).toEqual([0, 0]);

    const p1 = photo(1280, 720);
    await act(async () => enCours.get("http://moteur/p1.jpg")!.resoudre(p1));
    expect([toile.width, toile.height]).toEqual([1280, 720]);
    expect(dessins).toEqual([{ source: p1.source, toile }]);
    expect(p1.liberer).toHaveBeenCalledTimes(1);
    expect(charge).toHaveBeenCalledTimes(1);

    vue.unmount();
    expect([toile.width, toile.height]).toEqual([0, 0]);
  });

  it("une autre photo annule la lecture de la précédente, qui ne sera jamais dessinée", async () => {
    const { lire, enCours } = lecturesEnAttente();
    const vue = render(<PhotoSurToile data-testid="photo" src="http://moteur/p1.jpg" lire={lire} />);
    vue.rerender(<PhotoSurToile data-testid="photo" src="http://moteur/p2.jpg" lire={lire} />);
    expect(enCours.get("http://moteur/p1.jpg")!.signal.aborted).toBe(true);

    const tardive = photo(640, 480);
    const p2 = photo(1920, 1280);
    await act(async () => enCours.get("http://moteur/p2.jpg")!.resoudre(p2));
    await act(async () => enCours.get("http://moteur/p1.jpg")!.resoudre(tardive));
    const toile = screen.getByTestId<HTMLCanvasElement>("photo");
    expect(dessins.map((d) => d.source)).toEqual([p2.source]);
    expect([toile.width, toile.height]).toEqual([1920, 1280]);
    expect(tardive.liberer).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["une image animée", (l: ReturnType<typeof lecturesEnAttente>) => l.enCours.get("http://moteur/p.gif")!.resoudre(null)],
    ["une photo illisible par la page", (l: ReturnType<typeof lecturesEnAttente>) => l.enCours.get("http://moteur/p.gif")!.rejeter(new Error("cors"))],
  ])("%s passe à un élément image, qui dit son chargement ou son erreur", async (_cas, finir) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const lecture = lecturesEnAttente();
    const charge = vi.fn();
    const erreur = vi.fn();
    render(<PhotoSurToile data-testid="photo" src="http://moteur/p.gif" alt="GIF" lire={lecture.lire} onLoad={charge} onError={erreur} />);
    await act(async () => finir(lecture));
    const image = screen.getByTestId<HTMLImageElement>("photo");
    expect(image.tagName).toBe("IMG");
    expect(image.getAttribute("src")).toBe("http://moteur/p.gif");
    expect(dessins).toEqual([]);
    expect(charge).not.toHaveBeenCalled();
    fireEvent.load(image);
    expect(charge).toHaveBeenCalledTimes(1);
    fireEvent.error(image);
    expect(erreur).toHaveBeenCalledTimes(1);
  });

  it("sans createImageBitmap, un élément image d'emblée, sans rien lire", () => {
    vi.unstubAllGlobals();
    vi.stubGlobal("createImageBitmap", undefined);
    const lire = vi.fn<LireUnePhoto>();
    render(<PhotoSurToile data-testid="photo" src="http://moteur/p1.jpg" lire={lire} />);
    expect(screen.getByTestId("photo").tagName).toBe("IMG");
    expect(lire).not.toHaveBeenCalled();
  });
});

describe("lecture d'une photo par la page", () => {
  const GIF = [0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 1, 0, 1, 0];
  const JPEG = [0xff, 0xd8, 0xff, 0xe0, 0, 0x10, 0x4a, 0x46, 0x49, 0x46];
  const servir = (octets: number[], type: string) =>
    vi.stubGlobal("fetch", vi.fn(async () => new Response(new Uint8Array(octets), { headers: { "Content-Type": type } })));

  it.each([
    ["dite GIF", GIF, "image/gif"],
    ["reconnue à ses premiers octets sous un autre type", GIF, "application/octet-stream"],
  ])("une image animée %s est laissée à un élément image", async (_cas, octets, type) => {
    servir(octets, type);
    await expect(lireUnePhotoDuNavigateur("http://moteur/p.gif", new AbortController().signal)).resolves.toBeNull();
    expect(createImageBitmap).not.toHaveBeenCalled();
  });

  it("une photo est décodée, et ses pixels libérés par le dessinable", async () => {
    servir(JPEG, "application/octet-stream");
    const fermer = vi.fn();
    vi.mocked(createImageBitmap).mockResolvedValue({ width: 4, height: 3, close: fermer });
    const lue = await lireUnePhotoDuNavigateur("http://moteur/p.jpg", new AbortController().signal);
    expect([lue?.largeur, lue?.hauteur]).toEqual([4, 3]);
    lue?.liberer();
    expect(fermer).toHaveBeenCalledTimes(1);
  });

  it("une réponse en erreur est refusée, pour que l'élément image dise l'erreur", async () => {
    vi.stubGlobal("fetch", vi.fn(async () => new Response("absent", { status: 404 })));
    await expect(lireUnePhotoDuNavigateur("http://moteur/p.jpg", new AbortController().signal)).rejects.toThrow("photo 404");
  });
});
