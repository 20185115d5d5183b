// The effects screen in the built page, in headless Chromium against the simulated engine:
// the previews drawn by WebGL2, a confirmation waited for through the generation socket, a
// failed preparation job, the engine's own pictures when WebGL cannot draw, and the screen
// skipped when the preview record cannot be read.
import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { Moteur, PATIENCE, SCENARIO_DE_DEMONSTRATION, garderUneCapture, pageEtChromiumDuFichier, portLibre, jusqua as jusquaDesOutils, ouvrirLaPage } from "./outils.mjs";

const essai = pageEtChromiumDuFichier();

const SCENARIO = {
  ...SCENARIO_DE_DEMONSTRATION,
  parcours: { ...SCENARIO_DE_DEMONSTRATION.parcours, effects: { next: "results", previous: "capture" } },
};

async function avecUnMoteur(controle, essaiDuMoteur) {
  const moteur = new Moteur(await portLibre()).jouerLeScenario(SCENARIO);
  if (controle) moteur.ecrireLeControle(controle);
  await moteur.demarrer();
  let contexte;
  try {
    const ouverte = await ouvrirLaPage(essai, moteur, "/booth/effects");
    contexte = ouverte.contexte;
    await essaiDuMoteur({ moteur, page: ouverte.page, erreurs: ouverte.erreurs, console: ouverte.console });
  } finally {
    await contexte?.close();
    await moteur.fermer();
  }
}

const jusqua = (condition, message, patience = PATIENCE) => jusquaDesOutils(condition, message, patience);

const ecran = (page) => page.getByTestId("ecran-des-effets");
const visible = async (page) => (await ecran(page).count()) > 0 && (await ecran(page).evaluate((e) => getComputedStyle(e).opacity)) === "1";
const chemin = (page) => new URL(page.url()).pathname;
const choix = (moteur) => moteur.notes().filter((n) => n.evenement === "effets_choix");

describe("écran des effets contre le moteur simulé", () => {
  it("WebGL2 : vignettes de chaque effet, effet touché, validation suivie par la socket de génération", async () => {
    await avecUnMoteur({ effets_pret_apres_ms: 1500 }, async ({ moteur, page, erreurs, console: journal }) => {
      await jusqua(() => visible(page), "écran jamais montré");
      assert.equal(await ecran(page).getAttribute("data-mode"), "webgl");
      const vignettes = page.getByTestId("effets-rangee").locator("button");
      assert.equal(await vignettes.count(), 6);
      for (const src of await vignettes.locator("img").evaluateAll((is) => is.map((i) => i.getAttribute("src"))))
        assert.match(src, /^data:image\/jpeg/);
      await page.getByTestId("effets-vignette-chaud").click();
      assert.equal(await page.getByTestId("effets-vignette-chaud").getAttribute("aria-pressed"), "true");
      await jusqua(async () => moteur.notes().some((n) => n.evenement === "effets_preparer" && n.effet === "chaud"), "pas de préparation");
      await garderUneCapture(page, "effets-webgl");
      await page.getByTestId("effets-valider").click();
      await jusqua(async () => chemin(page) === "/booth/results", "jamais passé à l'écran suivant");
      assert.equal(choix(moteur)[0].effet, "chaud");
      assert.ok(
        moteur.notes().some((n) => n.evenement === "ws_ouverte" && String(n.chemin).startsWith("/ws/generation/effets-")),
        "la socket de génération n'a pas été ouverte",
      );
      assert.deepEqual(erreurs, []);
      assert.ok(!journal.some((l) => l.includes("[Effets]") || l.includes("Effets photo")), journal.join("\n"));
    });
  });

  it("un travail de préparation en échec : message, Valider grisé", async () => {
    await avecUnMoteur({ effets_choix: "travail_en_echec", effets_pret_apres_ms: 300 }, async ({ page }) => {
      await jusqua(() => visible(page), "écran jamais montré");
      await page.getByTestId("effets-valider").click();
      await page.getByText("Votre création n'a pas pu être préparée. Reprenez la photo.").waitFor({ timeout: PATIENCE });
      assert.equal(await page.getByTestId("effets-valider").isDisabled(), true);
      assert.equal(chemin(page), "/booth/effects");
    });
  });

  it("sans image pour WebGL : les images du moteur, sur lesquelles le choix se fait aussi", async () => {
    await avecUnMoteur({ effets_apercu: { images: [] }, effets_choix: "pret" }, async ({ moteur, page, console: journal }) => {
      await jusqua(() => visible(page), "écran jamais montré");
      assert.equal(await ecran(page).getAttribute("data-mode"), "jpeg");
      assert.ok(journal.includes("[Effets] aperçu WebGL impossible (aucune image) : repli sur les images du moteur"));
      const grande = page.getByTestId("effets-image-du-moteur");
      assert.match(await grande.getAttribute("src"), /\/api\/v1\/effets\/apercu\/original$/);
      await page.getByTestId("effets-vignette-retro").click();
      assert.match(await grande.getAttribute("src"), /\/api\/v1\/effets\/apercu\/retro$/);
      await jusqua(() => grande.evaluate((i) => i.complete && i.naturalWidth > 0), "image du moteur jamais chargée");
      await page.getByTestId("effets-valider").click();
      await jusqua(async () => chemin(page) === "/booth/results", "jamais passé à l'écran suivant");
      assert.equal(choix(moteur)[0].effet, "retro");
    });
  });

  it("aperçu illisible : écran sauté, Original livré", async () => {
    await avecUnMoteur({ effets_apercu: "illisible", effets_choix: "pret" }, async ({ moteur, page, console: journal }) => {
      await jusqua(async () => chemin(page) === "/booth/results", "écran non sauté");
      assert.equal(choix(moteur)[0].effet, "original");
      assert.ok(journal.includes("[Effets] aperçu du moteur illisible : écran sauté, Original livré"));
    });
  });
});
