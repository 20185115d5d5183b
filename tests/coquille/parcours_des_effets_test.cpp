// The photo effects in the program, under a private X server, against the simulated engine:
// a photo without AI from the home screen back to it through the effects screen, drawn by
// WebGL2 (or, without it, by the engine's own pictures), and the effects screen under a
// faulty engine. Every screen is photographed; one contact sheet per journey in
// build/artefacts/parcours.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "journees_des_invites.h"
#include "parcours_dans_la_borne.h"

namespace pelmorane::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// WebGL2 reaches the web view under Xvfb only with this flag: every run that expects the
// effects drawn in the page gives it.
using journees::kWebGl2;
constexpr const char* kEcranDesEffets = "document.querySelector('[data-testid=\"ecran-des-effets\"]')";

class ParcoursDesEffets : public ParcoursDansLaBorne {
 protected:
  // A photo without AI: capture, preview, effects (its time-out `delai` seconds), results,
  // thank-you, home.
  std::unique_ptr<Borne> lancer_avec_les_effets(const json& controle, int delai, bool webgl = true) {
    const auto scenario = journees::avec_les_effets(delai);
    return lancer(controle, [&](Borne& b) {
      jouer_le_scenario(b, scenario);
      if (webgl) b.ajouter(kWebGl2);
    });
  }

  // From the home screen to the effects screen: a touch, the shot, the preview validated.
  static void jusqu_aux_effets(Borne& borne, AlbumDuParcours& album) {
    ASSERT_TRUE(attendre_la_route(borne, "/booth/idle", 60s)) << diagnostic(borne);
    ASSERT_TRUE(attendre_le_marqueur(borne, "idle-root", 30s)) << diagnostic(borne);
    ASSERT_TRUE(attendre([&] { return requetes_du_moteur(borne, "/api/v1/camera/start") > 0; }, 30s))
        << borne.journal_du_moteur();
    EXPECT_TRUE(album.photographier("accueil"));
    ASSERT_TRUE(toucher(borne, "idle-root"));
    ASSERT_TRUE(attendre_le_marqueur(borne, "bouton-de-prise", 30s)) << diagnostic(borne);
    EXPECT_TRUE(album.photographier("capture"));
    ASSERT_TRUE(toucher(borne, "bouton-de-prise"));
    ASSERT_TRUE(attendre_le_marqueur(borne, "bouton-valider", 30s)) << diagnostic(borne);
    EXPECT_EQ(ecran(borne), "preview");
    EXPECT_TRUE(album.photographier("apercu"));
    ASSERT_TRUE(toucher(borne, "bouton-valider"));
    ASSERT_TRUE(attendre_la_route(borne, "/booth/effects", 30s)) << diagnostic(borne);
  }

  // The effects screen once it shows (no longer behind the waiting page), and its mode.
  static std::string mode_une_fois_visible(Borne& borne) {
    if (!devtools::attendre(borne.page(), std::string(kEcranDesEffets) + "?.style.opacity === '1'", 90s)) return "";
    return borne.page()
        .evaluer(std::string(kEcranDesEffets) + ".dataset.mode")
        .value_or(json(""))
        .get<std::string>();
  }

  // The mean blue of the large view as the guest sees it, once the view has been drawn again.
  static double bleu_de_la_grande_vue(Borne& borne) {
    const auto lu = borne.page().evaluer(
        "(async () => { await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
        " const vue = document.querySelector('[data-testid=\"effets-toile\"]');"
        " const copie = document.createElement('canvas'); copie.width = 48; copie.height = 32;"
        " const g = copie.getContext('2d'); g.drawImage(vue, 0, 0, 48, 32);"
        " const d = g.getImageData(0, 0, 48, 32).data; let bleu = 0;"
        " for (let i = 0; i < d.length; i += 4) bleu += d[i + 2];"
        " return bleu / (d.length / 4); })()");
    return lu && lu->is_number() ? lu->get<double>() : -1;
  }

  // Whether the results show, loaded, the picture of that job, and whether its bytes are the
  // engine's rendered preview of `effet`.
  static std::string image_des_resultats(Borne& borne, const std::string& job, const std::string& effet) {
    const auto lu = borne.page().evaluer(
        "(async () => { const adresse = (e) => e.dataset.src ?? e.src;"
        " const trouver = () => [...document.querySelectorAll('[data-testid=\"ecran-des-resultats\"] :is(img, canvas[data-src])')]"
        ".find((e) => adresse(e).includes('/api/v1/session/photos/output/' + " + json(job).dump() + "));"
        // A photo drawn on a canvas is loaded once the canvas has its size.
        " const chargee = (e) => (e.tagName === 'CANVAS' ? e.width > 0 : e.complete && e.naturalWidth > 0);"
        " const fin = Date.now() + 15000; let img = trouver();"
        " while ((!img || !chargee(img)) && Date.now() < fin) { await new Promise((r) => setTimeout(r, 100)); img = trouver(); }"
        " if (!img) return 'aucune image du travail';"
        " if (!chargee(img)) return 'image du travail non chargée';"
        " const octets = async (a) => new Uint8Array(await (await fetch(a, { cache: 'no-store' })).arrayBuffer());"
        " const livree = await octets(adresse(img));"
        " const rendue = await octets(new URL(adresse(img)).origin + '/api/v1/effets/apercu/' + " + json(effet).dump() + ");"
        " return livree.length === rendue.length && livree.every((o, i) => o === rendue[i]) ? 'effet' : 'autre image'; })()",
        30s);
    if (!lu) return "illisible : " + lu.error();
    return lu->is_string() ? lu->get<std::string>() : lu->dump();
  }

  // The engine's journal lines of one kind.
  static std::vector<json> notes(const Borne& borne, const std::string& evenement) {
    std::vector<json> trouvees;
    std::istringstream lignes(borne.journal_du_moteur());
    for (std::string ligne; std::getline(lignes, ligne);) {
      auto note = json::parse(ligne, nullptr, false);
      if (note.is_object() && note.value("evenement", "") == evenement) trouvees.push_back(std::move(note));
    }
    return trouvees;
  }
  // The requests (preflights left out) whose path starts with `debut`.
  static std::vector<json> requetes_commencant_par(const Borne& borne, const std::string& debut) {
    std::vector<json> trouvees;
    for (auto& note : notes(borne, "requete"))
      if (note.value("methode", "") != "OPTIONS" && note.value("chemin", "").starts_with(debut))
        trouvees.push_back(std::move(note));
    return trouvees;
  }
  // The preparation job the engine gave to the confirmations: the one job id of the
  // answered confirmations.
  static std::string travail_des_choix(const std::vector<json>& choix) {
    std::string job;
    for (const auto& c : choix) {
      if (!c.contains("job_id")) continue;
      if (!job.empty() && c["job_id"] != job) return "plusieurs travaux";
      job = c["job_id"].get<std::string>();
    }
    return job;
  }
  // Whether the job's progress socket was opened by the page and whether the engine ended
  // it there with a message of this type.
  static bool socket_du_travail_ouverte(const Borne& borne, const std::string& job) {
    for (const auto& r : requetes_commencant_par(borne, "/ws/generation/" + job))
      if (r.value("statut", json()) == 101) return true;
    return false;
  }
  static bool socket_du_travail_a_dit(const Borne& borne, const std::string& job, const std::string& type) {
    for (const auto& n : notes(borne, "ws_envoye"))
      if (n.value("chemin", "") == "/ws/generation/" + job && n["message"].is_object() &&
          n["message"].value("type", "") == type)
        return true;
    return false;
  }

  static void terminer_depuis_les_resultats(Borne& borne, AlbumDuParcours& album) {
    ASSERT_TRUE(toucher(borne, "bouton-terminer"));
    ASSERT_TRUE(attendre_le_marqueur(borne, "ecran-de-remerciement", 30s)) << diagnostic(borne);
    EXPECT_TRUE(album.photographier("thank-you"));
    ASSERT_TRUE(attendre_la_route(borne, "/booth/idle", 30s)) << diagnostic(borne);
    ASSERT_TRUE(attendre_le_marqueur(borne, "idle-root", 30s)) << diagnostic(borne);
    EXPECT_TRUE(album.photographier("accueil-a-la-fin"));
  }
};

// The journey as the guest walks it, with WebGL2 in the page, and with the screen's fall-back
// to the engine's own pictures of each effect: without WebGL2, or with an engine so slow that
// the page's preparation outlasts its limit.
struct CasAvecEffets {
  std::string nom;
  bool webgl;
  json controle;
  // The screen's mode: "webgl" or "jpeg".
  std::string mode;
};

std::ostream& operator<<(std::ostream& flux, const CasAvecEffets& cas) { return flux << cas.nom; }

class ParcoursAvecEffets : public ParcoursDesEffets, public ::testing::WithParamInterface<CasAvecEffets> {};

TEST_P(ParcoursAvecEffets, photo_sans_ia_avec_un_effet_de_l_accueil_a_l_accueil) {
  const auto& cas = GetParam();
  auto borne = lancer_avec_les_effets(cas.controle, 60, cas.webgl);
  const bool en_webgl = cas.mode == "webgl";
  AlbumDuParcours album(*borne, cas.nom);
  // Each screen also drawn by Chromium at the booth's size and compared.
  const auto compare = cas.nom + "-" + kTailleDeLaBorne.nom();
  ComparaisonAvecChromium comparaison(std::filesystem::path(PELMORANE_ARTEFACTS) / "comparaison" / "parcours" / compare,
                                      PELMORANE_PAGES, kTailleDeLaBorne);
  ASSERT_TRUE(comparaison.dimensionner(*borne));
  album.apres_chaque_ecran([&](const std::string& ecran, bool) { comparaison.comparer(*borne, ecran); });
  jusqu_aux_effets(*borne, album);
  if (HasFatalFailure()) return;

  const auto mode = mode_une_fois_visible(*borne);
  ASSERT_EQ(mode, cas.mode) << etat_de_l_ecran(*borne) << "\n" << diagnostic(*borne);
  EXPECT_TRUE(album.photographier("effects-original"));
  const double bleu_original = en_webgl ? bleu_de_la_grande_vue(*borne) : 0;
  ASSERT_TRUE(toucher(*borne, "effets-vignette-chaud"));
  ASSERT_TRUE(devtools::attendre(borne->page(),
                                 "document.querySelector('[data-testid=\"effets-vignette-chaud\"]')"
                                 "?.getAttribute('aria-pressed') === 'true'",
                                 30s));
  if (en_webgl) {
    // The warm table presses the blue down and the vignette darkens the edges: a view that
    // WebGL did not draw again would keep the photo's blue.
    const double bleu_chaud = bleu_de_la_grande_vue(*borne);
    EXPECT_GT(bleu_original, 20) << "grande vue vide";
    EXPECT_LT(bleu_chaud, bleu_original - 5) << "l'effet n'est pas dessiné dans la grande vue";
  }
  EXPECT_TRUE(album.photographier("effects-chaud"));
  ASSERT_TRUE(toucher(*borne, "effets-valider"));
  ASSERT_TRUE(attendre_le_marqueur(*borne, "bouton-terminer", 60s)) << etat_de_l_ecran(*borne) << "\n" << diagnostic(*borne);
  EXPECT_EQ(ecran(*borne), "results");
  EXPECT_EQ(borne->page().evaluer(std::string(kEcranDesEffets) + " === null").value_or(json(false)), true);

  // The confirmation: the chosen effect with the visit's request id, asked again with the
  // same body until the job was ready, one job.
  const auto choix = notes(*borne, "effets_choix");
  ASSERT_FALSE(choix.empty()) << borne->journal_du_moteur();
  const auto demande = choix.front().value("demande_id", "");
  EXPECT_GE(demande.size(), 8u);
  for (const auto& c : choix) {
    EXPECT_EQ(c.value("effet", ""), "chaud") << c.dump();
    EXPECT_EQ(c.value("demande_id", ""), demande) << c.dump();
    EXPECT_EQ(c.value("statut", 0), 200) << c.dump();
  }
  const auto job = travail_des_choix(choix);
  ASSERT_TRUE(job.starts_with("effets-")) << job;
  // Followed to its end: the page opened the job's socket, and the engine said the job was
  // complete there or on a confirmation asked again.
  EXPECT_TRUE(socket_du_travail_ouverte(*borne, job)) << borne->journal_du_moteur();
  EXPECT_TRUE(socket_du_travail_a_dit(*borne, job, "complete") ||
              std::ranges::any_of(choix, [](const json& c) { return c.value("pret", false); }))
      << borne->journal_du_moteur();
  EXPECT_EQ(choix.front().value("pret", true), false) << "le travail devait d'abord tourner";
  EXPECT_EQ(requetes_du_moteur(*borne, "/api/v1/generation/" + job + "/result"), 1u);

  // The thumbnail's look hint went once; the engine's own pictures were fetched only
  // without WebGL2.
  const auto preparations = notes(*borne, "effets_preparer");
  ASSERT_EQ(preparations.size(), 1u) << borne->journal_du_moteur();
  EXPECT_EQ(preparations.front().value("effet", ""), "chaud");
  EXPECT_EQ(requetes_du_moteur(*borne, "/api/v1/effets/apercu"), 1u);
  const auto images_du_moteur = requetes_commencant_par(*borne, "/api/v1/effets/apercu/").size() +
                                requetes_commencant_par(*borne, "/api/v1/effets/vignette/").size();
  if (en_webgl)
    EXPECT_EQ(images_du_moteur, 0u) << "repli sur les images du moteur";
  else
    EXPECT_GE(images_du_moteur, 6u) << "une image par effet et l'originale";
  // With WebGL2 the page draws from the source photo and the colour table; without it, it
  // asks for neither (a slow engine's source is journaled only once answered, late).
  EXPECT_EQ(requetes_du_moteur(*borne, "/api/v1/effets/lut/chaud") > 0, en_webgl);
  if (en_webgl || !cas.webgl) {
    EXPECT_EQ(requetes_du_moteur(*borne, "/api/v1/effets/source/0") > 0, en_webgl);
  }

  EXPECT_EQ(image_des_resultats(*borne, job, "chaud"), "effet");
  EXPECT_TRUE(album.photographier("results"));
  terminer_depuis_les_resultats(*borne, album);
  album.apres_chaque_ecran({});
  EXPECT_TRUE(album.planche());
  EXPECT_TRUE(comparaison.dans_la_tolerance("parcours/" + compare));
  quitter(*borne);
}

INSTANTIATE_TEST_SUITE_P(Rendus, ParcoursAvecEffets,
                         ::testing::Values(CasAvecEffets{"effets-en-webgl", true, json::object(), "webgl"},
                                           CasAvecEffets{"effets-sans-webgl", false, json::object(), "jpeg"},
                                           CasAvecEffets{"effets-moteur-lent", true,
                                                         {{"effets_source_delai_ms", 8000}}, "jpeg"}),
                         [](const auto& info) { return nom_du_test(info.param.nom); });

// The effects screen when the engine fails it: the guest is never left there.
enum class Panne { ChoixRefuse, TravailEnEchec, ApercuIllisible, MoteurTue };

struct CasDePanne {
  std::string nom;
  Panne panne;
  json controle;
  // The effects screen's time-out, in seconds.
  int delai;
};

std::ostream& operator<<(std::ostream& flux, const CasDePanne& cas) { return flux << cas.nom; }

class EffetsEnPanne : public ParcoursDesEffets, public ::testing::WithParamInterface<CasDePanne> {};

TEST_P(EffetsEnPanne, l_ecran_des_effets_ne_retient_pas_l_invite) {
  const auto& cas = GetParam();
  auto borne = lancer_avec_les_effets(cas.controle, cas.delai);
  AlbumDuParcours album(*borne, cas.nom);
  jusqu_aux_effets(*borne, album);
  if (HasFatalFailure()) return;
  const auto resultats_demandes = [&] {
    std::size_t n = 0;
    for (const auto& r : requetes_commencant_par(*borne, "/api/v1/generation/"))
      if (r.value("chemin", "").ends_with("/result")) ++n;
    return n;
  };

  switch (cas.panne) {
    case Panne::ChoixRefuse: {
      // The engine refuses the effect: a first refusal lets the guest try again, the second
      // delivers "original" at once.
      ASSERT_EQ(mode_une_fois_visible(*borne), "webgl") << etat_de_l_ecran(*borne);
      ASSERT_TRUE(toucher(*borne, "effets-vignette-chaud"));
      EXPECT_TRUE(album.photographier("effects"));
      ASSERT_TRUE(toucher(*borne, "effets-valider"));
      ASSERT_TRUE(devtools::attendre(borne->page(),
                                     "document.body.innerText.includes('Impossible de valider pour le moment')", 30s))
          << etat_de_l_ecran(*borne);
      EXPECT_TRUE(album.photographier("effects-choix-refuse"));
      ASSERT_TRUE(devtools::attendre(
          borne->page(), "document.querySelector('[data-testid=\"effets-valider\"]')?.disabled === false", 30s));
      ASSERT_TRUE(toucher(*borne, "effets-valider"));
      ASSERT_TRUE(attendre_le_marqueur(*borne, "bouton-terminer", 60s)) << etat_de_l_ecran(*borne) << "\n" << diagnostic(*borne);
      const auto choix = notes(*borne, "effets_choix");
      std::vector<std::pair<std::string, int>> vus;
      for (const auto& c : choix) vus.emplace_back(c.value("effet", ""), c.value("statut", 0));
      // The job of "original" may be asked again until it is ready.
      ASSERT_GE(vus.size(), 3u) << borne->journal_du_moteur();
      EXPECT_EQ(vus[0], std::make_pair(std::string("chaud"), 500));
      EXPECT_EQ(vus[1], std::make_pair(std::string("chaud"), 500));
      for (std::size_t i = 2; i < vus.size(); ++i) EXPECT_EQ(vus[i], std::make_pair(std::string("original"), 200));
      EXPECT_EQ(image_des_resultats(*borne, travail_des_choix(choix), "original"), "effet");
      EXPECT_TRUE(album.photographier("results"));
      terminer_depuis_les_resultats(*borne, album);
      break;
    }
    case Panne::TravailEnEchec: {
      ASSERT_EQ(mode_une_fois_visible(*borne), "webgl") << etat_de_l_ecran(*borne);
      EXPECT_TRUE(album.photographier("effects"));
      ASSERT_TRUE(toucher(*borne, "effets-valider"));
      // The job fails: the message, and Confirm stays disabled (a touch sends nothing).
      ASSERT_TRUE(devtools::attendre(borne->page(),
                                     "document.body.innerText.includes(\"Votre création n'a pas pu être préparée\")", 30s))
          << etat_de_l_ecran(*borne);
      EXPECT_TRUE(album.photographier("effects-travail-en-echec"));
      EXPECT_EQ(borne->page()
                    .evaluer("document.querySelector('[data-testid=\"effets-valider\"]').disabled")
                    .value_or(json(false)),
                true);
      const auto choix = notes(*borne, "effets_choix");
      ASSERT_FALSE(choix.empty());
      const auto job = travail_des_choix(choix);
      EXPECT_TRUE(socket_du_travail_a_dit(*borne, job, "error")) << borne->journal_du_moteur();
      ASSERT_TRUE(toucher(*borne, "effets-valider"));
      EXPECT_EQ(ecran(*borne), "effects");
      // Then the time-out goes home, not on; a choice sent again would have come before.
      ASSERT_TRUE(attendre_la_route(*borne, "/booth/idle", std::chrono::seconds(cas.delai + 30))) << diagnostic(*borne);
      EXPECT_EQ(notes(*borne, "effets_choix").size(), choix.size()) << "choix renvoyé après un travail en échec";
      EXPECT_EQ(resultats_demandes(), 0u);
      break;
    }
    case Panne::ApercuIllisible: {
      // The screen is skipped: only the waiting page shows while "original" is confirmed by
      // itself, then the results.
      EXPECT_TRUE(album.photographier("effects-saute"));
      EXPECT_EQ(ecran(*borne), "effects");
      EXPECT_NE(borne->page().evaluer(std::string(kEcranDesEffets) + "?.style.opacity").value_or(json("?")), "1");
      ASSERT_TRUE(attendre_le_marqueur(*borne, "bouton-terminer", 60s)) << etat_de_l_ecran(*borne) << "\n" << diagnostic(*borne);
      EXPECT_EQ(ecran(*borne), "results");
      const auto choix = notes(*borne, "effets_choix");
      ASSERT_FALSE(choix.empty()) << borne->journal_du_moteur();
      for (const auto& c : choix) EXPECT_EQ(c.value("effet", ""), "original") << c.dump();
      const auto job = travail_des_choix(choix);
      ASSERT_TRUE(job.starts_with("effets-")) << job;
      EXPECT_TRUE(notes(*borne, "effets_preparer").empty());
      EXPECT_EQ(requetes_du_moteur(*borne, "/api/v1/effets/apercu"), 1u);
      EXPECT_TRUE(requetes_commencant_par(*borne, "/api/v1/effets/source/").empty());
      EXPECT_EQ(image_des_resultats(*borne, job, "original"), "effet");
      EXPECT_TRUE(album.photographier("results"));
      terminer_depuis_les_resultats(*borne, album);
      break;
    }
    case Panne::MoteurTue: {
      ASSERT_EQ(mode_une_fois_visible(*borne), "webgl") << etat_de_l_ecran(*borne);
      EXPECT_TRUE(album.photographier("effects"));
      tuer_le_moteur_jusqu_a_la_relance(*borne, album);
      if (HasFatalFailure()) return;
      ASSERT_TRUE(attendre_le_marqueur(*borne, "idle-root", 60s)) << diagnostic(*borne);
      EXPECT_EQ(route(*borne), "/booth/idle");
      EXPECT_TRUE(album.photographier("accueil-apres-la-relance"));
      EXPECT_TRUE(notes(*borne, "effets_choix").empty()) << "choix envoyé par un écran quitté";
      EXPECT_EQ(resultats_demandes(), 0u);
      break;
    }
  }
  if (cas.panne == Panne::TravailEnEchec || cas.panne == Panne::MoteurTue) {
    ASSERT_TRUE(attendre_le_marqueur(*borne, "idle-root", 30s)) << diagnostic(*borne);
    EXPECT_TRUE(album.photographier("accueil-a-la-fin"));
  }
  EXPECT_TRUE(album.planche());
  quitter(*borne);
}

INSTANTIATE_TEST_SUITE_P(
    Pannes, EffetsEnPanne,
    ::testing::Values(
        CasDePanne{"effets-choix-refuse", Panne::ChoixRefuse, {{"effets_choix", "echec_sauf_original"}}, 60},
        CasDePanne{"effets-travail-en-echec", Panne::TravailEnEchec,
                   {{"effets_choix", "travail_en_echec"}, {"effets_pret_apres_ms", 300}}, 12},
        CasDePanne{"effets-apercu-illisible", Panne::ApercuIllisible,
                   {{"effets_apercu", "illisible"}, {"effets_pret_apres_ms", 4000}}, 60},
        CasDePanne{"effets-moteur-tue", Panne::MoteurTue, json::object(), 60}),
    [](const auto& info) { return nom_du_test(info.param.nom); });

}  // namespace
}  // namespace pelmorane::test
