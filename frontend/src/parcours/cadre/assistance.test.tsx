// The renter's contact, its QR code and its page: what a guest can read and scan.
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import QRCode from "qr.js/lib/QRCode";
import ErrorCorrectLevel from "qr.js/lib/ErrorCorrectLevel";

import { CodeQr } from "./CodeQr";
import { ContactDuLoueur } from "./ContactDuLoueur";
import { lireLAssistance, type AssistanceDuLoueur } from "./contextes";
import { PageDAssistance } from "./PageDAssistance";

afterEach(cleanup);

const URL_CONNUE = "https://exemple.fr/aide";

/** The dark modules as the SVG draws them, read back from its path. */
function modulesDessines(conteneur: HTMLElement): boolean[][] {
  const svg = conteneur.querySelector("svg");
  if (!svg) throw new Error("pas de SVG");
  const cote = Number(svg.getAttribute("viewBox")?.split(" ")[2]);
  const grille = Array.from({ length: cote }, () => Array<boolean>(cote).fill(false));
  for (const [, x, y] of (svg.querySelector("path")?.getAttribute("d") ?? "").matchAll(/M(\d+) (\d+)h1v1h-1z/g)) {
    grille[Number(y)]![Number(x)] = true;
  }
  return grille;
}

/** Error correction level and mask read from the format bits beside the top-left finder. */
function formatDuCode(modules: boolean[][]) {
  const n = modules.length;
  let bits = 0;
  for (let i = 0; i < 15; i++) {
    const ligne = i < 6 ? i : i < 8 ? i + 1 : n - 15 + i;
    if (modules[ligne]![8]) bits |= 1 << i;
  }
  const donnees = bits ^ 0x5412;
  return { niveau: ["M", "L", "H", "Q"][donnees >> 13], masque: (donnees >> 10) & 7 };
}

function reference(octets: string) {
  const code = new QRCode(-1, ErrorCorrectLevel.M);
  code.addData(octets);
  code.make();
  return code.modules;
}

describe("CodeQr", () => {
  it("dessine le code de l'adresse au niveau M, modules noirs sur blanc dans une boîte bordée de l'accent", () => {
    const { container } = render(<CodeQr url={URL_CONNUE} accentColor="#ff0000" />);
    const modules = modulesDessines(container);
    // 23 bytes fit version 2 (25 modules) at level M; level H would need version 3 (29).
    expect(modules).toHaveLength(25);
    expect(formatDuCode(modules).niveau).toBe("M");
    expect(modules).toEqual(reference(URL_CONNUE));
    const svg = container.querySelector("svg")!;
    expect(svg.getAttribute("width")).toBe("80");
    expect(svg.querySelector("path")!.getAttribute("fill")).toBe("#000000");
    const boite = container.firstElementChild as HTMLElement;
    expect(boite.style.background).toBe("rgb(255, 255, 255)");
    expect(boite.style.border).toBe("1px solid rgb(255, 0, 0)");
    expect(boite.style.borderRadius).toBe("6px");
    expect(boite.style.padding).toBe("4px");
  });

  it("code les caractères hors ASCII en UTF-8", () => {
    const { container } = render(<CodeQr url="https://exemple.fr/aidé" size={120} />);
    expect(modulesDessines(container)).toEqual(reference("https://exemple.fr/aid\u00c3\u00a9"));
    expect(container.querySelector("svg")!.getAttribute("width")).toBe("120");
  });

  it.each([
    ["sans adresse", undefined],
    ["adresse nulle", null],
    ["adresse vide", ""],
    ["adresse trop longue pour un code", `https://exemple.fr/${"a".repeat(3_000)}`],
  ])("%s : rien", (_cas, url) => {
    const { container } = render(<CodeQr url={url} />);
    expect(container.innerHTML).toBe("");
  });
});

const assistance = (champs: Record<string, unknown>) => lireLAssistance({ active: true, ...champs });
const COMPLET = { telephone: "01 23 45 67 89", message: "Appelez-nous", url_qr: "https://loueur.fr/aide", assistance_qr: "Scannez-moi" };

describe("ContactDuLoueur", () => {
  it.each<[string, AssistanceDuLoueur | null, boolean, { tel: boolean; qr: boolean } | null]>([
    ["sans enregistrement", null, false, null],
    ["enregistrement inactif", lireLAssistance({ ...COMPLET, active: false }), false, null],
    ["écran normal", assistance(COMPLET), false, { tel: true, qr: true }],
    ["écran d'erreur sans sur_erreurs", assistance(COMPLET), true, null],
    ["écran d'erreur avec sur_erreurs", assistance({ ...COMPLET, sur_erreurs: true }), true, { tel: true, qr: true }],
    ["présentation qr : le code seul", assistance({ ...COMPLET, presentation: "qr" }), false, { tel: false, qr: true }],
    ["présentation qr sans adresse valable", assistance({ ...COMPLET, presentation: "qr", url_qr: "ftp://loueur.fr" }), false, null],
    [
      "présentation qr sans adresse, écran d'erreur : le téléphone",
      assistance({ ...COMPLET, presentation: "qr", url_qr: "javascript:alert(1)", sur_erreurs: true }),
      true,
      { tel: true, qr: false },
    ],
    ["ni code, ni téléphone, ni message", assistance({ url_qr: "loueur.fr", assistance_qr: "Scannez-moi" }), false, null],
  ])("%s", (_cas, enregistrement, erreur, attendu) => {
    render(<ContactDuLoueur assistance={enregistrement} erreur={erreur} />);
    const contact = screen.queryByTestId("contact-loueur");
    if (attendu === null) {
      expect(contact).toBeNull();
      return;
    }
    const texte = contact?.textContent ?? "";
    expect(contact).not.toBeNull();
    expect(texte.includes("01 23 45 67 89")).toBe(attendu.tel);
    expect(texte.includes("Appelez-nous")).toBe(attendu.tel);
    expect(screen.queryByTestId("qr-assistance") !== null).toBe(attendu.qr);
  });

  it("forme d'erreur : colonne défilante, code de 128 px ; sinon boîte bordée de l'accent, code de 220 px et sa légende", () => {
    const { rerender } = render(<ContactDuLoueur assistance={assistance({ ...COMPLET, sur_erreurs: true })} accentColor="#00ff00" erreur />);
    let contact = screen.getByTestId("contact-loueur");
    expect(contact.style.maxHeight).toBe("45vh");
    expect(contact.style.overflowY).toBe("auto");
    expect(contact.style.border).toBe("");
    expect(screen.getByTestId("qr-assistance").querySelector("svg")!.getAttribute("width")).toBe("128");

    rerender(<ContactDuLoueur assistance={assistance({ ...COMPLET, sur_erreurs: true })} accentColor="#00ff00" />);
    contact = screen.getByTestId("contact-loueur");
    expect(contact.style.maxHeight).toBe("");
    expect(contact.style.border).toBe("1px solid rgba(0, 255, 0, 0.25)");
    expect(contact.style.background).toBe("rgba(0, 255, 0, 0.063)");
    const qr = screen.getByTestId("qr-assistance");
    expect(qr.querySelector("svg")!.getAttribute("width")).toBe("220");
    expect(qr.textContent).toBe("Scannez-moi");
    expect(modulesDessines(qr)).toEqual(reference("https://loueur.fr/aide"));
  });
});

describe("PageDAssistance", () => {
  it("titre, contact et bouton de retour qui ramène à l'accueil", () => {
    const onAccueil = vi.fn();
    render(
      <PageDAssistance
        assistance={assistance({ ...COMPLET, assistance_titre: "Besoin d'aide ?", assistance_accueil: "Retour à l'accueil" })}
        fontFamily="Georgia"
        onAccueil={onAccueil}
      />,
    );
    const page = screen.getByTestId("page-assistance");
    expect(page.style.fontFamily).toBe("Georgia");
    expect(screen.getByRole("heading").textContent).toBe("Besoin d'aide ?");
    expect(page.contains(screen.getByTestId("contact-loueur"))).toBe(true);
    const retour = screen.getByRole("button", { name: "Retour à l'accueil" });
    expect(retour.style.position).toBe("fixed");
    expect(retour.style.bottom).toBe("80px");
    expect(retour.style.left).toBe("24px");
    expect(onAccueil).not.toHaveBeenCalled();
    fireEvent.click(retour);
    expect(onAccueil).toHaveBeenCalledTimes(1);
  });

  it("sans enregistrement, le bouton de retour reste pour ne pas bloquer l'invité", () => {
    const onAccueil = vi.fn();
    render(<PageDAssistance assistance={null} onAccueil={onAccueil} />);
    expect(screen.queryByRole("heading")).toBeNull();
    expect(screen.queryByTestId("contact-loueur")).toBeNull();
    fireEvent.click(screen.getByTestId("bouton-retour"));
    expect(onAccueil).toHaveBeenCalledTimes(1);
  });
});
