// The guest's choices in headless Chromium against the simulated engine: two languages (the
// guest takes English), a survey before the mode answered on the booth's keyboard, the AI
// photo mode, a single mask chosen by itself, the way back to it without that automatic
// step, and a theme sent under the engine's own name. Screenshots in build/artefacts.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { Moteur, PATIENCE, attendre, garderUneCapture, pageEtChromiumDuFichier, portLibre, SCENARIO_DE_DEMONSTRATION, ouvrirLaPage, jusqua } from "./outils.mjs";

const essai = pageEtChromiumDuFichier();

const ouvrir = (moteur, chemin) => ouvrirLaPage(essai, moteur, chemin);

const ecran = (page, testId) => page.getByTestId(testId).waitFor({ timeout: PATIENCE });
const corpsDes = (moteur, chemin) => moteur.requetes().filter((r) => r.chemin === chemin && r.methode === "POST").map((r) => r.corps);

const ecranDeMasque = {
  screen_id: "mask_selection",
  texts: { title: { fr: "Votre cadre", en: "Your frame" }, button_back: { fr: "Retour", en: "Back" } },
  options: { show_mask_names: true },
};
const ecranDeQuestionnaire = {
  screen_id: "survey",
  options: {
    keyboard_layout: "qwerty",
    survey: {
      position: "before_mode",
      questions: [
        { id: "prenom", type: "text", required: true, label: { fr: "Votre prénom ?", en: "Your first name?" } },
        { id: "courriel", type: "email", label: { fr: "Votre e-mail", en: "Your e-mail" } },
        // Dropped: a rating on a scale the booth does not draw.
        { id: "note", type: "rating", scale: 7, label: "Note" },
      ],
    },
  },
};

const SCENARIO = {
  ...SCENARIO_DE_DEMONSTRATION,
  screens: [...SCENARIO_DE_DEMONSTRATION.screens, ecranDeMasque, ecranDeQuestionnaire],
  config: { ...SCENARIO_DE_DEMONSTRATION.config, photos_exemple: { mode: "exemple", photos: ["/api/v1/simule/images/invite.svg"] } },
  masques: [
    SCENARIO_DE_DEMONSTRATION.masques[0],
    // Another mode's mask is not offered to an AI photo journey.
    { ...SCENARIO_DE_DEMONSTRATION.masques[1], mode: "gif" },
  ],
  parcours: {
    "*": { finish: "thank_you", to_results: "results" },
    idle: { next: "language_selection" },
    language_selection: { next: "survey", previous: "idle" },
    survey: { next: "mode_selection", previous: "language_selection" },
    mode_selection: { next: "mask_selection", previous: "survey" },
    mask_selection: { next: "prompt_selection", previous: "mode_selection" },
    prompt_selection: { next: "capture", previous: "mask_selection" },
    capture: { next: "preview", previous: "prompt_selection" },
  },
};

describe("les choix de l'invité contre le moteur simulé", () => {
  let moteur;
  before(async () => {
    moteur = new Moteur(await portLibre()).jouerLeScenario(SCENARIO);
    await moteur.demarrer();
  });
  after(async () => moteur?.fermer());

  it("anglais, questionnaire au clavier, photo IA, masque unique choisi seul, retour sans étape automatique, thème", async () => {
    const { contexte, page, erreurs, console: journal } = await ouvrir(moteur, "/booth/language");

    // Two languages: a tile each, flags drawn when the event asks for them.
    await ecran(page, "grille-des-langues");
    assert.equal(await page.locator('[data-testid^="langue-"]').count(), 2);
    await garderUneCapture(page, "choix-langues");
    await page.getByTestId("langue-en").click();

    // The survey, now in English: the text question's keyboard is the event's (qwerty).
    await ecran(page, "ecran-du-questionnaire");
    await page.getByText("Your first name?").waitFor();
    assert.equal(await page.getByTestId("question-note").count(), 0);
    const suivant = page.getByTestId("questionnaire-suivant");
    assert.equal(await suivant.isDisabled(), true, "une réponse obligatoire manque");
    const touche = (t) => page.locator(`[data-testid="clavier-texte"] [data-touche="${t}"]`).click();
    assert.equal(await page.locator('[data-testid="clavier-texte"] [data-touche]').nth(10).getAttribute("data-touche"), "q");
    await touche("⇧");
    for (const t of ["a", "n", "a", "s"]) await touche(t);
    await touche("⌫");
    assert.equal(await page.getByTestId("champ-prenom").inputValue(), "Ana");
    await garderUneCapture(page, "choix-questionnaire");
    await suivant.click();

    // Second page: the e-mail keyboard and a domain suggestion once "@" is typed.
    await page.getByText("Your e-mail").waitFor();
    assert.equal(await page.getByTestId("numero-de-page").textContent(), "2 / 2");
    for (const t of ["a", "n", "a", "@"]) await page.locator(`[data-testid="clavier-email"] button:text-is("${t}")`).click();
    await page.getByTestId("suggestions-de-domaine").getByText("@gmail.com").click();
    assert.equal(await page.getByTestId("champ-courriel").inputValue(), "ana@gmail.com");
    await suivant.click();

    // The AI photo mode.
    await ecran(page, "grille-des-modes");
    await page.getByTestId("mode-photo_ia").click();

    // One mask for this mode: chosen by itself, then on to the themes.
    await ecran(page, "ecran-des-themes");
    assert.deepEqual(corpsDes(moteur, "/api/v1/session/mask"), [{ mask_id: "masque-portrait", event_id: "evenement-demo" }]);
    await garderUneCapture(page, "choix-themes");

    // Back: the mask screen shows its mask instead of moving on again.
    await page.getByTestId("bouton-retour").click();
    await ecran(page, "ecran-des-masques");
    const carte = page.getByTestId("masque-masque-portrait");
    await carte.waitFor();
    await attendre(500);
    assert.equal(new URL(page.url()).pathname, "/booth/mask-selection");
    assert.equal(await carte.getAttribute("aria-pressed"), "true", "le masque de la séance est marqué");
    assert.equal(await page.locator('[data-testid^="masque-"]').count(), 1);
    assert.equal(await carte.locator("[data-zone]").count(), 1);
    assert.equal(await carte.getByText("portrait-doré", { exact: true }).count(), 1);
    await garderUneCapture(page, "choix-masque-au-retour");
    await carte.click();

    // Forward again to the themes; the engine's English name is what is sent.
    await ecran(page, "ecran-des-themes");
    await page.getByTestId("theme-theme_020167388280").click();
    await jusqua(() => new URL(page.url()).pathname === "/booth/capture", () => `pas de capture : ${page.url()}`);

    assert.deepEqual(corpsDes(moteur, "/api/v1/session/survey"), [
      { answers: { prenom: "Ana" }, final: false },
      { answers: { courriel: "ana@gmail.com" }, final: true },
    ]);
    assert.deepEqual(corpsDes(moteur, "/api/v1/session/capture-mode"), [{ capture_mode: "photo_ia" }]);
    assert.equal(corpsDes(moteur, "/api/v1/session/mask").length, 2);
    assert.deepEqual(corpsDes(moteur, "/api/v1/session/theme"), [{ theme_id: "theme_020167388280", theme_name: "Fire and ice" }]);
    assert.ok(moteur.requetes().some((r) => r.chemin === "/api/v1/runtime/active" && r.requete === "language=en"));
    assert.ok(journal.some((l) => l.startsWith("[LanguageSelection] Config reçue: en")), journal.join("\n"));
    const session = await page.evaluate(() => JSON.parse(localStorage.getItem("pelmorane-session") ?? "{}").state?.language);
    assert.equal(session, "en");
    assert.deepEqual(erreurs, []);
    await contexte.close();
  });
});

describe("les choix de l'invité contre un moteur aux réponses bancales", () => {
  let moteur;
  before(async () => {
    moteur = new Moteur(await portLibre()).jouerLeScenario({
      ...SCENARIO,
      screens: [
        ...SCENARIO_DE_DEMONSTRATION.screens.filter((e) => e.screen_id !== "mode_selection"),
        {
          screen_id: "mode_selection",
          options: {
            enabled_capture_modes: ["photo_ia", "photo_no_ai", "selfie_3d"],
            commerce: { vente: true, offres: { photo_ia: { statut: "payant", prix_affiche: "5 €" }, photo_no_ai: { statut: "gratuit" } } },
          },
        },
        // Nothing the booth can ask: the step is skipped.
        { screen_id: "survey", options: { survey: { questions: [{ id: "x", type: "couleur" }, { type: "text" }, "?"] } } },
        { screen_id: "mask_selection", options: { show_mask_names: "oui" } },
      ],
      masques: [
        // Broken zones and a missing mode: still offered to an AI journey, drawn without zones.
        { id: "m-casse", original_filename: 42, analysis: { mask_width: "large", zones: [{ bounds: [1, 2] }] } },
        { id: "m-bon", mode: "photo_ia", analysis: { mask_width: 600, mask_height: 900, zones: [{ bounds: [10, 10, 5, 50] }], zone1: { bounds: [50, 50, 550, 850] } } },
      ],
      // The event sells, but no sale is possible now.
      commerce: { vente_possible: false },
    });
    await moteur.demarrer();
  });
  after(async () => moteur?.fermer());

  it("questionnaire sans question posable sauté, mode payant indisponible, masques mal décrits offerts", async () => {
    const { contexte, page, erreurs } = await ouvrir(moteur, "/booth/language");
    await ecran(page, "grille-des-langues");
    await page.getByTestId("langue-fr").click();

    // The survey gives way to the mode screen without a page of its own.
    await ecran(page, "grille-des-modes");
    assert.equal(corpsDes(moteur, "/api/v1/session/survey").length, 0);
    // The sale is not possible: the priced mode is faded and cannot be chosen; the free one can.
    await page.getByTestId("pastille-photo_ia").getByText("Indisponible").waitFor();
    assert.equal(await page.getByTestId("mode-photo_ia").isDisabled(), true);
    assert.match(await page.getByTestId("mode-photo_ia").evaluate((b) => b.style.filter), /grayscale/);
    await page.getByTestId("pastille-photo_no_ai").getByText("Gratuit").waitFor();
    // An unknown mode: its own name, after the known ones.
    const ordre = await page.locator('[data-testid^="mode-"]').evaluateAll((tuiles) => tuiles.map((t) => t.dataset.testid));
    assert.deepEqual(ordre, ["mode-photo_no_ai", "mode-photo_ia", "mode-selfie_3d"]);
    assert.equal(await page.getByTestId("mode-selfie_3d").getByText("selfie_3d").count(), 1);
    await garderUneCapture(page, "choix-modes-vente-impossible");
    await page.getByTestId("mode-photo_no_ai").click();

    // No mask for a plain photo: the mask screen moves on by itself.
    await ecran(page, "ecran-des-themes");
    await page.getByTestId("bouton-retour").click();
    // Back on the mask screen: nothing to show for this mode, the guest is not stranded (time-out).
    await jusqua(() => new URL(page.url()).pathname === "/booth/mask-selection", "pas de retour aux masques");
    assert.deepEqual(erreurs, []);
    await contexte.close();

    // A fresh journey straight to the masks (AI photo by default): the record without a mode
    // is offered, drawn without zones; the other draws its zone1 alone.
    const seconde = await ouvrir(moteur, "/booth/mask-selection");
    await ecran(seconde.page, "ecran-des-masques");
    const casse = seconde.page.getByTestId("masque-m-casse");
    await casse.waitFor();
    assert.equal(await casse.locator("[data-zone]").count(), 0);
    assert.equal(await casse.getByRole("img", { name: "Masque m-casse" }).count(), 1);
    assert.equal(await seconde.page.getByTestId("masque-m-bon").locator("[data-zone]").count(), 1);
    await garderUneCapture(seconde.page, "choix-masques-bancals");
    assert.deepEqual(seconde.erreurs, []);
    await seconde.contexte.close();
  });
});

describe("fonds et boîte à questions contre le moteur simulé", () => {
  let moteur;
  before(async () => {
    moteur = new Moteur(await portLibre()).jouerLeScenario({
      ...SCENARIO,
      screens: [
        ...SCENARIO_DE_DEMONSTRATION.screens,
        {
          screen_id: "background_selection",
          options: {
            backgrounds: [
              { id: "fond_plage", titre: { fr: "Plage", en: "Beach", zz: "" }, vignette_url: "/api/v1/simule/images/plage.svg" },
              { id: "fond_ville", titre: "Ville", vignette_url: "/api/v1/simule/images/ville.svg" },
              { id: "fond_plage", titre: "Doublon" },
            ],
          },
        },
        { screen_id: "question_selection", texts: { title: "Votre question" } },
      ],
      questions_a_tirer: { questions: ["Un souvenir ?", "Un conseil ?", "Une chanson ?", "Un vœu ?"], par_tirage: 3, allow_reroll: true },
      parcours: {
        "*": { finish: "thank_you" },
        background_selection: { next: "question_selection", previous: "idle" },
        question_selection: { next: "capture", previous: "background_selection" },
      },
    });
    await moteur.demarrer();
  });
  after(async () => moteur?.fermer());

  it("un fond que le moteur ne connaît plus : le message, la configuration relue ; puis une question tirée", async () => {
    const { contexte, page, erreurs } = await ouvrir(moteur, "/booth/fonds");
    await ecran(page, "ecran-des-fonds");
    // The repeated id is kept once.
    assert.equal(await page.locator('[data-testid^="fond-"]').count(), 2);
    await page.getByText("Plage", { exact: true }).waitFor();
    const lectures = () => moteur.requetes().filter((r) => r.chemin === "/api/v1/runtime/active").length;
    const avant = lectures();
    moteur.ecrireLeControle({ choix_refuses: { "/api/v1/session/background": { statut: 404, code: "INCRUSTATION-FOND-INCONNU" } } });
    await page.getByTestId("fond-fond_plage").click();
    await page.getByText("Ce fond n'est plus disponible. Choisissez-en un autre.").waitFor();
    await jusqua(() => lectures() > avant, "la configuration n'est pas relue");
    assert.equal(new URL(page.url()).pathname, "/booth/fonds");
    await garderUneCapture(page, "choix-fond-inconnu");

    moteur.ecrireLeControle({});
    await page.getByTestId("fond-fond_ville").click();
    await ecran(page, "ecran-des-questions");
    const tirees = page.locator('[data-testid^="question-"]');
    await jusqua(async () => (await tirees.count()) === 3, "trois questions tirées");
    await garderUneCapture(page, "choix-questions");
    const choisie = await tirees.nth(1).textContent();
    await tirees.nth(1).click();
    await jusqua(() => new URL(page.url()).pathname === "/booth/capture", () => `pas de capture : ${page.url()}`);
    assert.deepEqual(corpsDes(moteur, "/api/v1/session/background").at(-1), { background_id: "fond_ville" });
    assert.deepEqual(corpsDes(moteur, "/api/v1/capture/question-box/select"), [{ question: choisie }]);
    assert.deepEqual(erreurs, []);
    await contexte.close();
  });
});
