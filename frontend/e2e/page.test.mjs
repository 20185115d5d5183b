// The built page in headless Chromium against the simulated engine: alone (as in a plain
// browser) and under a stand-in for the shell's bridge that publishes engine statuses.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { Moteur, PATIENCE, attendre, lancerChromium, pontSimule, portLibre, servirLaPage } from "./outils.mjs";

let moteur;
let serveur;
let navigateur;

before(async () => {
  moteur = new Moteur(await portLibre());
  await moteur.demarrer();
  serveur = await servirLaPage(await portLibre());
  navigateur = await lancerChromium();
});

after(async () => {
  await navigateur?.close();
  await serveur?.fermer();
  await moteur?.fermer();
});

async function ouvrir({ avecLePont, chemin = "/" }) {
  const contexte = await navigateur.newContext({ locale: "en-US" });
  const page = await contexte.newPage();
  const erreurs = [];
  const reponses = [];
  page.on("pageerror", (e) => erreurs.push(e.message));
  page.on("response", (r) => reponses.push({ adresse: r.url(), statut: r.status() }));
  await page.addInitScript((origine) => {
    globalThis.__ORIGINE_DU_MOTEUR__ = origine;
  }, moteur.origine);
  if (avecLePont) await page.addInitScript(pontSimule);
  await page.goto(serveur.adresse + chemin);
  return { contexte, page, erreurs, reponses };
}

/** The start-up guard sends the demonstration engine's kiosk (no start-up mode) to the idle screen. */
const accueilAffiche = (page, patience = PATIENCE) =>
  page.locator('[data-ecran="idle"]:not([data-testid="cadre-du-booth"])').waitFor({ timeout: patience });

const publier = (page, statut) => page.evaluate((s) => window.__publier("backend-status", s), statut);

describe("page sans le programme", () => {
  it("atteint l'écran d'attente du booth, prend la langue du moteur et envoie l'annonce au journal", async () => {
    const { contexte, page, erreurs } = await ouvrir({ avecLePont: false });
    await accueilAffiche(page);
    assert.equal(new URL(page.url()).pathname, "/booth/idle");
    assert.equal(await page.evaluate(() => document.documentElement.lang), "fr");
    assert.equal(await page.evaluate(() => localStorage.getItem("i18nextLng")), "fr");
    // The start announcement leaves 2 s after the engine counts as ready.
    let annonce;
    for (const fin = Date.now() + PATIENCE; !annonce && Date.now() < fin; ) {
      annonce = moteur.requetes().find((r) => r.methode === "POST" && r.chemin === "/api/v1/journal/ecrans");
      if (!annonce) await attendre(100);
    }
    assert.ok(annonce, "le journal des écrans n'a rien envoyé");
    assert.equal(annonce.origine, serveur.adresse);
    assert.equal(annonce.corps.events[0].type, "ecrans_demarres");
    assert.equal(annonce.corps.events[0].payload.ecran, "borne");
    assert.deepEqual(erreurs, []);
    await contexte.close();
  });
});

describe("polices de la page", () => {
  it("Outfit dessine la page, Figtree est là : les deux se chargent depuis la page elle-même", async () => {
    // A start-up page: the program's own fonts, without the event's.
    const { contexte, page, erreurs, reponses } = await ouvrir({ avecLePont: false, chemin: "/startup/configuration" });
    await page.getByTestId("page-de-configuration").waitFor({ timeout: PATIENCE });
    const polices = await page.evaluate(async () => {
      await document.fonts.ready;
      const chargeesParLaPage = [...document.fonts].filter((f) => f.status === "loaded").map((f) => f.family);
      // No style of the page uses Figtree, nor a Latin Extended letter yet: ask for them.
      await Promise.all([
        document.fonts.load("16px 'Figtree Variable'", "Aő"),
        document.fonts.load("16px 'Outfit Variable'", "Aő"),
      ]);
      return {
        chargeesParLaPage,
        faces: [...document.fonts].map((f) => `${f.family} ${f.status}`).sort(),
        familleDuCorps: getComputedStyle(document.body).fontFamily,
      };
    });
    assert.deepEqual(polices.chargeesParLaPage, ["Outfit Variable"]);
    assert.match(polices.familleDuCorps, /^"Outfit Variable"/);
    // Latin and Latin Extended of each family, all loaded.
    assert.deepEqual(polices.faces, [
      "Figtree Variable loaded",
      "Figtree Variable loaded",
      "Outfit Variable loaded",
      "Outfit Variable loaded",
    ]);
    const fichiers = reponses.filter((r) => r.adresse.endsWith(".woff2"));
    assert.equal(fichiers.length, 4);
    for (const fichier of fichiers) {
      assert.ok(fichier.adresse.startsWith(serveur.adresse + "/assets/"), fichier.adresse);
      assert.equal(fichier.statut, 200);
    }
    assert.deepEqual(erreurs, []);
    await contexte.close();
  });
});

describe("page sous le pont du programme", () => {
  it("démarrage, moteur perdu puis retrouvé, échec avec sa raison et Réessayer", async () => {
    const { contexte, page, erreurs } = await ouvrir({ avecLePont: true });
    const demarrage = page.getByTestId("backend-gate-demarrage");
    await demarrage.waitFor({ timeout: PATIENCE });
    // The engine answers at once, so the operator language is already French.
    assert.match(await demarrage.textContent(), /Démarrage en cours/);

    await publier(page, { state: "ready", reused: false });
    await accueilAffiche(page);

    await moteur.tuer();
    await publier(page, { state: "starting", attempt: 1, elapsed_ms: 0 });
    const relance = page.getByTestId("backend-gate-relance");
    await relance.waitFor();
    assert.match(await relance.textContent(), /Redémarrage du moteur…/);
    await moteur.demarrer();
    await publier(page, { state: "ready", reused: false });
    await accueilAffiche(page);

    await publier(page, {
      state: "failed",
      reason: "le port 17420 est pris",
      reason_code: "port_occupe",
      log_path: "/tmp/pelmorane.log",
    });
    const echec = page.getByTestId("backend-gate-echec");
    await echec.waitFor();
    const texte = await echec.textContent();
    assert.match(texte, /Le moteur n'a pas démarré/);
    assert.match(texte, /Détail : une autre application occupe le port du moteur : fermez-la, puis réessayez/);
    assert.match(texte, /Journal : \/tmp\/pelmorane.log/);
    await page.getByRole("button", { name: "Réessayer" }).click();
    await page.waitForFunction(() => window.__appelsAuPont.includes("backend_retry"));
    await publier(page, { state: "starting", attempt: 1, elapsed_ms: 0 });
    await publier(page, { state: "ready", reused: false });
    await accueilAffiche(page);
    assert.deepEqual(erreurs, []);
    await contexte.close();
  });
});
