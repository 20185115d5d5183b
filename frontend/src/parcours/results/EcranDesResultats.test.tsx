// The results screen against a stand-in engine: the media-wait reported when a medium shows,
// under the souvenir policy the header's subtitle and the print of the prints already bought
// (an order the engine recognises by its request id), and a printer out of paper.
import { cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { toast } from "sonner";
import { ApiError, apiClient } from "@pelmorane/port-moteur";

import { SESSION_INITIALE, useSessionStore } from "../../moteur/sessionStore";
import { monterUnEcran } from "../kit/monterUnEcran";
import { EcranDesResultats } from "./EcranDesResultats";

const { signalerLeMediaAffiche } = vi.hoisted(() => ({ signalerLeMediaAffiche: vi.fn() }));
vi.mock("../capture/attenteDuMedia", () => ({ signalerLeMediaAffiche }));

const TEXTES_DES_SOUVENIRS = {
  souvenirs_subtitle: "Des tirages en plus ?",
  souvenirs_subtitle_ready: "Vos souvenirs vous attendent",
  souvenirs_print_left_one: "Imprimer ({count} restant)",
  souvenirs_print_left_other: "Imprimer ({count} restants)",
  souvenirs_lots_title: "Combien de tirages ?",
};

let options: Record<string, unknown>;
let souvenirs: unknown;
let impression: (corps: unknown) => Promise<unknown>;
let impressions: unknown[];
let lectures: string[];
let compteur: Record<string, unknown>;
let accord: Record<string, unknown>;
let commandes: unknown[];

function monter() {
  return monterUnEcran("/booth/results", <EcranDesResultats />, {
    "/booth/printing": "impression",
    "/booth/print-confirm": "confirmation",
    "/booth/idle": "accueil",
  });
}

beforeEach(() => {
  options = { max_copies: 1 };
  souvenirs = undefined;
  impressions = [];
  lectures = [];
  compteur = { imprimante_prete: true };
  impression = async () => ({ success: true });
  accord = { accorde_localement: true, tirages_accordes: 1 };
  commandes = [];
  vi.spyOn(apiClient, "get").mockImplementation(async (chemin: string) => {
    lectures.push(chemin);
    if (chemin.startsWith("/runtime/active"))
      return {
        data: {
          config: {
            language: "fr",
            screens: [
              { screen_id: "results", texts: { title: "Votre création", subtitle: "Partagez-la" }, options, timeout_seconds: 120 },
              { screen_id: "souvenirs", texts: TEXTES_DES_SOUVENIRS, options: {} },
            ],
          },
          available_languages: [{ code: "fr" }],
          default_language: "fr",
        },
      };
    if (chemin === "/commerce/etat") return { data: { souvenirs } };
    if (chemin === "/session/qr") return { data: { qr_url: "https://exemple.test/qr" } };
    if (chemin === "/delivery/print/counter") return { data: compteur };
    throw new Error("route inattendue " + chemin);
  });
  vi.spyOn(apiClient, "post").mockImplementation(async (chemin: string, corps?: unknown) => {
    if (chemin === "/delivery/print") {
      impressions.push(corps);
      return { data: await impression(corps) };
    }
    if (chemin === "/commerce/souvenirs") {
      commandes.push(corps);
      return { data: accord };
    }
    return { data: { ok: true } };
  });
  useSessionStore.setState({
    ...SESSION_INITIALE,
    language: "fr",
    captureMode: "photo_no_ai",
    capturedPhotoUrl: "http://localhost:17420/api/v1/session/photos/output/prise.jpg",
  });
  signalerLeMediaAffiche.mockClear();
  for (const methode of ["log", "warn", "error"] as const) vi.spyOn(console, methode).mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

/** A souvenir record the engine reads out: digital copy free, a printer, and what the test adds. */
function offre(ajout: Record<string, unknown>) {
  return {
    lisible: true,
    numerique: { vente: "offert", acquis: false, verrouille: false, proposable: false },
    imprimante_presente: true,
    tirages_proposes: true,
    tirages_deja_acquis: 0,
    tirages_restants: 0,
    annonce: {
      phrase: "Repartez avec vos tirages",
      gratuit: false,
      imprimer: "Commander des tirages",
      tirages_suivants: [{ quantite: 2, total_minor: 500, total_affiche: "5,00 €", offert: false, rangs: [{ rang: 1, prix_minor: 250, prix_affiche: "2,50 €" }, { rang: 2, prix_minor: 250, prix_affiche: "2,50 €" }] }],
    },
    ...ajout,
  };
}

const sousTitre = () => screen.getByTestId("ecran-des-resultats").querySelector("h1")?.nextElementSibling?.textContent;

describe("écran des résultats", () => {
  it("le média affiché rapporte l'attente du média, une fois, avec le mode de la prise", async () => {
    monter();
    const image = (await screen.findByTestId("media-original")).querySelector("img")!;
    expect(signalerLeMediaAffiche).not.toHaveBeenCalled();
    fireEvent.load(image);
    fireEvent.load(image);
    expect(signalerLeMediaAffiche.mock.calls).toEqual([["resultat", "photo_no_ai"]]);
  });

  it.each([
    ["des tirages déjà payés", { tirages_restants: 2 }, "Vos souvenirs vous attendent"],
    ["des lots proposés", {}, "Des tirages en plus ?"],
    ["rien à vendre", { tirages_proposes: false }, "Partagez-la"],
  ])("politique des souvenirs, %s : le sous-titre de l'en-tête", async (_cas, ajout, attendu) => {
    options = { max_copies: 1, commerce: { politique: "souvenirs" } };
    souvenirs = offre(ajout);
    monter();
    await screen.findByTestId("imprimer-original");
    await waitFor(() => expect(sousTitre()).toBe(attendu));
  });

  it("les tirages restants s'impriment avec un identifiant de demande neuf à chaque commande", async () => {
    options = { max_copies: 1, commerce: { politique: "souvenirs" } };
    souvenirs = offre({ tirages_restants: 2 });
    monter();
    const bouton = await screen.findByTestId("imprimer-original");
    await waitFor(() => expect(bouton.textContent).toBe("Imprimer (2 restants)"));
    impression = async () => {
      throw new ApiError({ status: 503, message: "imprimante occupée", code: "DELIVERY-BUSY" });
    };
    fireEvent.click(bouton);
    await waitFor(() => expect(impressions).toHaveLength(1));
    // The failure re-reads the souvenirs before the guest tries again.
    await waitFor(() => expect(lectures.filter((l) => l === "/commerce/etat").length).toBeGreaterThanOrEqual(2));
    impression = async () => ({ success: true });
    // Nothing is sold on the old reading: the button waits for the new one.
    await waitFor(() => expect(screen.getByTestId("imprimer-original").hasAttribute("disabled")).toBe(false));
    fireEvent.click(screen.getByTestId("imprimer-original"));
    await screen.findByText("impression");
    expect(impressions).toHaveLength(2);
    const [premiere, seconde] = impressions as { copies: number; image_type: string; demande_id: string }[];
    expect(premiere).toMatchObject({ copies: 1, image_type: "original", demande_id: expect.any(String) });
    expect(seconde?.demande_id).toEqual(expect.any(String));
    expect(seconde?.demande_id).not.toBe(premiere?.demande_id);
    expect(useSessionStore.getState().tiragesDeLaSeance).toBe(1);
  });

  it("des tirages à payer d'abord : la vue des lots s'ouvre, sans message d'erreur", async () => {
    options = { max_copies: 1, commerce: { politique: "souvenirs" } };
    souvenirs = offre({ tirages_restants: 1 });
    impression = async () => {
      throw new ApiError({ status: 402, message: "à payer", code: "COMMERCE-PAIEMENT-REQUIS", details: { raison: "tirages" } });
    };
    monter();
    const bouton = await screen.findByTestId("imprimer-original");
    await waitFor(() => expect(bouton.textContent).toBe("Imprimer (1 restant)"));
    fireEvent.click(bouton);
    await screen.findByTestId("choix-des-tirages");
    expect(console.error).not.toHaveBeenCalledWith("Erreur impression directe:", expect.anything());
  });

  it("sans politique des souvenirs : l'impression directe part sans identifiant de demande", async () => {
    monter();
    fireEvent.click(await screen.findByTestId("imprimer-original"));
    await screen.findByText("impression");
    expect(impressions).toEqual([{ copies: 1, image_type: "original" }]);
    expect(lectures).not.toContain("/commerce/etat");
  });
});

describe("imprimante sans papier", () => {
  it("le compteur la dit pas prête : la photo est là, sans bouton d'impression", async () => {
    compteur = { remaining: 0, capacity: 100, source: "printer", imprimante_prete: false, pannes: ["papier_absent"], impression_si_panne: "masquer" };
    monter();
    await screen.findByTestId("media-original");
    await waitFor(() => expect(lectures).toContain("/delivery/print/counter"));
    await waitFor(() => expect(screen.queryByTestId("imprimer-original")).toBeNull());
    expect(screen.getByTestId("bouton-terminer")).toBeTruthy();
  });

  it.each([
    ["pas prête", "DELIVERY-PRINTER-NOT-READY", null],
    ["papier insuffisant", "DELIVERY-PAPIER-INSUFFISANT", "L'imprimante n'est pas disponible. Prévenez l'organisateur."],
    ["plus de tirages pour l'événement", "DELIVERY-QUOTA-REACHED", "Il n'y a plus de tirages disponibles pour cet événement."],
  ])("impression directe refusée (%s) : l'invité reste sur ses résultats", async (_cas, code, message) => {
    const annonces = vi.spyOn(toast, "error").mockImplementation(() => 0);
    impression = async () => {
      throw new ApiError({ status: 409, message: "refusée", code });
    };
    monter();
    fireEvent.click(await screen.findByTestId("imprimer-original"));
    await waitFor(() => expect(impressions).toHaveLength(1));
    if (message === null) {
      // Not ready: printing hidden for the visit, nothing to read.
      await waitFor(() => expect(screen.queryByTestId("imprimer-original")).toBeNull());
      expect(annonces).not.toHaveBeenCalled();
    } else {
      await waitFor(() => expect(annonces).toHaveBeenCalledWith(message));
      expect(screen.getByTestId("imprimer-original")).toBeTruthy();
    }
    expect(screen.getByTestId("media-original")).toBeTruthy();
    expect(screen.queryByText("impression")).toBeNull();
    expect(useSessionStore.getState().tiragesDeLaSeance).toBe(0);
  });
});

describe("lot offert", () => {
  const LOT_OFFERT = { quantite: 1, total_minor: 0, total_affiche: "", offert: true, rangs: [{ rang: 1, prix_minor: 0, prix_affiche: "", offert: true }] };

  async function choisirLeLotOffert() {
    options = { max_copies: 3, commerce: { politique: "souvenirs" } };
    souvenirs = offre({});
    (souvenirs as { annonce: { tirages_suivants: unknown[] } }).annonce.tirages_suivants.unshift(LOT_OFFERT);
    monter();
    const bouton = await screen.findByTestId("imprimer-original");
    await waitFor(() => expect(bouton.hasAttribute("disabled")).toBe(false));
    fireEvent.click(bouton);
    const lots = await screen.findAllByTestId("lot-de-tirages");
    fireEvent.click(lots[0]!);
  }

  it("accordé par le moteur : une copie part à l'impression, sans vue de paiement", async () => {
    await choisirLeLotOffert();
    await screen.findByText("impression");
    expect(commandes).toEqual([{ moyen: "qr", numerique: false, tirages: 1 }]);
    expect(impressions).toEqual([{ copies: 1, image_type: "original", demande_id: expect.any(String) }]);
    expect(useSessionStore.getState().tiragesDeLaSeance).toBe(1);
  });

  it("pas accordé : rien n'est imprimé, retour aux résultats relus", async () => {
    accord = { accorde_localement: false, tirages_accordes: 0 };
    await choisirLeLotOffert();
    await screen.findByTestId("ecran-des-resultats");
    expect(impressions).toEqual([]);
    await waitFor(() => expect(lectures.filter((l) => l === "/commerce/etat").length).toBeGreaterThanOrEqual(2));
  });

  it.each([
    ["déjà traitée", { status: 409, code: "DELIVERY-PRINT-DEJA-TRAITEE" }, "L'imprimante n'est pas disponible. Prévenez l'organisateur."],
    ["à payer", { status: 402, code: "COMMERCE-PAIEMENT-REQUIS", details: { raison: "tirages" } }, "L'imprimante n'est pas disponible. Prévenez l'organisateur."],
    ["copies au maximum", { status: 409, code: "DELIVERY-MAX-COPIES", details: { deja_imprimees: 3 } }, "Vous avez imprimé toutes les photos prévues pour votre session."],
  ])("impression refusée (%s) : dite à l'invité, qui revient à ses résultats", async (_cas, refus, message) => {
    const annonces = vi.spyOn(toast, "error").mockImplementation(() => 0);
    impression = async () => {
      throw new ApiError({ message: "refusée", ...refus });
    };
    await choisirLeLotOffert();
    await waitFor(() => expect(annonces).toHaveBeenCalledWith(message));
    expect(console.error).toHaveBeenCalledWith("Erreur impression offerte:", expect.anything());
    await screen.findByTestId("ecran-des-resultats");
    // The copies maximum belongs to bought prints: a free copy leaves the count alone.
    expect(useSessionStore.getState().tiragesDeLaSeance).toBe(0);
    await waitFor(() => expect(lectures.filter((l) => l === "/commerce/etat").length).toBeGreaterThanOrEqual(2));
  });

  it("imprimante pas prête : l'impression se cache, sans message", async () => {
    const annonces = vi.spyOn(toast, "error").mockImplementation(() => 0);
    impression = async () => {
      throw new ApiError({ status: 503, message: "pas prête", code: "DELIVERY-PRINTER-NOT-READY" });
    };
    await choisirLeLotOffert();
    await screen.findByTestId("ecran-des-resultats");
    await waitFor(() => expect(screen.queryByTestId("imprimer-original")).toBeNull());
    expect(annonces).not.toHaveBeenCalled();
  });
});
