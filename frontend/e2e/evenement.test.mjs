// The operators' start-up pages in headless Chromium against the simulated engine: the event
// code typed on the drawn keypad leads through the hardware check to the booth; a code the
// engine does not know comes from the cloud; a camera that comes up during the check frees
// the start; an engine answering garbage leaves a readable text and a usable page.
import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { Moteur, PATIENCE, garderUneCapture, ouvrirLaPage, pageEtChromiumDuFichier, portLibre, SCENARIO_DE_DEMONSTRATION } from "./outils.mjs";

const essai = pageEtChromiumDuFichier();

async function ouvrir(moteur) {
  return ouvrirLaPage(essai, moteur, "/", { hauteur: 800 });
}

async function avecUnMoteur(controle, essaiDuMoteur, reglages = { mode: "event_code" }) {
  const moteur = new Moteur(await portLibre());
  moteur.jouerLeScenario({ ...SCENARIO_DE_DEMONSTRATION, reglages_de_demarrage: reglages });
  if (controle) moteur.ecrireLeControle(controle);
  await moteur.demarrer();
  try {
    await essaiDuMoteur(moteur);
  } finally {
    await moteur.fermer();
  }
}

const aRepondu = (moteur, methode, chemin, statut) =>
  moteur.requetes().some((r) => r.methode === methode && r.chemin === chemin && r.statut === statut);

async function taper(page, touches) {
  const pave = page.locator(".numeric-keypad, .clavier-du-code");
  for (const t of touches) await pave.getByRole("button", { name: t, exact: true }).click();
}

describe("pages de démarrage", () => {
  it("code événement au pavé → choix → vérification du matériel → booth", async () => {
    await avecUnMoteur(null, async (moteur) => {
      const { contexte, page, erreurs } = await ouvrir(moteur);
      await page.getByTestId("page-code-evenement").waitFor({ timeout: PATIENCE });
      await taper(page, [..."123456"]);
      const dialogue = page.getByRole("dialog", { name: "Que souhaitez-vous faire ?" });
      await dialogue.waitFor({ timeout: PATIENCE });
      assert.match(await dialogue.textContent(), /Événement : /);
      await garderUneCapture(page, "code-evenement-choix");
      await dialogue.getByRole("button", { name: /Lancer le Booth/ }).click();

      await page.getByTestId("page-verification-du-materiel").waitFor({ timeout: PATIENCE });
      assert.equal(new URL(page.url()).pathname + new URL(page.url()).search, "/startup/hardware-check?eventId=evenement-demo");
      const demarrer = page.getByRole("button", { name: "Démarrer le Booth" });
      await page.waitForFunction(() => !document.querySelector(".btn-primary")?.disabled, null, { timeout: PATIENCE });
      for (const id of ["camera", "delivery", "internet"])
        assert.equal(await page.getByTestId(`verification-${id}`).getAttribute("data-statut"), "ok");
      await garderUneCapture(page, "verification-du-materiel");
      await demarrer.click();

      await page.locator('[data-testid="cadre-du-booth"]').waitFor({ timeout: PATIENCE });
      assert.equal(new URL(page.url()).pathname, "/booth/idle");
      assert.ok(aRepondu(moteur, "GET", "/api/v1/events/code/123456", 200));
      assert.ok(aRepondu(moteur, "POST", "/api/v1/events/evenement-demo/activate", 200));
      assert.ok(aRepondu(moteur, "GET", "/api/v1/runtime/verifications", 200));
      assert.deepEqual(erreurs, []);
      await contexte.close();
    });
  });

  it("code inconnu du moteur : importé du cloud, lancé sans choix ; la caméra éteinte bloque jusqu'à ce qu'elle revienne", async () => {
    const nuage = [{ id: "ev-nuage", name: "Soirée du nuage", event_code: "NUA123", status: "ready" }];
    const controle = {
      nuage,
      sortie_de_l_evenement: { configurer_apres_le_code: false },
      camera_statut: { state: "disconnected", error_code: null, is_connected: false, can_capture: false, camera_type: "canon" },
    };
    await avecUnMoteur(controle, async (moteur) => {
      const { contexte, page, erreurs } = await ouvrir(moteur);
      await page.getByTestId("page-code-evenement").waitFor({ timeout: PATIENCE });
      await page.getByRole("button", { name: "Mon code contient des lettres" }).click();
      await taper(page, [..."NUA123"]);

      await page.getByTestId("page-verification-du-materiel").waitFor({ timeout: PATIENCE });
      assert.ok(aRepondu(moteur, "GET", "/api/v1/events/code/NUA123", 404));
      const importe = moteur.requetes().find((r) => r.chemin === "/api/v1/sync/import-by-code");
      assert.deepEqual(importe?.corps, { event_code: "NUA123" });
      assert.ok(aRepondu(moteur, "POST", "/api/v1/events/ev-nuage/activate", 200));

      const camera = page.getByTestId("verification-camera");
      await page.waitForFunction(() => document.querySelector('[data-testid="verification-camera"]')?.dataset.statut === "error", null, {
        timeout: PATIENCE,
      });
      assert.match(await camera.textContent(), /Canon éteint ou débranché/);
      const demarrer = page.getByRole("button", { name: "Démarrer le Booth" });
      assert.equal(await demarrer.isDisabled(), true);
      await garderUneCapture(page, "verification-camera-eteinte");

      moteur.ecrireLeControle({
        ...controle,
        camera_statut: { state: "connected", error_code: null, is_connected: true, can_capture: true, camera_type: "canon" },
      });
      await page.waitForFunction(() => document.querySelector('[data-testid="verification-camera"]')?.dataset.statut === "ok", null, {
        timeout: PATIENCE,
      });
      assert.match(await camera.textContent(), /canon — Connectée/);
      assert.equal(await demarrer.isDisabled(), false);
      // The event the cloud gave is now the engine's: a second look-up finds it here.
      const connu = await fetch(`${moteur.origine}/api/v1/events/code/NUA123`);
      assert.equal(connu.status, 200);
      assert.deepEqual(erreurs, []);
      await contexte.close();
    });
  });

  it("un moteur qui répond n'importe quoi à la recherche : un texte lisible, la page reste utilisable", async () => {
    await avecUnMoteur({ casse: "pas_http", casse_chemin: "/api/v1/events/code/123456" }, async (moteur) => {
      const { contexte, page, erreurs } = await ouvrir(moteur);
      await page.getByTestId("page-code-evenement").waitFor({ timeout: PATIENCE });
      await taper(page, [..."123456"]);
      const erreur = page.getByTestId("erreur-du-code");
      await page.waitForFunction(() => document.querySelector('[data-testid="erreur-du-code"]')?.textContent?.trim() !== "", null, {
        timeout: PATIENCE,
      });
      assert.ok((await erreur.textContent()).trim().length > 0);
      // Nothing is stuck: the code can be erased and typed again.
      await page.getByRole("button", { name: "Démarrer" }).waitFor();
      assert.equal(await page.getByRole("button", { name: "Démarrer" }).isDisabled(), false);
      await page.locator(".numeric-keypad__key--backspace").click();
      assert.equal((await erreur.textContent()).trim(), "");
      moteur.ecrireLeControle({});
      await taper(page, ["6"]);
      await page.getByRole("dialog", { name: "Que souhaitez-vous faire ?" }).waitFor({ timeout: PATIENCE });
      assert.deepEqual(erreurs, []);
      await contexte.close();
    });
  });

  it("liste des événements en accès libre : l'actif marqué, un autre choisi d'un toucher, sa vérification", async () => {
    const autres = [
      { id: "salon", name: "Salon de l'auto", client: "Expo", status: "brouillon", event_code: "SAL001", start_date: "2020-01-01T10:00:00" },
      { id: "cache", name: "Archivé", status: "archived", event_code: "ARC001" },
    ];
    const reglages = { mode: "event_list", event_list_access_mode: "none", event_list_period_filter: ["past", "no_date"] };
    await avecUnMoteur({ evenements_de_la_liste: autres }, async (moteur) => {
      const { contexte, page, erreurs } = await ouvrir(moteur);
      const cartes = page.getByTestId("carte-evenement");
      await cartes.first().waitFor({ timeout: PATIENCE });
      assert.equal(await cartes.count(), 2);
      const salon = cartes.filter({ hasText: "Salon de l'auto" });
      assert.match(await salon.textContent(), /En cours/);
      assert.match(await salon.textContent(), /SAL001/);
      assert.equal(await page.locator(".event-grid-card--active").count(), 1);
      await garderUneCapture(page, "liste-des-evenements");
      await salon.click();
      await page.getByTestId("page-verification-du-materiel").waitFor({ timeout: PATIENCE });
      assert.equal(new URL(page.url()).search, "?eventId=salon");
      assert.ok(aRepondu(moteur, "POST", "/api/v1/events/salon/activate", 200));
      assert.deepEqual(erreurs, []);
      await contexte.close();
    }, reglages);
  });
});
