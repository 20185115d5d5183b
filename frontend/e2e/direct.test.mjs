// The live view in headless Chromium against the simulated engine, on a page that mounts it
// as the booth layout does (e2e/direct): frames drawn and released, "pause" when inactive,
// both sockets back by themselves after the engine was killed and restarted, corrupt frames
// and text that is not JSON skipped, the seat taken by another client (4000).
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { construireLeHarnais } from "./direct/construire.mjs";
import { Moteur, PATIENCE, attendre, lancerChromium, portLibre, servirLaPage } from "./outils.mjs";

let moteur;
let serveur;
let navigateur;
let dossierDuHarnais;

before(async () => {
  dossierDuHarnais = await construireLeHarnais();
  moteur = new Moteur(await portLibre());
  await moteur.demarrer();
  serveur = await servirLaPage(await portLibre(), dossierDuHarnais);
  navigateur = await lancerChromium();
});

after(async () => {
  await navigateur?.close();
  await serveur?.fermer();
  await moteur?.fermer();
  if (dossierDuHarnais) rmSync(dossierDuHarnais, { recursive: true, force: true });
});

async function ouvrir(requete = "") {
  const contexte = await navigateur.newContext();
  const page = await contexte.newPage();
  const console_ = [];
  const erreurs = [];
  page.on("console", (m) => console_.push(m.text()));
  page.on("pageerror", (e) => erreurs.push(e.message));
  await page.addInitScript((origine) => {
    globalThis.__ORIGINE_DU_MOTEUR__ = origine;
  }, moteur.origine);
  await page.goto(serveur.adresse + "/" + requete);
  return { contexte, page, console: console_, erreurs };
}

async function jusqua(condition, patience, message) {
  const fin = Date.now() + patience;
  while (Date.now() < fin) {
    if (await condition()) return;
    await attendre(100);
  }
  assert.fail(message);
}

const compteurs = (page) => page.evaluate(() => ({ ...window.__compteurs }));
const etat = (page) =>
  page.evaluate(() => {
    const { isConnected, isStreaming, cameraStatus, errorMessage, streamingWanted } = window.__direct.getState();
    return { isConnected, isStreaming, cameraStatus, errorMessage, streamingWanted };
  });
const dessinsAuMoins = (page, n) => async () => (await compteurs(page)).dessins >= n;
const commandesDuDirect = () =>
  moteur
    .notes()
    .filter((n) => n.evenement === "ws_recu" && n.chemin === "/ws/liveview")
    .map((n) => n.message?.command);
const abonnements = () => moteur.notes().filter((n) => n.evenement === "ws_abonnement").length;
const toileMontree = (page) =>
  page.getByTestId("vue-en-direct-toile").evaluate((t) => t.classList.contains("vue-en-direct__toile--montree"));

describe("vue en direct contre le moteur simulé", () => {
  it("les images arrivent, sont dessinées sur la toile et chacune est libérée", async () => {
    const { contexte, page, erreurs } = await ouvrir();
    await jusqua(dessinsAuMoins(page, 20), PATIENCE, "aucune image dessinée");
    const toile = page.getByTestId("vue-en-direct-toile");
    assert.deepEqual(await toile.evaluate((t) => [t.width, t.height]), [640, 360]);
    assert.equal(await toileMontree(page), true);
    assert.equal(await page.getByTestId("vue-en-direct").getAttribute("data-etat"), "diffusion");
    // The colour bars are there, not a blank canvas.
    const pixels = await toile.evaluate((t) => Array.from(t.getContext("2d").getImageData(0, 180, 640, 1).data));
    assert.ok(pixels.some((v, i) => i % 4 !== 3 && v > 100), "toile vide");
    const { decodees, liberees, dessins } = await compteurs(page);
    assert.ok(decodees >= dessins, `${decodees} décodées pour ${dessins} dessins`);
    assert.ok(decodees - liberees <= 2, `${decodees - liberees} images gardées`);
    assert.deepEqual(erreurs, []);
    await contexte.close();
  });

  it("inactive : « pause » dès l'ouverture et rien n'est dessiné ; active : « resume » et les images ; inactive : de nouveau « pause »", async () => {
    const avant = commandesDuDirect().length;
    const { contexte, page, erreurs } = await ouvrir("?actif=non");
    await jusqua(async () => commandesDuDirect().slice(avant).includes("pause"), PATIENCE, "« pause » jamais envoyé");
    await attendre(1_000);
    assert.equal((await compteurs(page)).dessins, 0);
    assert.equal(await page.getByTestId("boite-du-direct").getAttribute("data-visible"), "false");

    await page.evaluate(() => window.__activer(true));
    await jusqua(dessinsAuMoins(page, 10), PATIENCE, "pas d'image après la reprise");
    assert.deepEqual(commandesDuDirect().slice(avant), ["pause", "resume"]);
    assert.equal(await page.getByTestId("boite-du-direct").getAttribute("data-visible"), "true");

    await page.evaluate(() => window.__activer(false));
    await jusqua(async () => commandesDuDirect().slice(avant).length === 3, PATIENCE, "« pause » pas renvoyé");
    assert.equal(commandesDuDirect().at(-1), "pause");
    await attendre(300);
    const arretees = (await compteurs(page)).dessins;
    await attendre(1_000);
    assert.equal((await compteurs(page)).dessins, arretees, "des images dessinées en pause");
    assert.equal(await toileMontree(page), false);
    assert.deepEqual(await etat(page), {
      isConnected: true,
      isStreaming: false,
      cameraStatus: "connected",
      errorMessage: null,
      streamingWanted: false,
    });
    assert.deepEqual(erreurs, []);
    await contexte.close();
  });

  it("moteur tué puis relancé : les deux sockets reviennent d'elles-mêmes, les images aussi", async () => {
    const { contexte, page, erreurs } = await ouvrir();
    await jusqua(dessinsAuMoins(page, 5), PATIENCE, "aucune image avant la coupure");
    const abonnementsAvant = abonnements();
    assert.ok(abonnementsAvant > 0, "la socket des événements ne s'est pas abonnée");

    await moteur.tuer();
    await jusqua(async () => !(await etat(page)).isConnected, PATIENCE, "coupure jamais vue");
    const figees = (await compteurs(page)).dessins;
    assert.notEqual(await page.getByTestId("vue-en-direct").getAttribute("data-etat"), "diffusion");
    await attendre(2_000);
    await moteur.demarrer();

    await jusqua(dessinsAuMoins(page, figees + 10), 30_000, "le direct n'est pas revenu");
    await jusqua(async () => abonnements() > abonnementsAvant, 30_000, "la socket des événements ne s'est pas réabonnée");
    assert.equal((await etat(page)).isConnected, true);
    assert.deepEqual(erreurs, []);
    await contexte.close();
  });

  it("trames corrompues sautées et dites une fois ; texte non JSON ignoré ; le direct reprend", async () => {
    const { contexte, page, console: journal, erreurs } = await ouvrir();
    await jusqua(dessinsAuMoins(page, 5), PATIENCE, "aucune image");

    moteur.ecrireLeControle({ ws_panne: "jpeg_corrompu", ws_panne_chemin: "/ws/liveview" });
    await jusqua(async () => journal.includes("[LiveView] Trame binaire corrompue ignorée"), PATIENCE, "trame corrompue jamais vue");
    const pendant = (await compteurs(page)).dessins;
    await attendre(2_000);
    // About thirty corrupt frames: told once, none drawn, the last picture stays.
    assert.equal(journal.filter((l) => l === "[LiveView] Trame binaire corrompue ignorée").length, 1);
    assert.equal((await compteurs(page)).dessins, pendant);
    assert.equal(await toileMontree(page), true);

    moteur.ecrireLeControle({});
    await jusqua(dessinsAuMoins(page, pendant + 10), PATIENCE, "le direct n'a pas repris après les trames corrompues");
    assert.ok(journal.some((l) => l.startsWith("[LiveView] Images lisibles à nouveau, ")));

    moteur.ecrireLeControle({ ws_panne: "non_json", ws_panne_chemin: "/ws/liveview" });
    await jusqua(async () => journal.includes("[LiveViewStore] Message non-JSON reçu"), PATIENCE, "texte non JSON jamais vu");
    const apres = (await compteurs(page)).dessins;
    await jusqua(dessinsAuMoins(page, apres + 10), PATIENCE, "le direct s'est arrêté après le texte non JSON");
    moteur.ecrireLeControle({});
    const { decodees, liberees } = await compteurs(page);
    assert.ok(decodees - liberees <= 2, `${decodees - liberees} images gardées`);
    assert.deepEqual(erreurs, []);
    await contexte.close();
  });

  it("le direct pris par une autre page : 4000, état d'erreur, puis la place libérée est reprise", async () => {
    const premiere = await ouvrir();
    await jusqua(dessinsAuMoins(premiere.page, 5), PATIENCE, "aucune image pour la première page");
    const seconde = await ouvrir();
    await jusqua(
      async () => (await etat(seconde.page)).errorMessage === "LiveView déjà utilisé par un autre client",
      PATIENCE,
      "4000 jamais vu",
    );
    assert.equal(await seconde.page.getByTestId("vue-en-direct").getAttribute("data-etat"), "panne");
    // No guest language chosen on this page: the guest texts are English.
    assert.match(await seconde.page.getByTestId("vue-en-direct-panne").textContent(), /^Camera not connected/);
    await premiere.contexte.close();
    await jusqua(dessinsAuMoins(seconde.page, 5), PATIENCE, "la seconde page n'a pas repris le direct");
    assert.deepEqual([...premiere.erreurs, ...seconde.erreurs], []);
    await seconde.contexte.close();
  });
});
