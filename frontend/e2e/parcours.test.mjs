// The guest journey's skeleton in headless Chromium against the simulated engine: the idle
// screen in the booth frame, the engine's next-screen navigation, and an engine whose runtime
// answer is broken. Screenshots are kept in build/artefacts.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { Moteur, PATIENCE, garderUneCapture, pageEtChromiumDuFichier, portLibre, SCENARIO_DE_DEMONSTRATION, ouvrirLaPage, jusqua } from "./outils.mjs";

const essai = pageEtChromiumDuFichier();

const ouvrir = (moteur, chemin) => ouvrirLaPage(essai, moteur, chemin);

/** The live view's commands the engine received, in order. */
const commandesDuDirect = (moteur) =>
  moteur
    .notes()
    .filter((n) => n.evenement === "ws_recu" && n.chemin === "/ws/liveview")
    .map((n) => n.message?.command);

const ecranAffiche = async (page, id) => {
  await page.locator(`[data-ecran="${id}"]:not([data-testid="cadre-du-booth"])`).waitFor({ timeout: PATIENCE });
};

describe("booth contre le moteur de démonstration", () => {
  let moteur;
  before(async () => {
    moteur = new Moteur(await portLibre());
    await moteur.demarrer();
  });
  after(async () => moteur?.fermer());

  it("l'écran d'attente se dessine dans le cadre du booth, avec les mesures du cadre", async () => {
    const { contexte, page, erreurs } = await ouvrir(moteur, "/booth");
    await ecranAffiche(page, "idle");
    assert.equal(new URL(page.url()).pathname, "/booth/idle");
    const cadre = page.getByTestId("cadre-du-booth");
    assert.equal(await cadre.locator("[data-ecran]").count(), 1);
    await page.getByRole("heading", { level: 1, name: "Bienvenue" }).waitFor();
    assert.equal(await page.getByText("Touchez l'écran pour commencer").count(), 1);
    const mesures = await page.evaluate(() => {
      const racine = getComputedStyle(document.documentElement);
      const fond = getComputedStyle(document.querySelector('[data-testid="cadre-du-booth"]'));
      return {
        echelle: racine.getPropertyValue("--echelle-bouton").trim(),
        reserve: racine.getPropertyValue("--reserve-du-logo").trim(),
        fond: fond.backgroundColor,
        langue: document.documentElement.lang,
        police: document.getElementById("google-font-Inter")?.getAttribute("href"),
      };
    });
    assert.equal(mesures.echelle, "1.15");
    assert.match(mesures.reserve, /^max\(min\(7rem, 112px\)/);
    assert.equal(mesures.fond, "rgb(15, 23, 42)");
    assert.equal(mesures.langue, "fr");
    // The event's font is asked of the web-font service (no internet here: the link is what counts).
    assert.equal(mesures.police, "https://fonts.googleapis.com/css2?family=Inter:wght@400;500;600;700&display=swap");
    // The live view stays out of sight off the capture route.
    const boite = page.getByTestId("boite-de-la-vue");
    assert.equal(await boite.evaluate((b) => getComputedStyle(b).opacity), "0");
    // The guest language went to the event's default, which the next request carries.
    await page.waitForFunction(() => JSON.parse(localStorage.getItem("pelmorane-session") ?? "{}").state?.language === "fr");
    assert.ok(moteur.requetes().some((r) => r.chemin === "/api/v1/runtime/active" && r.requete === "language=fr"));
    await garderUneCapture(page, "booth-accueil");
    assert.deepEqual(erreurs, []);
    await contexte.close();
  });

  it("l'écran suivant du moteur mène d'écran en écran, retour compris, et la capture montre la vue", async () => {
    const dejaRecues = commandesDuDirect(moteur).length;
    const recues = () => commandesDuDirect(moteur).slice(dejaRecues);
    const { contexte, page, erreurs, console: journal } = await ouvrir(moteur, "/booth/idle");
    await ecranAffiche(page, "idle");
    // Off the capture route the engine is told to pause its frames.
    await jusqua(() => recues().includes("pause"), "pas de pause sur l'écran d'attente");
    await page.getByTestId("idle-root").click();
    // The choice screens: a tile each leads on.
    const choix = [
      ["ecran-des-langues", "/booth/language", "langue-fr"],
      ["ecran-des-modes", "/booth/mode-selection", "mode-photo_ia"],
      ["ecran-des-themes", "/booth/themes", "theme-theme_020167388280"],
    ];
    for (const [ecran, chemin, tuile] of choix) {
      await page.getByTestId(ecran).waitFor({ timeout: PATIENCE });
      assert.equal(new URL(page.url()).pathname, chemin);
      await page.getByTestId(tuile).click();
    }
    await ecranAffiche(page, "capture");
    assert.equal(new URL(page.url()).pathname, "/booth/capture");
    await page.getByRole("heading", { level: 1, name: "Prenez la pose !" }).waitFor();
    // On the capture route the box stands where the frame's geometry puts it: under the title
    // reserve (112 + 88 + 8 px) and above the action bar (720 − 208 − 117 px).
    const boite = page.getByTestId("boite-de-la-vue");
    await page.waitForFunction(() => getComputedStyle(document.querySelector('[data-testid="boite-de-la-vue"]')).opacity === "1");
    const place = await boite.boundingBox();
    assert.ok(Math.abs(place.y - 208) <= 1, `haut ${place.y}`);
    assert.ok(Math.abs(place.height - 395) <= 1, `hauteur ${place.height}`);
    assert.ok(Math.abs(place.x + place.width / 2 - 640) <= 1, `centre ${place.x + place.width / 2}`);
    // The engine's frames are drawn in the box.
    await page.locator('[data-testid="vue-en-direct"][data-etat="diffusion"]').waitFor({ timeout: PATIENCE });
    await garderUneCapture(page, "booth-capture");

    await page.getByTestId("bouton-retour").click();
    await page.getByTestId("ecran-des-themes").waitFor({ timeout: PATIENCE });
    await jusqua(() => recues().at(-1) === "pause", `pas de pause en quittant la capture : ${recues()}`);
    await page.getByTestId("theme-theme_020167388280").click();
    await ecranAffiche(page, "capture");
    await page.getByTestId("bouton-de-prise").click();
    await ecranAffiche(page, "preview");
    await page.getByTestId("bouton-valider").click();
    await page.getByTestId("ecran-de-traitement").waitFor({ state: "attached", timeout: PATIENCE });
    assert.ok(journal.includes("[Navigation] preview -> processing (skipped: format_choice - un seul format)"), journal.join("\n"));
    // No way back from the processing screen.
    assert.equal(await page.getByTestId("bouton-retour").count(), 0);

    const demandes = moteur
      .requetes()
      .filter((r) => r.chemin === "/api/v1/runtime/next-screen")
      .map((r) => `${r.corps.current_screen} ${r.corps.direction}`);
    assert.deepEqual(demandes.slice(-8), [
      "idle next",
      "language_selection next",
      "mode_selection next",
      "prompt_selection next",
      "capture previous",
      "prompt_selection next",
      "capture next",
      "preview next",
    ]);
    assert.deepEqual(erreurs, []);
    await contexte.close();
  });
});

describe("booth contre un moteur à la configuration cassée", () => {
  let moteur;
  before(async () => {
    moteur = new Moteur(await portLibre()).jouerLeScenario({
      ...SCENARIO_DE_DEMONSTRATION,
      parcours: { "*": { finish: "thank_you" }, idle: { next: "ecran_fantome" }, capture: { next: "preview" } },
      configuration_active: {
        config: {
          screens: [
            7,
            { screen_id: "ecran_fantome", texts: { title: "Fantôme" } },
            { screen_id: "idle", texts: "Salut", timeout_seconds: "jamais", options: "aucune", background_color: 12 },
            { screen_id: "language_selection", texts: { title: 42, subtitle: "Choisissez" } },
          ],
          global_background_color: ["#ff0000"],
          global_accent_color: 12,
          global_logo: { adresse: "/logo.png" },
          global_logo_size: {},
          global_text_size: "énorme",
          title_position: 5,
          print_counter_display: true,
        },
        themes: "aucun",
        available_languages: "fr",
        booth_mode: null,
        default_language: 3,
      },
    });
    await moteur.demarrer();
  });
  after(async () => moteur?.fermer());

  it("la page garde un écran dessiné sur les valeurs intégrées, et le dit", async () => {
    const { contexte, page, erreurs, console: journal } = await ouvrir(moteur, "/booth");
    await ecranAffiche(page, "idle");
    await page.getByRole("heading", { level: 1, name: "Bienvenue" }).waitFor();
    const dessin = await page.evaluate(() => ({
      fond: getComputedStyle(document.querySelector('[data-testid="cadre-du-booth"]')).backgroundColor,
      titre: document.querySelector("h1")?.getBoundingClientRect().height ?? 0,
      indice: document.querySelector('[data-testid="touch-hint"] svg')?.getAttribute("stroke"),
      taille: document.documentElement.style.fontSize,
    }));
    assert.equal(dessin.fond, "rgb(0, 0, 0)");
    assert.ok(dessin.titre > 0);
    assert.equal(dessin.indice, "#8b5cf6");
    assert.equal(dessin.taille, "100%");
    assert.ok(
      journal.some((l) => l.startsWith("[useRuntimeConfig]") && l.includes("config.screens[0]") && l.includes("config.screens[2].texts")),
      journal.join("\n"),
    );
    await garderUneCapture(page, "booth-configuration-cassee");

    // The engine names a screen the page does not know: the guest stays where it is.
    await page.getByTestId("idle-root").click();
    await jusqua(() => journal.some((l) => l.includes("écran inconnu du parcours (ecran_fantome)")), journal.join("\n"));
    assert.equal(new URL(page.url()).pathname, "/booth/idle");
    assert.deepEqual(erreurs, []);
    await contexte.close();
  });

  it("un écran que le moteur refuse de quitter : le toast, puis l'accueil", async () => {
    const { contexte, page, erreurs } = await ouvrir(moteur, "/booth/language");
    await page.getByTestId("ecran-des-langues").waitFor({ timeout: PATIENCE });
    // The built-in title stands in for the engine's unreadable one, beside its readable subtitle;
    // an unreadable language list leaves the built-in two.
    await page.getByRole("heading", { level: 1, name: "Select your language" }).waitFor();
    await page.getByText("Choisissez", { exact: true }).waitFor();
    assert.equal(await page.locator('[data-testid^="langue-"]').count(), 2);
    await page.getByTestId("langue-fr").click();
    await page.getByText("La navigation a échoué. Retour à l'accueil.").waitFor({ timeout: PATIENCE });
    assert.equal(new URL(page.url()).pathname, "/booth/language");
    await garderUneCapture(page, "booth-navigation-refusee");
    await ecranAffiche(page, "idle");
    assert.equal(new URL(page.url()).pathname, "/booth/idle");
    const refus = moteur.requetes().find((r) => r.chemin === "/api/v1/runtime/next-screen" && r.corps.current_screen === "language_selection");
    assert.equal(refus?.statut, 409);
    assert.deepEqual(erreurs, []);
    await contexte.close();
  });
});
