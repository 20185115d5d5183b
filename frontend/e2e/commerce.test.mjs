// The sale in headless Chromium against the simulated engine: a session paid by QR code, a
// refused card then a QR code, a payment made while the guest switched means (counted once),
// a donation typed on the keypad, and an e-mail sent (and one the engine could not send).
// Screenshots are kept in build/artefacts.
import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";

import { Moteur, PATIENCE, garderUneCapture, ouvrirLaPage, pageEtChromiumDuFichier, portLibre, SCENARIO_DE_DEMONSTRATION, venteDeDemonstration, jusqua as jusquaDesOutils } from "./outils.mjs";

const essai = pageEtChromiumDuFichier();

const SCENARIO = {
  ...SCENARIO_DE_DEMONSTRATION,
  screens: [
    ...SCENARIO_DE_DEMONSTRATION.screens,
    {
      screen_id: "payment",
      timeout_seconds: 180,
      options: {
        commerce: {
          vente: true,
          devise: "EUR",
          offres: { photo_ia: { statut: "payant", prix_minor: 500, prix_affiche: "5,00 €", inclusions: ["Photo IA", "Envoi par e-mail"] } },
        },
      },
    },
    {
      screen_id: "donation",
      texts: {
        title: "Un geste pour eux",
        don_for: "Pour {name}",
        don_other_amount: "Autre montant",
        don_skip: "Non merci",
        don_amount_title: "Votre don",
        don_give: "Donner {price}",
        don_give_empty: "Donner",
        don_too_low: "Au moins {price}",
        don_order_line: "Don pour {name}",
        don_thanks_title: "Merci !",
        don_thanks_from: "De la part de {name}",
      },
    },
    { screen_id: "donation_thanks", options: { display_seconds: 2 } },
  ],
  parcours: {
    ...SCENARIO_DE_DEMONSTRATION.parcours,
    payment: { next: "thank_you", previous: "preview" },
    donation: { next: "thank_you" },
  },
  commerce: venteDeDemonstration(),
};

async function ouvrir(moteur, chemin) {
  return ouvrirLaPage(essai, moteur, chemin, { hauteur: 800 });
}

const jusqua = (condition, message, patience = PATIENCE) => jusquaDesOutils(condition, message, patience);

const requetesVers = (moteur, methode, motif) =>
  moteur.requetes().filter((r) => r.methode === methode && motif.test(r.chemin));

const surLaRoute = (page, chemin) => jusqua(() => new URL(page.url()).pathname === chemin, `pas sur ${chemin} : ${page.url()}`);

describe("paiement de la séance", () => {
  let moteur;
  before(async () => {
    moteur = new Moteur(await portLibre()).jouerLeScenario(SCENARIO);
    await moteur.demarrer();
  });
  after(async () => moteur?.fermer());
  // Each journey starts from a session that has paid nothing.
  beforeEach(async () => {
    await fetch(`${moteur.origine}/api/v1/session/reset`, { method: "POST" });
  });

  it("payé par QR code : le QR, puis l'écran suivant", async () => {
    moteur.ecrireLeControle({ commerce: { apres_ms: 2500 } });
    const avant = requetesVers(moteur, "POST", /^\/api\/v1\/commerce\/paiements$/).length;
    const { contexte, page, erreurs } = await ouvrir(moteur, "/booth/payment");
    await page.getByTestId("recapitulatif-du-paiement").waitFor();
    assert.equal(await page.getByTestId("prix-annonce").textContent(), "5,00 €");
    await garderUneCapture(page, "commerce-recapitulatif");
    await page.getByTestId("bouton-payer-qr").click();
    await page.getByTestId("qr-du-paiement").waitFor();
    await garderUneCapture(page, "commerce-qr");
    await page.getByTestId("paiement-accepte").waitFor({ timeout: PATIENCE });
    await surLaRoute(page, "/booth/thank-you");
    assert.equal(requetesVers(moteur, "POST", /^\/api\/v1\/commerce\/paiements$/).length - avant, 1);
    const etat = await (await fetch(`${moteur.origine}/api/v1/commerce/etat`)).json();
    assert.equal(etat.droit_acquis, true);
    assert.deepEqual(erreurs, []);
    await contexte.close();
  });

  it("une carte refusée par le lecteur, puis un paiement par QR code", async () => {
    moteur.ecrireLeControle({ commerce: { issue_carte: "refuse", motif: "lecteur_interrompu", issue_qr: "reussi", apres_ms: 1200 } });
    const { contexte, page, erreurs } = await ouvrir(moteur, "/booth/payment");
    await page.getByTestId("bouton-payer-carte").click();
    await page.getByText("Présentez votre carte sur le lecteur").waitFor();
    await page.getByTestId("compte-a-rebours-de-la-carte").waitFor();
    await page.getByText("Le lecteur s'est interrompu").waitFor({ timeout: PATIENCE });
    assert.equal(await page.getByText("Aucun montant n'a été débité").count(), 1);
    await garderUneCapture(page, "commerce-carte-refusee");
    await page.getByTestId("bouton-payer-qr").click();
    await page.getByTestId("qr-du-paiement").waitFor();
    await surLaRoute(page, "/booth/thank-you");
    const ouvertures = requetesVers(moteur, "POST", /^\/api\/v1\/commerce\/paiements$/).slice(-2);
    assert.deepEqual(
      ouvertures.map((r) => r.corps.moyen),
      ["carte", "qr"],
    );
    assert.deepEqual(erreurs, []);
    await contexte.close();
  });

  it("payé pendant le passage à la carte : compté une fois, aucune tentative par carte", async () => {
    moteur.ecrireLeControle({ commerce: { issue: "attente" } });
    const avant = requetesVers(moteur, "POST", /^\/api\/v1\/commerce\/paiements$/).length;
    const { contexte, page, erreurs } = await ouvrir(moteur, "/booth/payment");
    await page.getByTestId("bouton-payer-qr").click();
    await page.getByTestId("qr-du-paiement").waitFor();
    // The guest pays with the phone just as the card is chosen: the cancellation finds it paid.
    moteur.ecrireLeControle({ commerce: { issue: "attente", annulation: "reussi" } });
    await page.getByTestId("bouton-changer-vers-carte").click();
    await page.getByTestId("paiement-accepte").waitFor({ timeout: PATIENCE });
    await surLaRoute(page, "/booth/thank-you");
    const ouvertures = requetesVers(moteur, "POST", /^\/api\/v1\/commerce\/paiements$/).slice(avant);
    assert.deepEqual(
      ouvertures.map((r) => r.corps.moyen),
      ["qr"],
    );
    assert.equal(requetesVers(moteur, "POST", /\/annulation$/).filter((r) => r.statut === 200).length >= 1, true);
    assert.deepEqual(erreurs, []);
    await contexte.close();
  });

  it("un montant de don tapé au clavier, payé, puis les remerciements", async () => {
    moteur.ecrireLeControle({ commerce: { apres_ms: 1500 } });
    const { contexte, page, erreurs } = await ouvrir(moteur, "/booth/donation");
    await page.getByTestId("choix-du-don").waitFor();
    await page.getByText("Pour Les Amis des Bêtes").waitFor();
    await page.getByTestId("autre-montant").click();
    for (const touche of ["0", "separateur", "5"]) await page.getByTestId(`touche-${touche}`).click();
    await page.getByText("Au moins 1,00 €").waitFor();
    assert.equal(await page.getByTestId("bouton-donner").isDisabled(), true);
    for (const touche of ["effacer", "effacer", "effacer", "1", "2", "separateur", "2", "9"]) await page.getByTestId(`touche-${touche}`).click();
    await garderUneCapture(page, "commerce-saisie-du-don");
    await page.getByTestId("bouton-donner").click();
    await page.getByTestId("recapitulatif-du-don").waitFor();
    await page.getByTestId("bouton-payer-qr").click();
    await page.getByTestId("merci-du-don").waitFor({ timeout: PATIENCE });
    await garderUneCapture(page, "commerce-merci-du-don");
    await surLaRoute(page, "/booth/thank-you");
    const dons = requetesVers(moteur, "POST", /^\/api\/v1\/commerce\/dons$/);
    assert.equal(dons.at(-1).corps.montant_minor, 1229);
    assert.deepEqual(erreurs, []);
    await contexte.close();
  });
});

describe("envoi par e-mail", () => {
  let moteur;
  before(async () => {
    moteur = new Moteur(await portLibre()).jouerLeScenario(SCENARIO);
    await moteur.demarrer();
  });
  after(async () => moteur?.fermer());

  it("une adresse tapée au clavier est envoyée, puis retour aux résultats", async () => {
    const { contexte, page, erreurs } = await ouvrir(moteur, "/booth/email");
    const champ = page.getByTestId("champ-email-0");
    await champ.waitFor();
    for (const touche of [..."ami"]) await page.getByRole("button", { name: touche, exact: true }).click();
    await page.getByRole("button", { name: "@", exact: true }).click();
    await page.getByTestId("suggestions-de-domaine").getByRole("button").first().click();
    const adresse = await champ.inputValue();
    assert.match(adresse, /^ami@.+\..+$/);
    await garderUneCapture(page, "commerce-email-saisie");
    await page.getByTestId("bouton-envoyer-email").click();
    await page.getByTestId("email-confirmation").waitFor({ timeout: PATIENCE });
    await garderUneCapture(page, "commerce-email-envoye");
    await surLaRoute(page, "/booth/results");
    const envoi = requetesVers(moteur, "POST", /^\/api\/v1\/delivery\/email$/).at(-1);
    assert.deepEqual(envoi.corps.emails, [adresse]);
    assert.equal(envoi.corps.consent_given, null);
    assert.deepEqual(erreurs, []);
    await contexte.close();
  });

  it("un envoi sans aucun e-mail parti est un échec, avec son message et son code", async () => {
    moteur.ecrireLeControle({ email: { total_sent: 0, error_code: "SMTP_TIMEOUT_ERROR" } });
    const { contexte, page, erreurs } = await ouvrir(moteur, "/booth/email");
    await page.getByTestId("champ-email-0").fill("ami@exemple.fr");
    await page.getByTestId("bouton-envoyer-email").click();
    await page.getByText("L'envoi d'email est momentanément indisponible. Réessayez dans un instant.").waitFor({ timeout: PATIENCE });
    assert.equal(await page.getByText("SMTP_TIMEOUT_ERROR").count(), 1);
    assert.equal(new URL(page.url()).pathname, "/booth/email");
    assert.equal(await page.getByTestId("champ-email-0").inputValue(), "ami@exemple.fr");
    assert.deepEqual(erreurs, []);
    await contexte.close();
  });
});

describe("souvenirs aux résultats", () => {
  let moteur;
  before(async () => {
    moteur = new Moteur(await portLibre()).jouerLeScenario({
      ...SCENARIO,
      screens: [
        ...SCENARIO.screens.filter((e) => e.screen_id !== "results"),
        { screen_id: "results", options: { commerce: { politique: "souvenirs" } } },
        { screen_id: "souvenirs", texts: { souvenirs_buy_digital: "Toutes mes photos {price}", souvenirs_order_title: "Votre commande" } },
      ],
      commerce: {
        ...SCENARIO.commerce,
        souvenirs: {
          numerique: { vente: "prix", verrouille: true, proposable: true, prix: "3,00 €", prix_minor: 300 },
          tirages_proposes: false,
          annonce: { phrase: "Repartez avec vos photos" },
        },
      },
    });
    await moteur.demarrer();
  });
  after(async () => moteur?.fermer());

  it("la copie numérique achetée aux résultats : commande payée, puis l'e-mail permis", async () => {
    moteur.ecrireLeControle({ commerce: { apres_ms: 1500 } });
    const { contexte, page, erreurs } = await ouvrir(moteur, "/booth/results");
    const achat = page.getByTestId("bouton-achat-numerique");
    await achat.waitFor();
    assert.equal(await achat.textContent(), "Toutes mes photos 3,00 €");
    assert.equal(await page.getByTestId("bouton-email").count(), 0);
    await jusqua(async () => !(await achat.isDisabled()), "achat jamais permis");
    await achat.click();
    await page.getByTestId("recapitulatif-des-souvenirs").waitFor();
    await garderUneCapture(page, "commerce-commande-de-souvenirs");
    await page.getByTestId("bouton-payer-qr").click();
    await page.getByTestId("paiement-accepte").waitFor({ timeout: PATIENCE });
    await page.getByTestId("bouton-email").waitFor({ timeout: PATIENCE });
    assert.equal(await page.getByTestId("bouton-achat-numerique").count(), 0);
    const commande = requetesVers(moteur, "POST", /^\/api\/v1\/commerce\/souvenirs$/).at(-1);
    assert.deepEqual(commande.corps, { moyen: "qr", numerique: true, tirages: null });
    assert.deepEqual(erreurs, []);
    await contexte.close();
  });
});
