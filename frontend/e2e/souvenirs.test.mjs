// The souvenirs inside a journey, in headless Chromium against the simulated engine, one
// case a row: the bundles view, the offered print printed without payment, two prints
// ordered then printed, an order left for the bundles again, and the printer that fails
// between the results and the offered print. Screenshots in build/artefacts.
import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { Moteur, garderUneCapture, jusqua, ouvrirLaPage, pageEtChromiumDuFichier, portLibre, SCENARIO_DE_DEMONSTRATION } from "./outils.mjs";

const essai = pageEtChromiumDuFichier();

const euros = (minor) => `${(minor / 100).toFixed(2).replace(".", ",")} €`;
const lot = (quantite, total) => ({
  quantite,
  total_minor: total,
  total_affiche: euros(total),
  offert: total === 0,
  rangs: Array.from({ length: quantite }, (_, i) => ({ rang: i + 1, prix_minor: total / quantite, prix_affiche: euros(total / quantite), offert: total === 0 })),
});

/** A photo without AI whose results sell prints under `politique`: one offered, two for 4 €. */
function scenario(politique) {
  const options = {
    idle: { enabled_capture_modes: ["photo_no_ai"] },
    capture: { countdown_first_capture: 1, countdown_next_captures: 1 },
    printing: { next_screen: "thank_you", duration_seconds: 2 },
    results: { commerce: politique },
  };
  return {
    ...SCENARIO_DE_DEMONSTRATION,
    screens: [
      ...SCENARIO_DE_DEMONSTRATION.screens.map((e) => (options[e.screen_id] ? { ...e, options: { ...e.options, ...options[e.screen_id] } } : e)),
      {
        screen_id: "souvenirs",
        texts: {
          souvenirs_lots_title: "Des tirages en plus ?",
          souvenirs_more: "+{count}",
          souvenirs_bundle_unit_one: "tirage",
          souvenirs_bundle_unit_other: "tirages",
          souvenirs_free: "Offert",
          souvenirs_order_title: "Votre commande",
          total_label: "Total",
          button_back: "Retour",
        },
      },
    ],
    prise: { ...SCENARIO_DE_DEMONSTRATION.prise, generation_ms: 500 },
    parcours: { ...SCENARIO_DE_DEMONSTRATION.parcours, idle: { next: "capture" } },
    commerce: {
      offre: { statut: "gratuit" },
      droit_acquis: true,
      moyens: [{ type: "qr", proposable: true }],
      souvenirs: {
        numerique: { vente: "offert", verrouille: false, proposable: false },
        imprimante_presente: true,
        tirages_proposes: true,
        annonce: { phrase: "Repartez avec vos tirages", imprimer: "Imprimer des souvenirs", tirages_suivants: [lot(1, 0), lot(2, 400)] },
      },
    },
    livraison: { ...(SCENARIO_DE_DEMONSTRATION.livraison ?? {}), capacite: 100000 },
  };
}

const SOUVENIRS = { politique: "souvenirs" };
const APRES_PAIEMENT = { politique: "seance", tirages_supplementaires: true };

const chemin = (page) => new URL(page.url()).pathname;
const requetes = (moteur, route) => moteur.requetes().filter((r) => r.methode === "POST" && r.chemin === route).map((r) => r.corps);

/** From the home screen to the results, then the souvenirs' print button: the bundles view. */
async function jusquAuxLots(page) {
  await page.getByTestId("idle-root").click();
  await page.getByTestId("bouton-de-prise").click();
  await page.getByTestId("bouton-valider").click({ timeout: 20_000 });
  const imprimer = page.getByTestId("imprimer-transformed");
  await imprimer.waitFor({ timeout: 20_000 });
  await jusqua(async () => !(await imprimer.isDisabled()), "impression jamais permise");
  await page.getByTestId("ligne-des-souvenirs").getByText("Repartez avec vos tirages").waitFor();
  await imprimer.click();
  await page.getByTestId("choix-des-tirages").waitFor();
}

const choisir = (page, quantite) => page.getByTestId("lot-de-tirages").filter({ hasText: `+${quantite}` }).click();

const CAS = [
  {
    nom: "le lot offert : une copie imprimée sans paiement",
    politique: SOUVENIRS,
    async jouer(page, moteur) {
      const tuiles = page.getByTestId("lot-de-tirages");
      assert.equal(await tuiles.count(), 2);
      assert.match(await tuiles.nth(0).innerText(), /\+1\s+tirage\s+Offert/);
      assert.match(await tuiles.nth(1).innerText(), /\+2\s+tirages\s+4,00 €/);
      await garderUneCapture(page, "souvenirs-lots");
      await choisir(page, 1);
      await jusqua(() => chemin(page) === "/booth/printing", () => `pas d'impression : ${page.url()}`);
      assert.deepEqual(requetes(moteur, "/api/v1/commerce/souvenirs"), [{ moyen: "qr", numerique: false, tirages: 1 }]);
      assert.equal(requetes(moteur, "/api/v1/commerce/paiements").length, 0);
      const [impression] = requetes(moteur, "/api/v1/delivery/print");
      assert.equal(impression.copies, 1);
      assert.equal(impression.image_type, "transformed");
    },
  },
  {
    nom: "deux tirages commandés, payés, puis imprimés d'un coup",
    politique: APRES_PAIEMENT,
    async jouer(page, moteur) {
      moteur.ecrireLeControle({ commerce: { apres_ms: 1200 } });
      await choisir(page, 2);
      await page.getByTestId("recapitulatif-des-souvenirs").waitFor();
      assert.match(await page.getByTestId("recapitulatif-des-souvenirs").innerText(), /4,00 €/);
      await garderUneCapture(page, "souvenirs-commande");
      assert.equal(requetes(moteur, "/api/v1/delivery/print").length, 0, "rien d'imprimé avant le paiement");
      await page.getByTestId("bouton-payer-qr").click();
      await page.getByTestId("paiement-accepte").waitFor({ timeout: 15_000 });
      await jusqua(() => chemin(page) === "/booth/printing", () => `pas d'impression : ${page.url()}`);
      const impressions = requetes(moteur, "/api/v1/delivery/print");
      assert.equal(impressions.length, 1);
      assert.equal(impressions[0].copies, 2);
    },
  },
  {
    nom: "une commande quittée : retour aux lots, rien de payé",
    politique: APRES_PAIEMENT,
    async jouer(page, moteur) {
      await choisir(page, 2);
      await page.getByTestId("recapitulatif-des-souvenirs").waitFor();
      await page.getByTestId("bouton-retour").click();
      await page.getByTestId("choix-des-tirages").waitFor();
      assert.equal(await page.getByTestId("lot-de-tirages").count(), 2);
      assert.equal(requetes(moteur, "/api/v1/commerce/paiements").length, 0);
      assert.equal(requetes(moteur, "/api/v1/delivery/print").length, 0);
    },
  },
  {
    nom: "l'imprimante lâche avant le lot offert : retour aux résultats, l'impression cachée",
    politique: SOUVENIRS,
    async jouer(page, moteur) {
      moteur.ecrireLeControle({ imprimante: "non_prete" });
      await choisir(page, 1);
      await page.getByTestId("ecran-des-resultats").waitFor();
      await jusqua(async () => (await page.getByTestId("imprimer-transformed").count()) === 0, "impression encore proposée");
      assert.equal(chemin(page), "/booth/results");
      await garderUneCapture(page, "souvenirs-imprimante-pas-prete");
    },
  },
];

describe("souvenirs dans un parcours", () => {
  for (const cas of CAS) {
    it(cas.nom, async () => {
      const moteur = new Moteur(await portLibre()).jouerLeScenario(scenario(cas.politique));
      await moteur.demarrer();
      try {
        const { contexte, page, erreurs } = await ouvrirLaPage(essai, moteur, "/booth/idle");
        await jusquAuxLots(page);
        await cas.jouer(page, moteur);
        assert.deepEqual(erreurs, []);
        await contexte.close();
      } finally {
        await moteur.fermer();
      }
    });
  }
});
