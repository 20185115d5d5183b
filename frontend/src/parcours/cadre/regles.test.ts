// The frame's rules as tables: size scales, geometry, languages, badges, the print counter and
// the background video's fall-back.
import { describe, expect, it } from "vitest";
import { ApiError } from "@pelmorane/port-moteur";

import { badgeDeConnexionMontre, compteurMontre, couleurDuCompteur, partRestante } from "./Badges";
import { opaciteDuFond } from "./CadreDuBooth";
import {
  COMPTEUR_VIDE,
  copiesMaximum,
  estImprimanteNonPrete,
  impressionMasquee,
  lireLeCompteur,
  marquerImprimanteNonPrete,
  maximumDeCopiesAtteint,
  pannesDeLImprimante,
  quotaEpuise,
} from "./compteurDImpressions";
import { flouDeFond, lireLAssistance } from "./contextes";
import { codeDeLErreur } from "./EcranDErreurDuBooth";
import { apresLaBatterie, apresUnEchantillon, echantillonDegrade, Echantillonneur, phaseInitiale, type EtatDuFond, type ModeDuFond } from "./echantillonnage";
import { echelle, echelleDesTuilesDeTheme } from "./echelles";
import { boiteDuLogo, echelleDesBoutons, geometrieDuCadre, tailleDeLaRacine } from "./geometrie";
import { langueDuCadre, langueDuCommerce, langueDuDocumentDuCadre } from "./langues";

describe("échelles", () => {
  it.each([
    ["text_size", "grand", 120],
    ["text_size", 137, 135],
    ["text_size", 12, 50],
    ["text_size", "abc", 100],
    ["logo_size", "compact", 80],
    ["button_size", "grand", 115],
    ["tile_size", "compact", 75],
    ["mask_tile_size", " 152.5 ", 155],
    ["theme_tile_size", 999, 200],
    ["logo_size", "", 100],
    ["logo_size", null, 100],
    ["logo_size", true, 100],
    ["logo_size", Number.NaN, 100],
  ] as const)("%s %j → %i", (cle, valeur, attendu) => {
    expect(echelle(cle, valeur)).toBe(attendu);
  });

  it("une tuile de thème sans taille propre prend celle de l'appelant", () => {
    expect(echelleDesTuilesDeTheme("  ", "grand")).toBe(125);
    expect(echelleDesTuilesDeTheme(undefined, 80)).toBe(80);
    expect(echelleDesTuilesDeTheme("compact", "grand")).toBe(75);
  });

  it("police racine, échelle des boutons et boîte du logo", () => {
    expect(tailleDeLaRacine(120)).toBe("120%");
    expect(echelleDesBoutons(100)).toBe("1.15");
    expect(echelleDesBoutons(115)).toBe("1.3225");
    expect(boiteDuLogo(130)).toEqual({ hauteur: "9.1vh", largeurMax: "23.4%", hauteurMax: "12.35vh" });
  });
});

describe("géométrie du cadre", () => {
  it("titre en haut : la réserve du logo, le haut du cadre, pas de hauteur imposée", () => {
    expect(geometrieDuCadre({ echelleDuLogo: 100, logoOuTitre: true, portrait: false, titreCentre: false })).toEqual({
      "--reserve-du-logo": "max(min(7rem, 112px), calc(1.5rem + 7vh + 16px))",
      "--ajout-de-l-ecart-sous-le-logo":
        "calc(max(min(7rem, 112px), calc(1.5rem + 7vh + 16px)) - max(min(7rem, 112px), calc(1.5rem + 7vh + 0px)))",
      "--haut-du-cadre": "max(calc(50vh + max(-30vh, -300px)), calc(var(--reserve-du-logo) + 5.5rem + 8px))",
      "--hauteur-du-cadre": null,
      "--decalage-du-titre-du-cadre": null,
    });
  });

  it("sans logo ni titre la réserve ne dépasse pas l'échelle 100 ; en portrait l'écart est de 12 px", () => {
    const g = geometrieDuCadre({ echelleDuLogo: 130, logoOuTitre: false, portrait: true, titreCentre: false });
    expect(g["--reserve-du-logo"]).toBe("max(min(7rem, 112px), calc(1.5rem + 7vh + 12px))");
    expect(geometrieDuCadre({ echelleDuLogo: 130, logoOuTitre: true, portrait: true, titreCentre: false })["--reserve-du-logo"]).toBe(
      "max(min(7rem, 112px), calc(1.5rem + 9.1vh + 12px))",
    );
  });

  it("titre centré : haut, hauteur et décalage posés ensemble", () => {
    const g = geometrieDuCadre({ echelleDuLogo: 100, logoOuTitre: true, portrait: false, titreCentre: true });
    const T = "max(calc(50vh + max(-30vh, -300px)), calc(var(--reserve-du-logo) + 5.5rem + 8px))";
    const H = `min(60vh, calc(100vh - ${T} - (1.5rem + 3.75rem * var(--echelle-bouton, 1) + 1.5rem)))`;
    const S = `max(0px, calc(0.5 * (100vh - var(--reserve-du-logo) - (1.5rem + 52px + 12px) - (5.5rem + 8px) - max(280px, min(600px, ${H})) - (1.5rem + 3.75rem * var(--echelle-bouton, 1)))))`;
    expect(g["--hauteur-du-cadre"]).toBe(H);
    expect(g["--decalage-du-titre-du-cadre"]).toBe(S);
    expect(g["--haut-du-cadre"]).toBe(`calc(var(--reserve-du-logo) + (5.5rem + 8px) + ${S})`);
  });
});

describe("langues du cadre", () => {
  const sources = (boothMode: string, configuration: unknown, invite: string, defaut = "fr") => ({
    boothMode,
    langueDeLaConfiguration: configuration,
    langueDeLInvite: invite,
    langueParDefaut: defaut,
  });
  it.each([
    ["multilingue, invité anglais", sources("multilingual", "fr", "en-GB"), "en-GB", "en", "en-GB"],
    ["multilingue, invité allemand", sources("multilingual", "fr", "de"), "de", "en", "de"],
    ["multilingue, pas encore de langue", sources("multilingual", "fr", ""), "fr", "fr", "fr"],
    ["multilingue, défaut espagnol", sources("multilingual", "", "", "es"), "es", "en", "es"],
    // The guest who chose English reads English: the document says so, not the configuration.
    ["personnalisé : la langue de la configuration", sources("custom", " it ", "en"), "it", "it", "en"],
    ["personnalisé, pas encore de choix", sources("custom", "fr", ""), "fr", "fr", "fr"],
    ["personnalisé sans langue : celle de l'invité", sources("custom", "  ", "fr_CA"), "fr_CA", "fr", "fr_CA"],
  ])("%s", (_cas, s, cadre, commerce, document) => {
    expect(langueDuCadre(s)).toBe(cadre);
    expect(langueDuCommerce(s)).toBe(commerce);
    expect(langueDuDocumentDuCadre(s)).toBe(document);
  });
});

describe("badges", () => {
  it.each([
    ["always", "capture", true],
    ["idle", "idle", true],
    ["idle", "results", false],
    ["print", "results", true],
    ["print", "thank_you", true],
    ["print", "capture", false],
    ["none", "idle", false],
    [undefined, "idle", false],
  ])("compteur %s sur %s → %s", (affichage, ecran, attendu) => {
    expect(compteurMontre(affichage, ecran)).toBe(attendu);
  });

  it("barre du compteur : vide et rouge pour une capacité nulle, bornée à 100 %", () => {
    expect(partRestante(5, 0)).toBe(0);
    expect(couleurDuCompteur(partRestante(5, 0))).toBe("#ef4444");
    expect(partRestante(150, 100)).toBe(1);
    expect(couleurDuCompteur(0.2)).toBe("#f59e0b");
    expect(couleurDuCompteur(0.25)).toBe("#22c55e");
  });

  it.each([
    [{}, "idle", false, false],
    [{ connectivity_badge_enabled: true }, "idle", false, true],
    [{ connectivity_badge_enabled: true }, "idle", true, false],
    [{ connectivity_badge_enabled: true, connectivity_badge_visibility: "online_only" }, "idle", true, true],
    [{ connectivity_badge_enabled: true, connectivity_badge_visibility: "both" }, "capture", true, true],
    [{ connectivity_badge_enabled: true, connectivity_badge_screens: ["email"] }, "email_input", false, true],
    [{ connectivity_badge_enabled: true, connectivity_badge_screens: ["results"] }, "idle", false, false],
  ])("connexion %j sur %s (en ligne %s) → %s", (reglages, ecran, enLigne, attendu) => {
    expect(badgeDeConnexionMontre(reglages, ecran, enLigne)).toBe(attendu);
  });
});

describe("compteur d'impressions", () => {
  it("lecture : champs de leur type, sinon vides ; une réponse qui n'est pas un objet donne le compteur vide", () => {
    expect(lireLeCompteur([1])).toEqual(COMPTEUR_VIDE);
    expect(
      lireLeCompteur({ remaining: 3, capacity: "10", source: "quota", imprimante_prete: false, pannes: ["papier", 4], impression_si_panne: "imprimer" }),
    ).toEqual({ remaining: 3, capacity: null, source: "quota", imprimante_prete: false, pannes: ["papier"], impression_si_panne: "imprimer" });
    expect(lireLeCompteur({ source: "simule", impression_si_panne: false })).toMatchObject({ source: null, impression_si_panne: "masquer" });
  });

  it("impression masquée, imprimante non prête, quota épuisé", () => {
    const pret = lireLeCompteur({ imprimante_prete: true, remaining: 0, source: "quota" });
    expect(impressionMasquee(pret)).toBe(false);
    expect(impressionMasquee(marquerImprimanteNonPrete(pret))).toBe(true);
    expect(marquerImprimanteNonPrete(null)).toEqual({ ...COMPTEUR_VIDE, imprimante_prete: false });
    expect(impressionMasquee({ ...pret, imprimante_prete: false, impression_si_panne: "imprimer" })).toBe(false);
    expect(quotaEpuise(pret)).toBe(true);
    expect(quotaEpuise({ ...pret, source: "printer" })).toBe(false);
  });

  it("codes d'erreur de l'impression", () => {
    expect(estImprimanteNonPrete(new ApiError({ status: 409, message: "", code: "DELIVERY-PRINTER-NOT-READY" }))).toBe(true);
    expect(estImprimanteNonPrete(new Error("DELIVERY-PRINTER-NOT-READY"))).toBe(false);
    const maximum = (details?: Record<string, unknown>) => new ApiError({ status: 409, message: "", code: "DELIVERY-MAX-COPIES", details });
    expect(maximumDeCopiesAtteint(maximum({ deja_imprimees: 2 }))).toEqual({ dejaImprimees: 2 });
    expect(maximumDeCopiesAtteint(maximum({ deja_imprimees: -1 }))).toEqual({ dejaImprimees: null });
    expect(maximumDeCopiesAtteint(maximum({ deja_imprimees: 1.5 }))).toEqual({ dejaImprimees: null });
    expect(maximumDeCopiesAtteint(maximum())).toEqual({ dejaImprimees: null });
    expect(maximumDeCopiesAtteint(new ApiError({ status: 500, message: "" }))).toBeNull();
  });

  it("pannes : la liste, sinon printer_not_ready", () => {
    expect(pannesDeLImprimante({ pannes: ["papier"], printer_not_ready: ["x"] })).toEqual(["papier"]);
    expect(pannesDeLImprimante({ pannes: [], printer_not_ready: ["capot", 3] })).toEqual(["capot"]);
    expect(pannesDeLImprimante(null)).toEqual([]);
  });

  it.each([
    [3, 0, null, null, 3],
    [3, 2, null, null, 1],
    [3, 5, null, null, 1],
    [3, 0, 2, null, 2],
    [3, 0, null, 1, 1],
    [3, 0, null, 0, 1],
  ])("copies au plus (max %i, déjà %i, crédit %j, restant %j) → %i", (max, deja, credit, restant, attendu) => {
    expect(copiesMaximum(max, deja, credit, restant === null ? null : { ...COMPTEUR_VIDE, remaining: restant })).toBe(attendu);
  });
});

describe("fond vidéo dégradé", () => {
  const sain = { imagesParSeconde: 25, partPerdue: 0, depuisLaDerniereImageMs: 40, cadenceNative: 25 };

  it.each([
    ["sain", sain, false, false],
    ["800 ms sans image sur batterie", { ...sain, depuisLaDerniereImageMs: 800 }, true, true],
    ["800 ms sans image sur secteur", { ...sain, depuisLaDerniereImageMs: 800 }, false, false],
    ["1 000 ms sans image sur secteur", { ...sain, depuisLaDerniereImageMs: 1_000 }, false, true],
    ["vidéo à 2 images/s : le blocage attend 1 250 ms", { ...sain, cadenceNative: 2, imagesParSeconde: 2, depuisLaDerniereImageMs: 1_100 }, false, false],
    ["10 images/s", { ...sain, imagesParSeconde: 10 }, false, true],
    ["vidéo native à 10 images/s jouée à 7", { ...sain, cadenceNative: 10, imagesParSeconde: 7 }, false, false],
    ["30 % d'images perdues", { ...sain, partPerdue: 0.3 }, false, true],
  ])("%s", (_cas, echantillon, surBatterie, attendu) => {
    expect(echantillonDegrade(echantillon, surBatterie)).toBe(attendu);
  });

  /** The phase after samples every 500 ms, degraded or not. */
  function jouer(etat: EtatDuFond, degrades: boolean[], surBatterie: boolean, mode: ModeDuFond = "auto"): EtatDuFond {
    return degrades.reduce((e, degrade, i) => apresUnEchantillon(e, mode, degrade, i * 500, surBatterie), etat);
  }

  it("sur batterie, 1,2 s de mauvaise lecture suffisent ; sur secteur il en faut 2", () => {
    const video = phaseInitiale("auto");
    expect(jouer(video, [true, true, true], true).phase).toBe("video");
    expect(jouer(video, [true, true, true, true], true)).toEqual({ phase: "image", degradedSince: null, fellBackOnBattery: true });
    expect(jouer(video, [true, true, true, true], false).phase).toBe("video");
    expect(jouer(video, [true, true, true, true, true], false)).toEqual({ phase: "image", degradedSince: null, fellBackOnBattery: false });
    // A good sample in between starts the count again.
    expect(jouer(video, [true, true, false, true, true, true], false).phase).toBe("video");
  });

  it("un repli sur batterie revient à la vidéo au branchement ; un repli sur secteur reste", () => {
    const surBatterie = jouer(phaseInitiale("auto"), [true, true, true, true], true);
    expect(apresLaBatterie(surBatterie, "auto", false).phase).toBe("image");
    expect(apresLaBatterie(surBatterie, "auto", true).phase).toBe("video");
    const surSecteur = jouer(phaseInitiale("auto"), [true, true, true, true, true], false);
    expect(apresLaBatterie(surSecteur, "auto", true).phase).toBe("image");
  });

  it("les modes imposés ne bougent pas", () => {
    expect(phaseInitiale("always_image").phase).toBe("image");
    expect(jouer(phaseInitiale("always_video"), [true, true, true, true, true, true], true, "always_video").phase).toBe("video");
    expect(jouer(phaseInitiale("always_image"), [false, false], true, "always_image").phase).toBe("image");
  });

  it("l'échantillonneur : cadence sur 2 s, images perdues depuis le dernier échantillon, attente, cadence native", () => {
    const e = new Echantillonneur(0);
    for (let i = 0; i < 50; i++) e.image(1_040 + i * 40, i / 25);
    const premier = e.echantillon(3_020, { perdues: 0, total: 50 });
    expect(premier.imagesParSeconde).toBe(25);
    expect(premier.depuisLaDerniereImageMs).toBe(20);
    expect(premier.cadenceNative).toBeCloseTo(25);
    expect(premier.partPerdue).toBe(0);
    expect(e.echantillon(3_500, { perdues: 5, total: 60 }).partPerdue).toBe(0.5);
    const bloque = e.echantillon(4_000, { perdues: 5, total: 60 });
    expect(bloque.imagesParSeconde).toBe(12.5);
    expect(bloque.depuisLaDerniereImageMs).toBe(1_000);
    // Playing restarts: the wait counts from there, not from the last frame before the pause.
    e.lecture(10_000);
    expect(e.echantillon(10_300, null).depuisLaDerniereImageMs).toBe(300);
  });
});

describe("petites règles", () => {
  it.each([
    [40, 0.4],
    [0, 0],
    [100, 1],
    [40.5, 1],
    [101, 1],
    ["40", 1],
    [undefined, 1],
  ])("opacité du fond %j → %f", (valeur, attendu) => {
    expect(opaciteDuFond(valeur)).toBe(attendu);
  });

  it("assistance du loueur : seulement active, adresse QR web seulement", () => {
    expect(lireLAssistance({ active: "true" })).toBeNull();
    expect(lireLAssistance({ active: true, url_qr: "javascript:alert(1)", sur_erreurs: 1 })).toMatchObject({ url_qr: null, sur_erreurs: false });
    expect(lireLAssistance({ active: true, url_qr: "HTTPS://aide.example/borne" })?.url_qr).toBe("HTTPS://aide.example/borne");
  });

  it("flou : aucun style quand le cadre le demande", () => {
    expect(flouDeFond(6, false)).toEqual({ backdropFilter: "blur(6px)", WebkitBackdropFilter: "blur(6px)" });
    expect(flouDeFond(6, true)).toEqual({});
  });

  it("code de l'écran d'erreur du booth", () => {
    expect(codeDeLErreur(Object.assign(new Error("x"), { code: "CAPTURE-VIDEO-003" }))).toBe("CAPTURE-VIDEO-003");
    expect(codeDeLErreur(Object.assign(new Error("x"), { code: "" }))).toBe("BOOTH-RENDER");
    expect(codeDeLErreur(Object.assign(new Error("x"), { code: 12 }))).toBe("BOOTH-RENDER");
  });
});
