// The capture path in headless Chromium against the simulated engine: from the home screen
// through a capture to the preview, a GIF series whose shots are reviewed quickly, a failed
// shot that the guest retries, and a camera lost while filming. Screenshots are kept in
// build/artefacts.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { Moteur, PATIENCE, attendre, garderUneCapture, pageEtChromiumDuFichier, portLibre, SCENARIO_DE_DEMONSTRATION, ouvrirLaPage, jusqua as jusquaDesOutils } from "./outils.mjs";

const essai = pageEtChromiumDuFichier();

async function ouvrir(moteur, chemin) {
  const { console: journal, ...reste } = await ouvrirLaPage(essai, moteur, chemin);
  return { ...reste, journal };
}

const jusqua = (condition, message, patience = PATIENCE) => jusquaDesOutils(condition, message, patience);

const ecranAffiche = (page, id, timeout = PATIENCE) => page.locator(`[data-ecran="${id}"]:not([data-testid="cadre-du-booth"])`).waitFor({ timeout });
const requetes = (moteur, chemin) => moteur.requetes().filter((r) => r.chemin === chemin);

/** The demonstration event with one capture mode on the home screen and quick countdowns. */
function scenario(mode, optionsDeCapture = {}) {
  return {
    ...SCENARIO_DE_DEMONSTRATION,
    screens: SCENARIO_DE_DEMONSTRATION.screens.map((ecran) => {
      if (ecran.screen_id === "idle") return { ...ecran, options: { ...ecran.options, enabled_capture_modes: [mode] } };
      if (ecran.screen_id === "capture")
        return { ...ecran, options: { ...ecran.options, countdown_first_capture: 1, countdown_next_captures: 1, ...optionsDeCapture } };
      return ecran;
    }),
    parcours: { ...SCENARIO_DE_DEMONSTRATION.parcours, idle: { next: "capture" } },
  };
}

/** Counts how many times an element with this test id appears in the page from now on. */
async function compterLesApparitions(page, testId) {
  await page.evaluate((id) => {
    window.__apparitions = 0;
    let present = false;
    new MutationObserver(() => {
      const maintenant = document.querySelector(`[data-testid="${id}"]`) !== null;
      if (maintenant && !present) window.__apparitions += 1;
      present = maintenant;
    }).observe(document.body, { childList: true, subtree: true });
  }, testId);
  return () => page.evaluate(() => window.__apparitions);
}

describe("capture d'une photo IA jusqu'à l'aperçu", () => {
  let moteur;
  before(async () => {
    moteur = new Moteur(await portLibre()).jouerLeScenario(scenario("photo_ia"));
    await moteur.demarrer();
  });
  after(async () => moteur?.fermer());

  it("accueil, toucher, capture, aperçu de la photo prise, valider", async () => {
    const { contexte, page, erreurs } = await ouvrir(moteur, "/booth/idle");
    await ecranAffiche(page, "idle");
    await page.getByRole("heading", { level: 1, name: "Bienvenue" }).waitFor();
    await page.getByTestId("touch-hint").waitFor();
    await garderUneCapture(page, "capture-accueil");
    // The previous journey is cleaned up on the way in.
    await jusqua(() => requetes(moteur, "/api/v1/session/reset").length > 0, "pas de remise à zéro de la séance");
    await jusqua(() => requetes(moteur, "/api/v1/camera/start").length > 0, "caméra pas préchauffée");

    await page.getByTestId("idle-root").click();
    await ecranAffiche(page, "capture");
    const [debut] = requetes(moteur, "/api/v1/session/start");
    assert.ok(debut);
    const mode = requetes(moteur, "/api/v1/session/capture-mode");
    assert.deepEqual(mode.map((r) => r.corps), [{ capture_mode: "photo_ia" }]);
    const suivant = requetes(moteur, "/api/v1/runtime/next-screen").find((r) => r.corps.current_screen === "idle");
    assert.ok(mode[0].t_ms <= suivant.t_ms, "le mode part avant la demande de l'écran suivant");

    await page.getByRole("heading", { level: 1, name: "Prenez la pose !" }).waitFor();
    await page.getByTestId("bouton-de-prise").click();
    await page.getByTestId("cercle-du-decompte").waitFor();
    await garderUneCapture(page, "capture-decompte");
    await ecranAffiche(page, "preview");
    // The shot the engine drew, fetched afresh for this visit.
    const photo = page.locator('[data-testid="photo-de-l-apercu"] canvas');
    // The photo is drawn on a canvas, which takes the photo's width once drawn.
    await page.waitForFunction(() => document.querySelector('[data-testid="photo-de-l-apercu"] canvas')?.width === 1280);
    assert.match(await photo.getAttribute("data-src"), /\/api\/v1\/session\/photos\/output\/prise-\d+\.jpg\?_cb=\d+$/);
    const prise = requetes(moteur, "/api/v1/capture/photo").at(-1);
    assert.match(prise.requete, /ecran_decompte_fini=\d+/);
    assert.match(prise.requete, /ecran_envoi=\d+/);
    await garderUneCapture(page, "capture-apercu");

    await page.getByTestId("bouton-valider").click();
    await ecranAffiche(page, "processing");
    assert.equal(requetes(moteur, "/api/v1/capture/validate").at(-1)?.statut, 200);
    assert.deepEqual(erreurs, []);
    await contexte.close();
  });
});

describe("série GIF en revue rapide", () => {
  let moteur;
  before(async () => {
    moteur = new Moteur(await portLibre()).jouerLeScenario(
      scenario("gif", { photo_review_by_mode: { gif: "quick" }, photo_review_quick_seconds: 1 }),
    );
    await moteur.demarrer();
  });
  after(async () => moteur?.fermer());

  it("les prises 1 à 3 montrées, la 4e va droit à l'assemblage, puis l'écran suivant", async () => {
    moteur.ecrireLeControle({ assemblage_ms: 1_500 });
    const { contexte, page, erreurs } = await ouvrir(moteur, "/booth/idle");
    await ecranAffiche(page, "idle");
    await page.getByTestId("idle-root").click();
    await ecranAffiche(page, "capture");
    const revues = await compterLesApparitions(page, "photo-en-revue");
    await page.getByTestId("bouton-de-prise").click();
    await page.getByTestId("photo-en-revue").waitFor();
    assert.equal(await page.getByTestId("compteur-de-photos").textContent(), "Photo 1/4");
    await garderUneCapture(page, "capture-gif-revue");
    await page.getByTestId("attente-du-parcours").waitFor({ timeout: PATIENCE });
    await page.getByText("Création de votre GIF...").waitFor();
    await garderUneCapture(page, "capture-gif-assemblage");
    await ecranAffiche(page, "preview");
    assert.equal(await revues(), 3);
    assert.equal(requetes(moteur, "/api/v1/capture/photo").length, 4);
    assert.deepEqual(requetes(moteur, "/api/v1/capture/assemble").map((r) => r.corps.mode), ["gif"]);
    // The page followed the job on its progress socket.
    assert.ok(moteur.notes().some((n) => n.evenement === "ws_envoye" && n.chemin?.startsWith("/ws/generation/") && n.message?.type === "complete"));
    assert.deepEqual(erreurs, []);
    await contexte.close();
  });
});

describe("une prise ratée, puis Réessayer", () => {
  let moteur;
  before(async () => {
    moteur = new Moteur(await portLibre()).jouerLeScenario(scenario("gif"));
    await moteur.demarrer();
  });
  after(async () => moteur?.fermer());

  it("le message de l'appareil et Réessayer, qui recommence la série jusqu'au bout", async () => {
    moteur.ecrireLeControle({ prises_ratees: { id: "e2e-une", nombre: 1 }, assemblage_ms: 500 });
    const { contexte, page, erreurs } = await ouvrir(moteur, "/booth/idle");
    await ecranAffiche(page, "idle");
    await page.getByTestId("idle-root").click();
    await ecranAffiche(page, "capture");
    await page.getByTestId("bouton-de-prise").click();
    const erreur = page.getByTestId("erreur-de-la-capture");
    await erreur.waitFor({ timeout: PATIENCE });
    await page.getByText("L'appareil photo n'a pas pu prendre la photo. Réessayez.", { exact: false }).waitFor();
    await page.getByText("CAPTURE-022", { exact: false }).waitFor();
    await garderUneCapture(page, "capture-prise-ratee");
    // Not sent home: the guest has a way on.
    await attendre(1_000);
    assert.equal(new URL(page.url()).pathname, "/booth/capture");

    const sequences = requetes(moteur, "/api/v1/capture/sequence/start").length;
    await page.getByTestId("bouton-reessayer").click();
    await page.getByTestId("bouton-de-prise").click();
    await ecranAffiche(page, "preview", 30_000);
    assert.ok(requetes(moteur, "/api/v1/capture/sequence/start").length >= sequences + 2);
    const photos = requetes(moteur, "/api/v1/capture/photo");
    assert.deepEqual(
      photos.map((r) => r.statut),
      [500, 200, 200, 200, 200],
    );
    assert.deepEqual(erreurs, []);
    await contexte.close();
  });
});

describe("caméra perdue pendant une vidéo", () => {
  let moteur;
  before(async () => {
    moteur = new Moteur(await portLibre()).jouerLeScenario(scenario("video", { video_capture_duration_s: 5 }));
    await moteur.demarrer();
  });
  after(async () => moteur?.fermer());

  it("l'enregistrement s'arrête sur le message de déconnexion, avec Réessayer", async () => {
    moteur.ecrireLeControle({ video_camera_perdue_apres_ms: 800 });
    const { contexte, page, erreurs } = await ouvrir(moteur, "/booth/idle");
    await ecranAffiche(page, "idle");
    await page.getByTestId("idle-root").click();
    await ecranAffiche(page, "capture");
    await page.getByTestId("bouton-de-prise").click();
    await page.locator('[data-ecran="capture"][data-phase="recording"]').waitFor({ timeout: PATIENCE });
    await page.getByText("La connexion à l'appareil photo a été perdue pendant la prise.", { exact: false }).waitFor({ timeout: PATIENCE });
    await page.getByTestId("bouton-reessayer").waitFor();
    await garderUneCapture(page, "capture-camera-perdue");
    // The abandoned recording is never stopped by its timer.
    await attendre(5_500);
    assert.equal(requetes(moteur, "/api/v1/capture/video/stop").length, 0);
    assert.equal(new URL(page.url()).pathname, "/booth/capture");
    assert.deepEqual(erreurs, []);
    await contexte.close();
  });
});

describe("deux prises ratées de suite", () => {
  let moteur;
  before(async () => {
    moteur = new Moteur(await portLibre()).jouerLeScenario(scenario("photo_ia"));
    await moteur.demarrer();
  });
  after(async () => moteur?.fermer());

  it("le message de retour à l'accueil, son bouton, et l'accueil 7 s plus tard", async () => {
    moteur.ecrireLeControle({ prises_ratees: { id: "e2e-deux", nombre: 2 } });
    const { contexte, page, erreurs } = await ouvrir(moteur, "/booth/idle");
    await ecranAffiche(page, "idle");
    await page.getByTestId("idle-root").click();
    await ecranAffiche(page, "capture");
    await page.getByTestId("bouton-de-prise").click();
    await page.getByTestId("bouton-reessayer").click({ timeout: PATIENCE });
    await page.getByTestId("bouton-de-prise").click();
    await page.getByText("La capture a échoué. Retour à l'accueil pour réessayer…").waitFor({ timeout: PATIENCE });
    await page.getByTestId("bouton-retour-accueil").waitFor();
    const depuis = Date.now();
    await garderUneCapture(page, "capture-retour-a-l-accueil");
    await ecranAffiche(page, "idle", 12_000);
    const ecoule = Date.now() - depuis;
    assert.ok(ecoule >= 5_000 && ecoule <= 9_000, `accueil après ${ecoule} ms`);
    assert.deepEqual(erreurs, []);
    await contexte.close();
  });
});

describe("un assemblage qui ne finit jamais", () => {
  let moteur;
  before(async () => {
    moteur = new Moteur(await portLibre()).jouerLeScenario(scenario("photo_no_ai"));
    await moteur.demarrer();
  });
  after(async () => moteur?.fermer());

  it("la minuterie de sécurité rend la main au bout de 30 s, avec Réessayer", async () => {
    moteur.ecrireLeControle({ assemblage_sans_fin: true });
    const { contexte, page, erreurs } = await ouvrir(moteur, "/booth/idle");
    await ecranAffiche(page, "idle");
    await page.getByTestId("idle-root").click();
    await ecranAffiche(page, "capture");
    await page.getByTestId("bouton-de-prise").click();
    await page.getByTestId("attente-du-parcours").waitFor({ timeout: PATIENCE });
    await page.getByText("Création de votre photo...").waitFor();
    const depuis = Date.now();
    await page
      .getByText("La préparation de votre création prend plus de temps que prévu.", { exact: false })
      .waitFor({ timeout: 40_000 });
    assert.ok(Date.now() - depuis >= 25_000);
    await garderUneCapture(page, "capture-assemblage-sans-fin");
    // The job was checked before giving up, and the guest may start again.
    const [assemblage] = requetes(moteur, "/api/v1/capture/assemble");
    assert.ok(moteur.requetes().some((r) => r.chemin.endsWith("/status") && r.chemin.includes("assemblage-")), "résultat jamais vérifié");
    assert.ok(assemblage);
    await page.getByTestId("bouton-reessayer").click();
    await page.getByTestId("bouton-de-prise").waitFor();
    assert.deepEqual(erreurs, []);
    await contexte.close();
  });
});
