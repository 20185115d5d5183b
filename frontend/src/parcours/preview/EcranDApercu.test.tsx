// The preview screen against a stand-in engine: the photo's address, the mask's framing, the
// accept label of a paid offer, the enlarged view, and the actions with their failures.
import { cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError, apiClient } from "@pelmorane/port-moteur";

import { useSessionStore } from "../../moteur/sessionStore";
import { monterUnEcran } from "../kit/monterUnEcran";
import { EcranDApercu } from "./EcranDApercu";

let options: Record<string, unknown>;
let masque: unknown;
let validation: () => Promise<unknown>;
let postes: string[];
let poster: { mockImplementation: (f: (chemin: string) => Promise<unknown>) => unknown };

function monter() {
  return monterUnEcran("/booth/preview", <EcranDApercu />, {
    "/booth/processing": "traitement",
    "/booth/capture": "capture",
    "/booth/idle": "accueil",
  });
}

beforeEach(() => {
  options = {};
  masque = { mask_id: null, mask_info: null };
  validation = async () => ({ ok: true });
  postes = [];
  vi.spyOn(apiClient, "get").mockImplementation(async (chemin: string) => {
    if (chemin.startsWith("/runtime/active"))
      return {
        data: {
          config: { language: "fr", screens: [{ screen_id: "preview", texts: { title: "Votre photo" }, options, timeout_seconds: 30 }] },
          available_languages: [{ code: "fr" }],
          default_language: "fr",
        },
      };
    if (chemin === "/session/mask") return { data: masque };
    throw new Error("route inattendue " + chemin);
  });
  poster = vi.spyOn(apiClient, "post").mockImplementation(async (chemin: string, corps?: unknown) => {
    postes.push(chemin);
    if (chemin === "/capture/validate") return { data: await validation() };
    if (chemin === "/runtime/next-screen") {
      const { direction } = corps as { direction: string };
      return { data: { target_screen: direction === "next" ? "processing" : "capture" } };
    }
    return { data: { ok: true } };
  });
  useSessionStore.setState({ language: "fr", capturedPhotoUrl: "/api/v1/session/photos/output/prise-1.jpg?v=2", captureMode: "photo_ia" });
  for (const methode of ["log", "warn", "error"] as const) vi.spyOn(console, methode).mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const photo = () => screen.getByTestId("photo-de-l-apercu").querySelector("img")!;

describe("écran d'aperçu", () => {
  it("la photo avec son cache-buster, agrandie au toucher, refermée par la croix", async () => {
    monter();
    await screen.findByTestId("photo-de-l-apercu");
    expect(photo().getAttribute("src")).toMatch(/^http:\/\/localhost:\d+\/api\/v1\/session\/photos\/output\/prise-1\.jpg\?v=2&_cb=\d+$/);
    fireEvent.click(screen.getByTestId("photo-de-l-apercu"));
    expect(screen.getByTestId("vue-agrandie")).toBeTruthy();
    fireEvent.click(screen.getByTestId("fermer-la-vue-agrandie"));
    expect(screen.queryByTestId("vue-agrandie")).toBeNull();
  });

  it("sans agrandissement, toucher la photo ne fait rien ; sans recadrage, le rapport du masque est ignoré", async () => {
    options = { enable_zoom_preview: false, enable_crop_preview: false };
    masque = { mask_id: "m", mask_info: { mode: "photo_ia", analysis: { zone1: { cadre: { largeur: 100, hauteur: 200 } } } } };
    monter();
    await screen.findByTestId("photo-de-l-apercu");
    await waitFor(() => expect(console.log).toHaveBeenCalledWith("[PreviewScreen] Mask aspect ratio:", 0.5));
    fireEvent.click(screen.getByTestId("photo-de-l-apercu"));
    expect(screen.queryByTestId("vue-agrandie")).toBeNull();
    expect(screen.getByTestId("photo-de-l-apercu").style.aspectRatio).toBe("");
  });

  it("le rapport du masque cadre la photo quand le recadrage est permis", async () => {
    masque = { mask_id: "m", mask_info: { mode: "photo_ia", analysis: { zone1: { cadre: { largeur: 100, hauteur: 200 } } } } };
    monter();
    await waitFor(() => expect(screen.getByTestId("photo-de-l-apercu").style.aspectRatio).toBe("0.5"));
  });

  it("une offre payable après la photo source : « Valider et payer »", async () => {
    options = { commerce: { vente: true, offres: { photo_ia: { statut: "payant", moment_effectif: "apres_source", prix_affiche: "5 €" } } } };
    monter();
    expect((await screen.findByTestId("bouton-valider")).textContent).toBe("Valider et payer");
  });

  it("pendant la validation la barre du délai n'est plus là ; un refus laisse sur l'écran avec son texte et son code", async () => {
    let refuser: (e: unknown) => void = () => {};
    validation = () => new Promise((_, rejeter) => (refuser = rejeter));
    const routeur = monter();
    await screen.findByTestId("delai-de-l-ecran");
    fireEvent.click(screen.getByTestId("bouton-valider"));
    await waitFor(() => expect(screen.queryByTestId("delai-de-l-ecran")).toBeNull());
    expect(screen.getByTestId<HTMLButtonElement>("bouton-reprendre").disabled).toBe(true);
    refuser(new ApiError({ status: 500, message: "raté [CAPTURE-022]", code: "CAPTURE-022" }));
    await screen.findByText("L'appareil photo n'a pas pu prendre la photo. Réessayez. En cas d'erreur répétée, vérifiez sa carte SD.");
    expect(screen.getByText("CAPTURE-022", { exact: false })).toBeTruthy();
    expect(routeur.state.location.pathname).toBe("/booth/preview");
    await screen.findByTestId("delai-de-l-ecran");
  });

  it("valider mène à l'écran suivant ; reprendre à la capture ; annuler à l'accueil même si la remise à zéro échoue", async () => {
    const suivant = monter();
    fireEvent.click(await screen.findByTestId("bouton-valider"));
    await waitFor(() => expect(suivant.state.location.pathname).toBe("/booth/processing"));
    cleanup();

    const retour = monter();
    fireEvent.click(await screen.findByTestId("bouton-reprendre"));
    await waitFor(() => expect(retour.state.location.pathname).toBe("/booth/capture"));
    expect(postes).toContain("/capture/retake");
    expect(useSessionStore.getState().capturedPhotoUrl).toBeNull();
    cleanup();

    useSessionStore.setState({ capturedPhotoUrl: "/p.jpg" });
    poster.mockImplementation(async (chemin: string) => {
      postes.push(chemin);
      throw new ApiError({ status: 500, message: "hors service" });
    });
    const annulation = monter();
    fireEvent.click(await screen.findByTestId("bouton-annuler"));
    await waitFor(() => expect(annulation.state.location.pathname).toBe("/booth/idle"));
    expect(postes.at(-1)).toBe("/session/reset");
  });
});
