// One language at a time: every kind of guest journey walked in headless Chromium against
// the simulated engine, once in French and once in English, while everything the guest can
// read is gathered (texts, labels, toasts, dialogs). A journey fails when it shows a text the
// page writes itself in the other language only, when a word the engine did not send gives
// away the other language, or when the document does not say the journey's language.
// The engine's screen texts are taken out of these events, so that the page's own show.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { before, describe, it } from "node:test";

import { DOSSIER_DES_ARTEFACTS, Moteur, PATIENCE, attendre, ouvrirLaPage, pageEtChromiumDuFichier, portLibre, SCENARIO_DE_DEMONSTRATION, montant, venteDeDemonstration } from "./outils.mjs";

const essai = pageEtChromiumDuFichier();

// --- What the page writes itself, in each language -----------------------------------------

/** The page's own guest texts by language, read from its sources. */
async function chargerLesTextesIntegres() {
  const { build } = await import("esbuild");
  const sortie = await build({
    entryPoints: [join(import.meta.dirname, "langues", "textesIntegres.ts")],
    bundle: true,
    format: "esm",
    platform: "node",
    write: false,
    logLevel: "warning",
  });
  const module_ = await import(`data:text/javascript;base64,${Buffer.from(sortie.outputFiles[0].text).toString("base64")}`);
  return module_.TEXTES_INTEGRES;
}

const echapper = (texte) => texte.replace(/[.*+?^$()|[\]\\]/g, "\\$&");
const espaces = (texte) => texte.replace(/\s+/g, " ").trim();

/**
 * A list of built-in texts as a test of a shown text: equal to one of them, or to one whose
 * placeholders ("{seconds}", "{{count}}") hold anything. Entries made of placeholders,
 * symbols and digits alone say nothing of a language and are left out.
 */
function reconnaisseur(textes) {
  const exacts = new Set();
  const motifs = [];
  for (const brut of textes) {
    const texte = espaces(brut);
    const morceaux = texte.split(/\{\{?\w+\}\}?/);
    if (!/\p{L}{2,}/u.test(morceaux.join(""))) continue;
    if (morceaux.length === 1) exacts.add(texte);
    else motifs.push(new RegExp(`^${morceaux.map(echapper).join(".+?")}$`, "u"));
  }
  return (texte) => exacts.has(texte) || motifs.some((m) => m.test(texte));
}

// What gives away a text the page writes in one language only: French letters, signs and
// small words an English text never has, and the reverse.
const TRAHIT = {
  en: /[àâçéèêëîïôûùüÿœæ«»]|\p{L} [!?:;]|\b(le|la|les|des|du|votre|vos|une|avec|pour|sur|est|pas|aux|retour|annuler|imprimer|terminer|suivant|passer|merci|oui|non|changer)\b/iu,
  fr: /\b(the|your|you|with|please|and|of|to|is|are|yes|no|back|cancel|print|finish|watch|send|loading|retry|next|skip|change)\b/iu,
};

// --- What the guest can read ----------------------------------------------------------------

/**
 * Installed in the page before its scripts: every 150 ms and after each change, the visible
 * texts of the document (each element's own text and whole text, its accessible label, title,
 * alternative text and placeholder) with the route they were seen on and the document's
 * language at that moment.
 */
function releverLesTextes() {
  const vus = new Map();
  const composes = new Map();
  const langues = new Map();
  window.__textesVus = { vus, composes };
  window.__languesDuDocument = langues;
  const noter = (dans, brut, route) => {
    const texte = (brut ?? "").replace(/\s+/g, " ").trim();
    if (texte === "" || texte.length > 300) return;
    if (!dans.has(texte)) dans.set(texte, new Set());
    dans.get(texte).add(route);
  };
  const releve = () => {
    if (!document.body) return;
    const route = location.pathname;
    langues.set(route, new Set([...(langues.get(route) ?? []), document.documentElement.lang]));
    for (const e of document.body.querySelectorAll("*")) {
      if (e.closest("script, style, noscript")) continue;
      if (e.checkVisibility && !e.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true })) continue;
      let propre = "";
      for (const n of e.childNodes) if (n.nodeType === Node.TEXT_NODE) propre += n.data;
      noter(vus, propre, route);
      // A text split over several elements ("Closing in " + "12" + "s") reads whole here.
      if (e.childElementCount > 0 && e instanceof HTMLElement) noter(composes, e.innerText, route);
      for (const attribut of ["aria-label", "title", "alt", "placeholder"]) noter(vus, e.getAttribute(attribut), route);
      if (e instanceof HTMLInputElement && (e.type === "button" || e.type === "submit")) noter(vus, e.value, route);
    }
  };
  let prevu = false;
  const bientot = () => {
    if (prevu) return;
    prevu = true;
    requestAnimationFrame(() => {
      prevu = false;
      releve();
    });
  };
  new MutationObserver(bientot).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
  setInterval(releve, 150);
}

/** Every text of the engine's answers and socket messages: the engine's own words. */
function suivreLesTextesDuMoteur(page, moteur) {
  const textes = new Set();
  const retenir = (valeur) => {
    if (typeof valeur === "string") textes.add(espaces(valeur));
    else if (valeur !== null && typeof valeur === "object") for (const v of Object.values(valeur)) retenir(v);
  };
  page.on("response", async (reponse) => {
    if (!reponse.url().startsWith(moteur.origine)) return;
    try {
      retenir(await reponse.json());
    } catch {
      // Not JSON (an image, an empty answer).
    }
  });
  page.on("websocket", (socket) =>
    socket.on("framereceived", ({ payload }) => {
      try {
        retenir(JSON.parse(String(payload)));
      } catch {
        // A camera frame.
      }
    }),
  );
  return textes;
}

// --- The journeys ---------------------------------------------------------------------------

const route = (page) => new URL(page.url()).pathname;
const segment = (page) => route(page).replace(/^\/booth\/?/, "");

/**
 * Touches the element once it shows and accepts a touch; false when the journey left the
 * screen first (a screen that moves on by itself).
 */
async function toucher(page, testId, { surLaRoute = route(page), patience = PATIENCE } = {}) {
  const fin = Date.now() + patience;
  while (Date.now() < fin) {
    if (route(page) !== surLaRoute) return false;
    const pret = await page
      .evaluate((id) => {
        const e = document.querySelector(`[data-testid="${id}"]`);
        return e !== null && !e.disabled && (!e.checkVisibility || e.checkVisibility());
      }, testId)
      .catch(() => false);
    if (pret) {
      await page.getByTestId(testId).first().click({ timeout: 5_000 }).catch(() => {});
      return true;
    }
    await attendre(100);
  }
  assert.fail(`${testId} jamais prêt sur ${surLaRoute}`);
}

const attendreLeMarqueur = (page, testId) => page.getByTestId(testId).first().waitFor({ timeout: PATIENCE });

/** A touch on the element whose own text is exactly this, inside the element with the marker. */
async function toucherLeTexte(page, dans, selecteur, texte) {
  await page.getByTestId(dans).first().waitFor({ timeout: PATIENCE });
  const fait = await page.evaluate(
    ([dans, selecteur, texte]) => {
      const zone = document.querySelector(`[data-testid="${dans}"]`) ?? document;
      const e = [...zone.querySelectorAll(selecteur)].find((x) => x.innerText.trim() === texte);
      if (!e || e.disabled) return false;
      e.click();
      return true;
    },
    [dans, selecteur, texte],
  );
  assert.ok(fait, `rien à toucher « ${texte} » dans ${dans}`);
}

/** Pays by QR code on the payment view shown, then waits for the element saying it is paid. */
async function payerParQr(page, paye) {
  await toucher(page, "bouton-payer-qr");
  await attendreLeMarqueur(page, "qr-du-paiement");
  await attendreLeMarqueur(page, paye);
}

const GESTES_PAR_DEFAUT = {
  capture: "bouton-de-prise",
  preview: "bouton-valider",
  results: "bouton-terminer",
  "video-confirm": "bouton-oui",
  "print-confirm": "bouton-imprimer",
};

const OFFRE_DES_ECRANS = {
  vente: true,
  devise: "EUR",
  offres: {
    photo_no_ai: { statut: "gratuit" },
    photo_ia: { statut: "payant", prix_minor: 500, prix_affiche: "5,00 €", inclusions: ["Photo IA", "Envoi par e-mail"] },
  },
};

function venteDeLEvenement() {
  return {
    ...venteDeDemonstration(),
    droit_acquis: true,
    souvenirs: {
      numerique: { vente: "prix", verrouille: true, proposable: true, prix: "3,00 €", prix_minor: 300 },
      tirages_proposes: false,
      annonce: { phrase: "Repartez avec vos photos" },
    },
  };
}

const lotDeTirages = (quantite, totalMinor) => ({
  quantite,
  total_minor: totalMinor,
  total_affiche: montant(totalMinor, "").montant_affiche,
  offert: totalMinor === 0,
  rangs: Array.from({ length: quantite }, (_, i) => ({
    rang: i + 1,
    prix_minor: totalMinor / quantite,
    prix_affiche: montant(totalMinor / quantite, "").montant_affiche,
    offert: totalMinor === 0,
  })),
});

/**
 * The demonstration event without its screen texts, in this language by default, with the
 * connection badge always shown, shortened waits, one capture mode and these changes:
 * `ecrans` screen id → fields merged into the screen (added when missing), `parcours` the
 * engine's routes merged into the demonstration's.
 */
function evenement(langue, { mode = "photo_no_ai", ecrans = {}, parcours = {}, capture = {}, ...reste } = {}) {
  const reglages = {
    idle: { options: { enabled_capture_modes: [mode] } },
    capture: { options: { countdown_first_capture: 1, countdown_next_captures: 1, ...capture } },
    thank_you: { options: { duration_seconds: 1 } },
    ...ecrans,
  };
  const fusion = (ecran, plus) => ({ ...ecran, ...plus, options: { ...ecran.options, ...plus?.options } });
  const sansTextes = (ecran) => Object.fromEntries(Object.entries(ecran).filter(([cle]) => cle !== "texts"));
  const screens = SCENARIO_DE_DEMONSTRATION.screens.map((ecran) => fusion(sansTextes(ecran), reglages[ecran.screen_id]));
  for (const [id, plus] of Object.entries(reglages))
    if (!screens.some((e) => e.screen_id === id)) screens.push(fusion({ screen_id: id }, plus));
  return {
    ...SCENARIO_DE_DEMONSTRATION,
    default_language: langue,
    config: { ...SCENARIO_DE_DEMONSTRATION.config, connectivity_badge_visibility: "both" },
    screens,
    prise: { ...SCENARIO_DE_DEMONSTRATION.prise, generation_ms: 1000, assemblage_ms: 500 },
    parcours: { ...SCENARIO_DE_DEMONSTRATION.parcours, idle: { next: "capture" }, ...parcours },
    ...reste,
  };
}

// A film goes from its capture straight to its results.
const FILM = { capture: { next: { target_screen: "results", skipped_screens: ["preview", "format_choice", "processing"], reason: "film" } } };

// The sale's screens; the donation's and the souvenirs' texts are the engine's alone (the
// page has none of its own for them), as an organiser writes them, in French.
const ECRANS_DU_COMMERCE = {
  payment: { timeout_seconds: 180, options: { commerce: OFFRE_DES_ECRANS } },
  donation: {
    texts: {
      title: "Un geste pour eux",
      don_for: "Pour {name}",
      don_other_amount: "Autre montant",
      don_skip: "Non merci",
      don_give: "Donner {price}",
      don_give_empty: "Donner",
      don_thanks_title: "Merci !",
      don_thanks_line: "Merci pour votre don",
    },
  },
  donation_thanks: { options: { display_seconds: 2 } },
  souvenirs: {
    texts: {
      souvenirs_lots_title: "Des tirages en plus ?",
      souvenirs_more: "+{count}",
      souvenirs_bundle_unit_one: "tirage",
      souvenirs_bundle_unit_other: "tirages",
      souvenirs_free: "Offert",
      button_back: "Retour",
    },
  },
};

/**
 * Every kind of journey: its event (for a language), the gestures that differ from the
 * default ones (a marker to touch, or a function of the page, the journey's language and the
 * visit's rank on that screen), the screens it must pass through.
 */
const JOURNEES = [
  {
    nom: "langue, mode, thème, format, photo IA et sa vidéo, QR code, impression",
    evenement: () => ({
      ...evenement("fr", {
        mode: "photo_ia",
        ecrans: {
          idle: { options: { enabled_capture_modes: ["photo_no_ai", "photo_ia"] } },
          mode_selection: { options: { enabled_capture_modes: ["photo_no_ai", "photo_ia", "video", "question_box"] } },
          format_choice: { options: { enabled_formats: ["landscape", "portrait"] } },
          processing: { options: { generation_type: "photo_and_video" } },
          results: { options: { print_enabled: true } },
          printing: { options: { next_screen: "thank_you", duration_seconds: 1 } },
        },
        parcours: {
          idle: { next: "language_selection" },
          preview: { next: "format_choice", previous: "capture" },
          format_choice: { next: "processing", previous: "preview" },
        },
      }),
    }),
    gestes: {
      language: (page, langue) => toucher(page, `langue-${langue}`),
      "mode-selection": "mode-photo_ia",
      themes: "theme-theme_020167388280",
      format: "format-portrait",
      results: async (page) => {
        await toucher(page, "bouton-qr");
        await attendreLeMarqueur(page, "dialogue-qr");
        await attendre(300);
        await toucher(page, "fermer-le-qr");
        await toucher(page, "imprimer-transformed");
      },
    },
    ecrans: ["language", "mode-selection", "themes", "capture", "preview", "format", "processing", "video-confirm", "results", "print-confirm", "printing", "thank-you"],
    // The document takes the guest's language once chosen.
    langueDesLe: "mode-selection",
  },
  {
    // An event in one fixed language ("custom" booth) whose guest still picks English: the
    // engine keeps its configuration's language, the guest reads English.
    nom: "langue choisie dans une borne à la langue fixe",
    evenement: () => {
      const scenario = evenement("fr", {
        parcours: { idle: { next: "language_selection" }, language_selection: { next: "capture", previous: "idle" } },
      });
      const config = { ...scenario.config, event_id: scenario.evenement.id, language: "fr", screens: scenario.screens };
      return { ...scenario, booth_mode: "custom", configuration_active: { config } };
    },
    gestes: { language: (page, langue) => toucher(page, `langue-${langue}`) },
    ecrans: ["language", "capture", "preview", "processing", "results", "thank-you"],
    langueDesLe: "capture",
  },
  { nom: "photo sans IA", evenement: (l) => evenement(l), ecrans: ["capture", "preview", "processing", "results", "thank-you"] },
  {
    nom: "GIF",
    evenement: (l) => evenement(l, { mode: "gif", capture: { photo_review_by_mode: { gif: "quick" }, photo_review_quick_seconds: 1 } }),
    ecrans: ["capture", "preview", "results"],
  },
  {
    nom: "boomerang",
    evenement: (l) => evenement(l, { mode: "boomerang", capture: { video_capture_duration_s: 2 }, parcours: { capture: { next: "processing" } } }),
    ecrans: ["capture", "processing", "results"],
  },
  { nom: "vidéo", evenement: (l) => evenement(l, { mode: "video", capture: { video_capture_duration_s: 2 }, parcours: FILM }), ecrans: ["capture", "results"] },
  { nom: "vidéo HD", evenement: (l) => evenement(l, { mode: "video_hd", capture: { video_capture_duration_s: 2 }, parcours: FILM }), ecrans: ["capture", "results"] },
  {
    nom: "fond incrusté",
    evenement: (l) =>
      evenement(l, {
        mode: "photo_incrustation",
        ecrans: {
          background_selection: {
            options: {
              backgrounds: [
                { id: "fond_plage", titre: { fr: "Plage", en: "Beach" }, vignette_url: "/api/v1/simule/images/plage.svg" },
                { id: "fond_ville", titre: { fr: "Ville", en: "Town" }, vignette_url: "/api/v1/simule/images/ville.svg" },
              ],
            },
          },
        },
        parcours: { idle: { next: "background_selection" }, background_selection: { next: "capture", previous: "idle" } },
      }),
    gestes: { fonds: "fond-fond_ville" },
    ecrans: ["fonds", "capture", "preview", "results"],
  },
  {
    nom: "masque",
    evenement: (l) => {
      const scenario = evenement(l, {
        ecrans: { mask_selection: { options: { show_mask_names: true } } },
        parcours: { idle: { next: "mask_selection" }, mask_selection: { next: "capture", previous: "idle" } },
      });
      const second = structuredClone(scenario.masques[1]);
      scenario.masques = [scenario.masques[0], { ...second, id: "masque-carre", mode: "photo_no_ai" }];
      return scenario;
    },
    gestes: { "mask-selection": "masque-masque-carre" },
    ecrans: ["mask-selection", "capture", "results"],
  },
  {
    nom: "boîte à questions",
    evenement: (l) =>
      evenement(l, {
        mode: "question_box",
        capture: { question_box_capture_duration_s: 2 },
        questions_a_tirer: { questions: ["Un souvenir ?", "Un conseil ?", "Une chanson ?"], par_tirage: 3 },
        parcours: {
          idle: { next: "question_selection" },
          question_selection: { next: "capture", previous: "idle" },
          capture: { next: { target_screen: "results", skipped_screens: ["preview", "processing"], reason: "film" }, previous: "question_selection" },
        },
      }),
    gestes: { question: "question-1", results: "bouton-garder" },
    ecrans: ["question", "capture", "results"],
  },
  {
    nom: "questionnaire",
    evenement: (l) =>
      evenement(l, {
        ecrans: {
          survey: {
            options: {
              survey: {
                position: "before_mode",
                layout: "one_per_page",
                questions: [
                  { id: "venue", type: "single_choice", required: true, label: { fr: "D'où venez-vous ?", en: "Where from?" }, options: [{ id: "ici", label: "Paris" }] },
                  { id: "note", type: "rating", scale: 5, label: { fr: "Votre note", en: "Your rating" } },
                ],
              },
            },
          },
        },
        parcours: { idle: { next: "survey" }, survey: { next: "capture", previous: "idle" } },
      }),
    gestes: {
      survey: async (page) => {
        await toucherLeTexte(page, "question-venue", "button, label", "Paris");
        await toucher(page, "questionnaire-suivant");
        await page.getByTestId("question-note").waitFor({ timeout: PATIENCE });
        await toucher(page, "questionnaire-suivant");
      },
    },
    ecrans: ["survey", "capture", "results"],
  },
  {
    nom: "séance payée",
    evenement: (l) =>
      evenement(l, {
        mode: "photo_ia",
        ecrans: {
          ...ECRANS_DU_COMMERCE,
          idle: { options: { enabled_capture_modes: ["photo_no_ai", "photo_ia"] } },
          mode_selection: { options: { enabled_capture_modes: ["photo_no_ai", "photo_ia"], commerce: OFFRE_DES_ECRANS } },
          results: { options: { commerce: { politique: "souvenirs" } } },
        },
        parcours: {
          idle: { next: "mode_selection" },
          mode_selection: { next: "payment", previous: "idle" },
          payment: { next: "capture", previous: "mode_selection" },
          capture: { next: "preview", previous: "payment" },
        },
        commerce: {
          ...venteDeLEvenement(),
          droit_acquis: false,
          souvenirs: {
            numerique: { vente: "prix", verrouille: true, proposable: true, prix: "3,00 €", prix_minor: 300, compris_dans_la_seance: true },
            tirages_proposes: true,
            imprimante_presente: true,
            annonce: { phrase: "Votre photo imprimée vous est offerte", imprimer: "Imprimer ma photo", tirages_suivants: [lotDeTirages(1, 0)] },
          },
        },
      }),
    controle: { commerce: { issue_carte: "refuse", motif: "lecteur_interrompu", issue_qr: "reussi", apres_ms: 800 } },
    gestes: {
      "mode-selection": "mode-photo_ia",
      payment: async (page) => {
        await attendreLeMarqueur(page, "ecran-de-paiement-recapitulatif");
        await toucher(page, "bouton-payer-carte");
        await attendreLeMarqueur(page, "ecran-de-paiement-echec");
        await payerParQr(page, "paiement-accepte");
      },
    },
    ecrans: ["mode-selection", "payment", "capture", "preview", "processing", "results"],
  },
  {
    nom: "don et copie numérique aux résultats",
    evenement: (l) =>
      evenement(l, {
        ecrans: { ...ECRANS_DU_COMMERCE, results: { options: { commerce: { fonctionnement: "don", politique: "souvenirs", don: { au_resultat: true } } } } },
        commerce: venteDeLEvenement(),
      }),
    controle: { commerce: { apres_ms: 800 } },
    gestes: {
      results: async (page) => {
        await toucher(page, "bouton-don");
        await toucher(page, "autre-montant");
        for (const touche of ["1", "2"]) await toucher(page, `touche-${touche}`);
        await toucher(page, "bouton-donner");
        await attendreLeMarqueur(page, "commande-recapitulatif");
        await payerParQr(page, "merci-du-don");
        await attendreLeMarqueur(page, "ligne-du-don");
        await toucher(page, "bouton-achat-numerique");
        await attendreLeMarqueur(page, "commande-recapitulatif");
        await payerParQr(page, "paiement-accepte");
        await toucher(page, "bouton-terminer");
      },
    },
    ecrans: ["capture", "preview", "processing", "results"],
  },
  {
    nom: "don à part",
    evenement: (l) =>
      evenement(l, {
        ecrans: ECRANS_DU_COMMERCE,
        commerce: venteDeLEvenement(),
        parcours: { results: { next: "thank_you", finish: "donation" }, donation: { next: "thank_you" } },
      }),
    controle: { commerce: { apres_ms: 800 } },
    gestes: {
      donation: async (page) => {
        await page.waitForFunction(() => document.querySelector('[data-testid="suggestion-de-don"]')?.disabled === false, null, { timeout: PATIENCE });
        await toucherLeTexte(page, "choix-du-don", '[data-testid="suggestion-de-don"]', "5 €");
        await attendreLeMarqueur(page, "recapitulatif-du-don");
        await payerParQr(page, "merci-du-don");
      },
    },
    ecrans: ["results", "donation", "thank-you"],
  },
  {
    nom: "souvenirs : le tirage offert imprimé",
    evenement: (l) =>
      evenement(l, {
        ecrans: {
          ...ECRANS_DU_COMMERCE,
          printing: { options: { next_screen: "thank_you", duration_seconds: 1 } },
          results: { options: { commerce: { politique: "souvenirs" } } },
        },
        commerce: {
          ...venteDeLEvenement(),
          souvenirs: {
            numerique: { vente: "offert", verrouille: false, proposable: false },
            imprimante_presente: true,
            tirages_proposes: true,
            annonce: { phrase: "Repartez avec vos tirages", imprimer: "Imprimer des souvenirs", tirages_suivants: [lotDeTirages(1, 0), lotDeTirages(2, 400)] },
          },
        },
        livraison: { ...SCENARIO_DE_DEMONSTRATION.livraison, capacite: 1000 },
      }),
    controle: { commerce: { apres_ms: 800 } },
    gestes: {
      results: async (page) => {
        await toucher(page, "imprimer-transformed");
        await toucherLeTexte(page, "choix-des-tirages", '[data-testid="lot-de-tirages"] span', "+1");
      },
    },
    ecrans: ["results", "printing", "thank-you"],
  },
  {
    nom: "e-mail",
    evenement: (l) =>
      evenement(l, {
        ecrans: {
          email_input: {
            options: {
              email_checkboxes_enabled: true,
              email_checkboxes: [{ id: "conditions", label: "J'accepte les conditions", required: true, checked_by_default: false }],
              common_domains: ["@exemple.fr"],
              success_duration_seconds: 1,
            },
          },
        },
      }),
    gestes: {
      results: async (page, _langue, visite) => {
        if (visite > 1) return toucher(page, "bouton-terminer");
        return toucher(page, "bouton-email");
      },
      email: async (page) => {
        await attendreLeMarqueur(page, "clavier-email");
        for (const touche of "lea") await toucherLeTexte(page, "clavier-email", "button", touche);
        await toucherLeTexte(page, "clavier-email", "button", "@");
        await toucherLeTexte(page, "suggestions-de-domaine", "button", "@exemple.fr");
        // Refused without the required box first: its message shows.
        await toucher(page, "bouton-envoyer-email");
        await page.locator("label").filter({ hasText: "J'accepte les conditions" }).first().click();
        await toucher(page, "bouton-envoyer-email");
        await attendreLeMarqueur(page, "email-confirmation");
      },
    },
    ecrans: ["results", "email", "results", "thank-you"],
  },
];

/**
 * Walks a journey from the home screen back to it in one language; answers the screens
 * passed through, the texts seen and the document's languages by route.
 */
async function marcher(moteur, journee, langue) {
  const { contexte, page, erreurs } = await ouvrirLaPage(essai, moteur, "/booth/idle", { hauteur: 800 });
  const duMoteur = suivreLesTextesDuMoteur(page, moteur);
  try {
    await page.getByTestId("idle-root").waitFor({ timeout: PATIENCE });
    // The idle screen in the event's language, once its configuration has come.
    const accueil = journee.langueDesLe ? "fr" : langue;
    await page.waitForFunction((l) => document.documentElement.lang === l, accueil, { timeout: PATIENCE });
    await page.evaluate(releverLesTextes);
    await attendre(300);
    await page.getByTestId("idle-root").click();
    const passes = [];
    const visites = new Map();
    const fin = Date.now() + 4 * PATIENCE;
    while (Date.now() < fin) {
      const ici = segment(page);
      if (ici === "idle" || ici === "") {
        if (passes.length > 0) break;
        await attendre(100);
        continue;
      }
      if (passes.at(-1) !== ici) {
        passes.push(ici);
        visites.set(ici, (visites.get(ici) ?? 0) + 1);
        const geste = journee.gestes?.[ici] ?? GESTES_PAR_DEFAUT[ici];
        if (typeof geste === "string") await toucher(page, geste, { surLaRoute: route(page) });
        else if (geste) await geste(page, langue, visites.get(ici));
      }
      await attendre(100);
    }
    assert.ok(["idle", ""].includes(segment(page)), `${journee.nom} (${langue}) : bloqué sur ${route(page)} après ${passes.join(" → ")}`);
    const releve = await page.evaluate(() => ({
      textes: [...window.__textesVus.vus].map(([texte, routes]) => [texte, [...routes], false]),
      composes: [...window.__textesVus.composes].map(([texte, routes]) => [texte, [...routes], true]),
      langues: [...window.__languesDuDocument].map(([r, l]) => [r, [...l]]),
    }));
    return { passes, ...releve, duMoteur, erreurs };
  } finally {
    await contexte.close();
  }
}

/**
 * The faults of one walk: texts of the other language, French read by an English guest, the
 * document's language; on the screens in the journey's language (those from the language's
 * choice on, when the guest chooses it; the home screen speaks the event's).
 */
function fautes(marche, langue, integres, journee) {
  const autre = langue === "fr" ? "en" : "fr";
  const deLAutre = reconnaisseur(integres[autre]);
  const deLaSienne = reconnaisseur(integres[langue]);
  // The engine's words, its texts with placeholders ("Pour {name}") filled in included.
  const duMoteur = (texte) => marche.duMoteur.has(texte) || moteurAvecTrous(texte);
  const moteurAvecTrous = reconnaisseur([...marche.duMoteur].filter((t) => /\{\{?\w+\}\}?/.test(t)));
  const suivies = new Set(
    (journee.langueDesLe ? marche.passes.slice(marche.passes.indexOf(journee.langueDesLe)) : ["idle", ...marche.passes]).map((s) => `/booth/${s}`),
  );
  const liste = [];
  for (const [texte, toutes, compose] of [...marche.textes, ...marche.composes]) {
    const routes = toutes.filter((r) => suivies.has(r));
    if (routes.length === 0 || duMoteur(texte) || deLaSienne(texte)) continue;
    if (deLAutre(texte)) liste.push(`« ${texte} » (${autre}) sur ${routes.join(", ")}`);
    // Whole texts of a block mix the engine's words with the page's: only single texts here.
    else if (!compose && TRAHIT[langue].test(texte)) liste.push(`« ${texte} » (pas en ${langue}) sur ${routes.join(", ")}`);
  }
  for (const [r, langues] of marche.langues)
    if (suivies.has(r) && langues.some((l) => l !== langue)) liste.push(`document en « ${langues.join(", ")} » sur ${r}`);
  return [...new Set(liste)];
}

describe("une langue à la fois, dans chaque sorte de parcours", () => {
  let integres;
  before(async () => {
    integres = await chargerLesTextesIntegres();
  });

  for (const journee of JOURNEES) {
    it(journee.nom, async () => {
      // French and English side by side, each against an engine of its own.
      const resultats = await Promise.all(
        ["fr", "en"].map(async (langue) => {
          const moteur = new Moteur(await portLibre()).jouerLeScenario(journee.evenement(langue));
          if (journee.controle) moteur.ecrireLeControle(journee.controle);
          await moteur.demarrer();
          try {
            const marche = await marcher(moteur, journee, langue);
            return { langue, marche };
          } finally {
            await moteur.fermer();
          }
        }),
      );
      const constats = [];
      const dossier = join(DOSSIER_DES_ARTEFACTS, "langues");
      mkdirSync(dossier, { recursive: true });
      for (const { langue, marche } of resultats) {
        // What the guest could read, kept for a look: text, then the routes it showed on.
        const lignes = marche.textes.map(([texte, routes]) => `${texte}\t${routes.join(" ")}`);
        writeFileSync(join(dossier, `${journee.nom.replace(/[^\p{L}\p{N}]+/gu, "-")}-${langue}.txt`), `${lignes.join("\n")}\n`);
        for (const ecran of journee.ecrans)
          assert.ok(marche.passes.includes(ecran), `${journee.nom} (${langue}) : ${ecran} jamais montré (${marche.passes.join(" → ")})`);
        assert.deepEqual(marche.erreurs, [], `erreurs de la page (${langue})`);
        for (const faute of fautes(marche, langue, integres, journee)) constats.push(`${langue} : ${faute}`);
      }
      assert.deepEqual(constats, [], `${journee.nom} : textes d'une autre langue`);
    });
  }
});

