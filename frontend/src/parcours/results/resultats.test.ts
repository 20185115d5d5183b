// The results screen's rules: which buttons stand under which conditions, the media read
// from a generation result, the gallery code, the closing countdown, the paused video frame.
import { describe, expect, it } from "vitest";

import { avertissementDeFermeture, boutonsDesResultats, codeDeLaGalerie, instantDeLImage, type EntreeDesBoutons } from "./boutons";
import { mediasDeLaSession, mediasDuResultat } from "./medias";

const BASE: EntreeDesBoutons = {
  options: {},
  mode: "photo_ia",
  horsLigne: false,
  videoEnLigne: null,
  qrPersonnel: "https://photos.exemple/p/1",
  qrGalerie: null,
  souvenirs: null,
  don: null,
  impressionMasquee: false,
  tiragesDeLaSeance: 0,
};
const souvenirs = (changement: object = {}) => ({
  aJour: true,
  relectureEnCours: false,
  impression: "imprimer" as const,
  libelleDImpression: "Imprimer des souvenirs",
  numerique: "libre" as const,
  prixNumerique: null,
  ...changement,
});

describe("boutons des résultats", () => {
  it.each([
    ["par défaut : e-mail, QR, fin, impression", {}, { email: true, qr: true, fin: "finir", impression: { libelle: null, desactive: false } }],
    ["e-mail éteint", { options: { email_enabled: false } }, { email: false }],
    ["hors ligne, e-mail hors ligne coupé", { horsLigne: true, options: { email_offline_mode: "disabled" } }, { email: false }],
    ["hors ligne, file d'attente", { horsLigne: true, options: { email_offline_mode: "bizarre" } }, { email: true }],
    ["vidéo déjà envoyée par e-mail", { videoEnLigne: "envoyee" }, { email: false }],
    ["boîte à questions : garder ou supprimer, ni e-mail ni QR ni impression", { mode: "question_box" }, { email: false, qr: false, fin: "garder_ou_supprimer", impression: null }],
    ["sans aucun QR", { qrPersonnel: null }, { qr: false }],
    ["QR de la galerie seul", { qrPersonnel: null, qrGalerie: "https://galerie" }, { qr: true }],
    ["numérique à acheter : ni e-mail ni QR, achat", { souvenirs: souvenirs({ numerique: "achetable", prixNumerique: "4 €" }) }, { email: false, qr: false, achatNumerique: { prix: "4 €", desactive: false } }],
    ["numérique à acheter, lecture pas à jour", { souvenirs: souvenirs({ numerique: "achetable", prixNumerique: "4 €", aJour: false }) }, { achatNumerique: { prix: "4 €", desactive: true } }],
    [
      "relecture après une commande : ni achat du numérique ni impression sur l'ancienne lecture",
      { souvenirs: souvenirs({ numerique: "achetable", prixNumerique: "4 €", relectureEnCours: true }) },
      { achatNumerique: { prix: "4 €", desactive: true }, impression: { libelle: "Imprimer des souvenirs", desactive: true } },
    ],
    ["souvenirs : libellé des souvenirs", { souvenirs: souvenirs() }, { impression: { libelle: "Imprimer des souvenirs", desactive: false } }],
    ["souvenirs sans impression", { souvenirs: souvenirs({ impression: "aucune" }) }, { impression: null }],
    ["souvenirs en attente", { souvenirs: souvenirs({ impression: "attente" }) }, { impression: { libelle: "Imprimer des souvenirs", desactive: true } }],
    ["impression éteinte", { options: { print_enabled: false } }, { impression: null }],
    ["mode GIF : pas d'impression", { mode: "gif" }, { impression: null }],
    ["sans mode : impression", { mode: null }, { impression: { libelle: null, desactive: false } }],
    ["imprimante masquée", { impressionMasquee: true }, { impression: null }],
    ["copies épuisées (5 par défaut)", { tiragesDeLaSeance: 5 }, { impression: { libelle: null, desactive: true } }],
    ["une copie au plus, une faite", { options: { max_copies: 1 }, tiragesDeLaSeance: 1 }, { impression: { libelle: null, desactive: true } }],
    ["don au résultat", { don: { aJour: true, relectureEnCours: false, bouton: "pret", auResultat: true, libelle: null } }, { don: { libelle: null, desactive: false } }],
    ["don en attente", { don: { aJour: true, relectureEnCours: false, bouton: "attente", auResultat: true, libelle: "Donner" } }, { don: { libelle: "Donner", desactive: true } }],
    ["don pendant la relecture", { don: { aJour: true, relectureEnCours: true, bouton: "pret", auResultat: true, libelle: null } }, { don: { libelle: null, desactive: true } }],
    ["don ailleurs qu'au résultat", { don: { aJour: true, relectureEnCours: false, bouton: "pret", auResultat: false, libelle: null } }, { don: null }],
    ["don sans bouton", { don: { aJour: true, relectureEnCours: false, bouton: "aucun", auResultat: true, libelle: null } }, { don: null }],
  ] as const)("%s", (_cas, changement, attendu) => {
    expect(boutonsDesResultats({ ...BASE, ...(changement as Partial<EntreeDesBoutons>) })).toMatchObject(attendu);
  });
});

describe("petites règles", () => {
  it.each([
    ["123456", "123 456"],
    ["12345", "12345"],
    ["12a456", "12a456"],
    ["1234567", "1234567"],
  ])("code de galerie %s → %s", (code, attendu) => {
    expect(codeDeLaGalerie(code)).toBe(attendu);
  });

  it.each([
    [11, 10, null],
    [10, 10, "Fermeture dans 10s"],
    [1, 10, "Fermeture dans 1s"],
    [0, 10, null],
  ])("%i s restantes, seuil %i → %s", (restant, seuil, attendu) => {
    expect(avertissementDeFermeture(restant, seuil, "Fermeture dans {seconds}s")).toBe(attendu);
  });

  it.each([
    [2, 10, 2.1],
    [9.99, 10, 9.95],
    [undefined, 10, 1],
    [undefined, 2, 0.3],
    [undefined, 5, 0.5],
    [3, Number.NaN, 0.5],
    [Number.NaN, 20, 1],
  ])("début %s, durée %s → %s", (debut, duree, attendu) => {
    expect(instantDeLImage(debut, duree)).toBeCloseTo(attendu, 6);
  });
});

describe("médias", () => {
  const libelles = { original: "Originale", transformed: "IA", video: "Vidéo" };
  const tout = { showOriginal: true, showTransformed: true, showVideo: true };
  const local = (chemin: string) => `asset://localhost/${encodeURIComponent(chemin)}`;

  it("photo, IA et vidéo locale avec sa version complète et son GIF", () => {
    const lu = mediasDuResultat(
      {
        photo_original_url: "/o.jpg",
        photo_transformed_url: "http://ailleurs/ia.jpg",
        has_video: true,
        video_path: "C:\\sorties\\v.mp4",
        video_url: "/v.mp4",
        video_complete_path: "C:\\sorties\\c.mp4",
        gif_url: "/v.gif",
        debut_de_la_capture_s: 1.5,
      },
      "photo_ia",
      tout,
      libelles,
      local,
    );
    expect(lu).toEqual({
      incrustation: null,
      medias: [
        { id: "original", type: "original", url: "http://localhost:17420/o.jpg", label: "Originale", canPrint: true },
        { id: "transformed", type: "transformed", url: "http://ailleurs/ia.jpg", label: "IA", canPrint: true },
        {
          id: "video",
          type: "video",
          url: "asset://localhost/C%3A%5Csorties%5Cv.mp4",
          label: "Vidéo",
          canPrint: false,
          gifUrl: "http://localhost:17420/v.gif",
          lectureUrl: "asset://localhost/C%3A%5Csorties%5Cc.mp4",
          debutDeLaCapture: 1.5,
        },
      ],
    });
  });

  it("hors de la coquille, la vidéo par son adresse du moteur ; show_original du moteur l'emporte", () => {
    const lu = mediasDuResultat(
      { photo_original_url: "/o.jpg", show_original: false, has_video: true, video_path: "/tmp/v.webm", video_url: "/v.webm" },
      "boomerang",
      { ...tout, showVideo: false },
      libelles,
      () => {
        throw new Error("pas de coquille");
      },
    );
    expect(lu).toEqual({ incrustation: null, medias: [] });
    const video = mediasDuResultat({ has_video: true, video_path: "/tmp/v.webm", video_url: "/v.webm" }, "video", { ...tout, showVideo: false }, libelles, () => null);
    expect(video).toMatchObject({ medias: [{ id: "video", url: "http://localhost:17420/v.webm" }] });
  });

  it.each([
    ["rien d'utilisable", { has_video: true }, "photo_ia"],
    ["mode vidéo sans vidéo", { photo_original_url: "/o.jpg", has_video: false }, "video"],
    ["boîte à questions sans vidéo", { photo_original_url: "/o.jpg" }, "question_box"],
    ["pas un objet", null, "photo_ia"],
  ] as const)("erreur de chargement : %s", (_cas, resultat, mode) => {
    expect(mediasDuResultat(resultat, mode, tout, libelles, local)).toEqual({ erreur: "loading_error" });
  });

  it("fond incrusté : le résultat de l'incrustation est gardé", () => {
    expect(mediasDuResultat({ photo_transformed_url: "/f.jpg", incrustation: { ok: false, code: "" } }, "photo_incrustation", tout, libelles, local)).toMatchObject({
      incrustation: { ok: false, code: null },
    });
  });

  it("sans travail : la prise quand rien d'autre, même si l'originale est cachée", () => {
    const choix = { showOriginal: false, showTransformed: true, showVideo: true };
    expect(mediasDeLaSession({ capturedPhotoUrl: "p", generatedPhotoUrl: null, generatedVideoUrl: null }, choix, libelles).map((m) => m.id)).toEqual(["original"]);
    expect(mediasDeLaSession({ capturedPhotoUrl: "p", generatedPhotoUrl: "g", generatedVideoUrl: "v" }, choix, libelles).map((m) => m.id)).toEqual(["transformed", "video"]);
  });
});
