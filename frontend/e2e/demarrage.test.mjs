// The start-up guard in headless Chromium against the simulated engine: the demonstration
// engine's kiosk (no start-up mode) opens on the guest idle screen, an administration start
// on the configuration page, an event-code start on the code page. Screenshots are kept in
// build/artefacts.
import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { Moteur, PATIENCE, garderUneCapture, pageEtChromiumDuFichier, portLibre, SCENARIO_DE_DEMONSTRATION } from "./outils.mjs";

const essai = pageEtChromiumDuFichier();

async function demarrer(moteur) {
  const contexte = await essai.navigateur.newContext({ locale: "fr-FR", viewport: { width: 1280, height: 720 } });
  const page = await contexte.newPage();
  const erreurs = [];
  const avertissements = [];
  page.on("pageerror", (e) => erreurs.push(e.message));
  page.on("console", (m) => m.type() === "warning" && avertissements.push(m.text()));
  await page.route(/^https:\/\/fonts\.googleapis\.com\//, (route) => route.abort());
  await page.addInitScript((origine) => {
    globalThis.__ORIGINE_DU_MOTEUR__ = origine;
  }, moteur.origine);
  await page.goto(essai.serveur.adresse + "/");
  return { contexte, page, erreurs, avertissements };
}

async function avecUnMoteur(reglages, essai) {
  const moteur = new Moteur(await portLibre());
  if (reglages) moteur.jouerLeScenario({ ...SCENARIO_DE_DEMONSTRATION, reglages_de_demarrage: reglages });
  await moteur.demarrer();
  try {
    await essai(moteur);
  } finally {
    await moteur.fermer();
  }
}

describe("garde de démarrage", () => {
  it("le moteur de démonstration, sans mode de démarrage : l'écran d'attente du booth, dans le cadre", async () => {
    await avecUnMoteur(null, async (moteur) => {
      const { contexte, page, erreurs, avertissements } = await demarrer(moteur);
      await page.locator('[data-testid="cadre-du-booth"] [data-ecran="idle"]').waitFor({ timeout: PATIENCE });
      assert.equal(new URL(page.url()).pathname, "/booth/idle");
      assert.ok(avertissements.includes("[StartupGuard] Aucun mode startup configuré, fallback → /booth/idle"), avertissements.join("\n"));
      assert.ok(moteur.requetes().some((r) => r.chemin === "/api/v1/settings/startup" && r.statut === 200));
      await garderUneCapture(page, "demarrage-accueil");
      assert.deepEqual(erreurs, []);
      await contexte.close();
    });
  });

  it("un démarrage en administration mène à la page de configuration", async () => {
    await avecUnMoteur({ mode: "admin" }, async (moteur) => {
      const { contexte, page, erreurs, avertissements } = await demarrer(moteur);
      await page.locator('.startup-layout [data-testid="page-de-configuration"]').waitFor({ timeout: PATIENCE });
      assert.equal(new URL(page.url()).pathname, "/startup/configuration");
      await page.getByRole("heading", { level: 1, name: "Configuration en cours" }).waitFor();
      assert.ok(avertissements.includes("[StartupGuard] Mode Admin → configuration (backoffice agrandi, booth masqué)"), avertissements.join("\n"));
      await garderUneCapture(page, "demarrage-configuration");
      assert.deepEqual(erreurs, []);
      await contexte.close();
    });
  });

  it("un démarrage par code événement mène à la page du code", async () => {
    await avecUnMoteur({ mode: "event_code" }, async (moteur) => {
      const { contexte, page, erreurs, avertissements } = await demarrer(moteur);
      await page.locator('[data-testid="page-code-evenement"]').waitFor({ timeout: PATIENCE });
      assert.equal(new URL(page.url()).pathname, "/startup/event-code");
      assert.ok(avertissements.includes('[StartupGuard] Mode "event_code" → /startup/event-code'), avertissements.join("\n"));
      assert.deepEqual(erreurs, []);
      await contexte.close();
    });
  });
});
