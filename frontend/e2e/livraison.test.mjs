// The delivery path in headless Chromium against the simulated engine: a whole journey from
// the home screen through a capture, the format, the AI creation, the results, a print and
// the thank-you screen back to the home screen; and a printer that is not ready. Screenshots
// are kept in build/artefacts.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { Moteur, PATIENCE, attendre, jusqua, garderUneCapture, pageEtChromiumDuFichier, portLibre, SCENARIO_DE_DEMONSTRATION, ouvrirLaPage } from "./outils.mjs";

const essai = pageEtChromiumDuFichier();

async function ouvrir(moteur, chemin) {
  const { console: journal, ...reste } = await ouvrirLaPage(essai, moteur, chemin);
  return { ...reste, journal };
}

const ecranAffiche = (page, id, timeout = PATIENCE) => page.locator(`[data-ecran="${id}"]:not([data-testid="cadre-du-booth"])`).waitFor({ timeout });
const requetes = (moteur, chemin) => moteur.requetes().filter((r) => r.chemin === chemin);

/** From the home screen through one shot and its preview, validated: the format choice comes next. */
async function prendreEtValider(page) {
  await ecranAffiche(page, "idle");
  await page.getByTestId("touch-hint").waitFor();
  await page.getByTestId("idle-root").click();
  await ecranAffiche(page, "capture");
  await page.getByTestId("bouton-de-prise").click();
  await ecranAffiche(page, "preview");
  await page.getByTestId("bouton-valider").click();
}

/** The media-wait events the page's screen journal handed to the engine so far. */
const attentesDesMedias = (moteur) =>
  requetes(moteur, "/api/v1/journal/ecrans")
    .flatMap((r) => r.corps?.events ?? [])
    .filter((e) => e.type === "media_affiche")
    .map((e) => e.payload);

/** The demonstration event, AI photo only, with the format choice and a printing screen that ends the journey. */
function scenario() {
  const options = {
    idle: { enabled_capture_modes: ["photo_ia"] },
    capture: { countdown_first_capture: 1, countdown_next_captures: 1 },
    format_choice: { enabled_formats: ["landscape", "portrait"], format_ratios: { landscape: "3:2", portrait: "4:5" } },
    printing: { next_screen: "thank_you", duration_seconds: 2 },
    thank_you: { duration_seconds: 2 },
  };
  return {
    ...SCENARIO_DE_DEMONSTRATION,
    screens: SCENARIO_DE_DEMONSTRATION.screens.map((ecran) =>
      options[ecran.screen_id] ? { ...ecran, options: { ...ecran.options, ...options[ecran.screen_id] } } : ecran,
    ),
    prise: { ...SCENARIO_DE_DEMONSTRATION.prise, generation_ms: 1500 },
    parcours: {
      ...SCENARIO_DE_DEMONSTRATION.parcours,
      idle: { next: "capture" },
      preview: { next: "format_choice", previous: "capture" },
      format_choice: { next: "processing", previous: "preview" },
    },
  };
}

describe("livraison : un parcours entier jusqu'au remerciement", () => {
  let moteur;
  before(async () => {
    moteur = new Moteur(await portLibre()).jouerLeScenario(scenario());
    await moteur.demarrer();
  });
  after(async () => moteur?.fermer());

  it("accueil, capture, aperçu, format, création, résultats, impression, remerciement, accueil", async () => {
    const { contexte, page, erreurs, journal } = await ouvrir(moteur, "/booth/idle");
    await prendreEtValider(page);

    await ecranAffiche(page, "format_choice");
    await page.getByTestId("format-portrait").waitFor();
    await garderUneCapture(page, "livraison-format");
    await page.getByTestId("format-portrait").click();
    await ecranAffiche(page, "processing");
    assert.deepEqual(requetes(moteur, "/api/v1/session/format").map((r) => r.corps), [{ format: "portrait" }]);
    await garderUneCapture(page, "livraison-traitement");
    // The processing screen asks for the creation once shown: its request may still be on the way.
    await jusqua(() => requetes(moteur, "/api/v1/generation/start").length > 0, "création jamais demandée");
    const depart = requetes(moteur, "/api/v1/generation/start").at(-1);
    assert.equal(depart?.corps.format_choice, "portrait");

    await ecranAffiche(page, "results", PATIENCE);
    const photo = page.locator('[data-testid="media-transformed"] canvas');
    await page.waitForFunction(() => (document.querySelector('[data-testid="media-transformed"] canvas')?.width ?? 0) > 0);
    assert.match(await photo.getAttribute("data-src"), /\/api\/v1\/session\/photos\/output\/creation-/);
    await page.getByTestId("bouton-qr").waitFor();
    await garderUneCapture(page, "livraison-resultats");
    await page.getByTestId("bouton-qr").click();
    await page.getByTestId("qr-personnel").waitFor();
    await garderUneCapture(page, "livraison-qr");
    await page.getByTestId("fermer-le-qr").click();

    await page.getByTestId("imprimer-transformed").click();
    await ecranAffiche(page, "print_confirmation");
    await page.getByTestId("copies-plus").click();
    assert.equal(await page.getByTestId("nombre-de-copies").textContent(), "2");
    await garderUneCapture(page, "livraison-confirmation-d-impression");
    await page.getByTestId("bouton-imprimer").click();
    await ecranAffiche(page, "printing");
    await garderUneCapture(page, "livraison-impression");
    const impression = requetes(moteur, "/api/v1/delivery/print").at(-1);
    assert.deepEqual(impression?.corps, { copies: 2, image_type: "transformed" });

    await ecranAffiche(page, "thank_you", PATIENCE);
    await garderUneCapture(page, "livraison-remerciement");
    await ecranAffiche(page, "idle", PATIENCE);
    assert.ok(journal.some((l) => l.includes("[ProcessingScreen] Génération démarrée")), journal.join("\n"));
    // The guest's waits reach the engine's journal: from the shot to the preview, and from
    // the start of the creation to the creation shown on the results.
    const fin = Date.now() + PATIENCE;
    while (attentesDesMedias(moteur).length < 2 && Date.now() < fin) await attendre(200);
    assert.deepEqual(
      attentesDesMedias(moteur).map(({ etape, mode }) => [etape, mode]),
      [
        ["apercu", "photo_ia"],
        ["resultat", "photo_ia"],
      ],
    );
    const [, resultat] = attentesDesMedias(moteur);
    // At least the simulated creation's length.
    assert.ok(resultat.attente_ms >= 1_500, JSON.stringify(resultat));
    assert.deepEqual(erreurs, []);
    await contexte.close();
  });

  it("une imprimante pas prête : de retour aux résultats, l'impression cachée pour la visite", async () => {
    const { contexte, page, erreurs } = await ouvrir(moteur, "/booth/idle");
    await prendreEtValider(page);
    await page.getByTestId("format-landscape").click();
    await ecranAffiche(page, "results", PATIENCE);
    const lectures = requetes(moteur, "/api/v1/delivery/print/counter").length;
    await page.getByTestId("imprimer-transformed").click();
    await ecranAffiche(page, "print_confirmation");
    // The printer fails between the counter's reading and the order.
    await jusqua(() => requetes(moteur, "/api/v1/delivery/print/counter").length > lectures, "compteur de l'imprimante jamais relu");
    moteur.ecrireLeControle({ imprimante: "non_prete" });
    await page.getByTestId("bouton-imprimer").click();
    await ecranAffiche(page, "results");
    await attendre(500);
    assert.equal(await page.getByTestId("imprimer-transformed").count(), 0);
    await garderUneCapture(page, "livraison-imprimante-pas-prete");
    assert.deepEqual(erreurs, []);
    await contexte.close();
  });

  it("une création refusée au plafond des créations : pas de Réessayer, l'invité repart avec sa photo", async () => {
    moteur.ecrireLeControle({ generation_en_echec: "GENERATION_CAP_REACHED" });
    const { contexte, page, erreurs } = await ouvrir(moteur, "/booth/idle");
    await prendreEtValider(page);
    await page.getByTestId("format-landscape").click();
    await page.getByTestId("echec-du-traitement").waitFor({ timeout: PATIENCE });
    assert.equal(await page.getByTestId("code-de-l-echec").textContent(), "GENERATION_CAP_REACHED");
    assert.equal(await page.getByTestId("bouton-reessayer").count(), 0);
    await garderUneCapture(page, "livraison-plafond-des-creations");
    moteur.ecrireLeControle({});
    await page.getByTestId("bouton-continuer").click();
    await ecranAffiche(page, "results");
    assert.equal(requetes(moteur, "/api/v1/session/continue-with-photo").length, 1);
    assert.deepEqual(erreurs, []);
    await contexte.close();
  });
});
