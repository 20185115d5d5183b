// The guests' journeys through their choices, in the program against the simulated engine:
// an AI photo made in the theme the guest picked, the organiser's survey at each place the
// engine can put it in a journey, answered on the page's own keyboards, and one choice before
// the capture each: the language, the frame, the background, the question box's question. From the home
// screen back to it, every screen photographed, a contact sheet per journey in
// build/artefacts/parcours.
#include <gtest/gtest.h>

#include <algorithm>

#include "journees_des_invites.h"
#include "parcours_dans_la_borne.h"

namespace pelmorane::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The engine's journal lines of the requests to this path (preflights left out), in order.
std::vector<json> requetes(const Borne& borne, const std::string& chemin) {
  std::vector<json> lues;
  std::istringstream lignes(borne.journal_du_moteur());
  for (std::string ligne; std::getline(lignes, ligne);) {
    const auto note = json::parse(ligne, nullptr, false);
    if (note.is_object() && note.value("evenement", "") == "requete" && note.value("chemin", "") == chemin &&
        note.value("methode", "") != "OPTIONS")
      lues.push_back(note);
  }
  return lues;
}

std::vector<json> corps(const std::vector<json>& lues) {
  std::vector<json> tous;
  for (const auto& note : lues) tous.push_back(note.value("corps", json()));
  return tous;
}

// --- The AI photo in a theme -------------------------------------------------------------

TEST_F(ParcoursDansLaBorne, photo_ia_dans_le_theme_choisi) {
  const auto& journee = journee_des_invites("photo-ia-theme");
  const std::string& theme = journees::kThemeChoisi;
  const auto [borne, fait] = jouer_la_journee(journee, journees::saisies_et_entrees(journee));
  ASSERT_TRUE(fait.revenu_a_l_accueil);

  // The theme reached the engine under its engine name, in the language served, once.
  const auto choix = requetes(*borne, "/api/v1/session/theme");
  ASSERT_EQ(choix.size(), 1u) << borne->journal_du_moteur();
  EXPECT_EQ(choix[0]["corps"], (json{{"theme_id", theme}, {"theme_name", "Bande dessinée"}}));
  EXPECT_EQ(choix[0]["statut"], 200);

  // The generation was asked for in that theme, after the choice, and ran to its result.
  const auto generations = requetes(*borne, "/api/v1/generation/start");
  ASSERT_EQ(generations.size(), 1u) << borne->journal_du_moteur();
  EXPECT_EQ(generations[0]["corps"].value("theme_id", json()), theme) << generations[0].dump();
  EXPECT_EQ(generations[0]["statut"], 200);
  EXPECT_LT(choix[0]["t_ms"].get<long long>(), generations[0]["t_ms"].get<long long>());
  std::vector<std::string> travaux;
  bool termine = false;
  std::istringstream lignes(borne->journal_du_moteur());
  for (std::string ligne; std::getline(lignes, ligne);) {
    const auto note = json::parse(ligne, nullptr, false);
    if (!note.is_object()) continue;
    const auto chemin = note.value("chemin", "");
    if (note.value("evenement", "") == "requete" && chemin.starts_with("/api/v1/generation/") &&
        chemin.ends_with("/result") && note.value("statut", json()) == 200)
      travaux.push_back(chemin);
    if (note.value("evenement", "") == "ws_envoye" && chemin.starts_with("/ws/generation/") && note.contains("message") &&
        note["message"].value("type", "") == "complete")
      termine = true;
  }
  EXPECT_FALSE(travaux.empty()) << "résultat de la génération jamais lu\n" << borne->journal_du_moteur();
  EXPECT_TRUE(termine) << "génération jamais terminée\n" << borne->journal_du_moteur();
  quitter(*borne);
}

// --- The survey at each place of the journey ---------------------------------------------

// A journey of the table with the survey at one place, and the survey pages the engine must
// receive from it.
struct CasDeQuestionnaire {
  std::string nom;
  std::vector<json> envois;
};

std::ostream& operator<<(std::ostream& flux, const CasDeQuestionnaire& cas) { return flux << cas.nom; }

class ParcoursDuQuestionnaire : public ParcoursDansLaBorne, public ::testing::WithParamInterface<CasDeQuestionnaire> {};

TEST_P(ParcoursDuQuestionnaire, de_l_accueil_a_l_accueil) {
  const auto& cas = GetParam();
  const auto& journee = journee_des_invites("questionnaire-" + cas.nom);
  const auto [borne, fait] = jouer_la_journee(journee, journees::saisies_et_entrees(journee));
  ASSERT_TRUE(fait.revenu_a_l_accueil);

  // Each page reached the engine once, with the answers as the guest gave them; nothing skipped.
  const auto pages = requetes(*borne, "/api/v1/session/survey");
  EXPECT_EQ(corps(pages), cas.envois) << borne->journal_du_moteur();
  for (const auto& page : pages) EXPECT_EQ(page["statut"], 200) << page.dump();
  EXPECT_EQ(requetes_du_moteur(*borne, "/api/v1/session/survey/skip"), 0u);
  EXPECT_EQ(requetes_du_moteur(*borne, "/api/v1/capture/photo"), 1u);
  EXPECT_EQ(corps(requetes(*borne, "/api/v1/session/capture-mode")), (std::vector<json>{{{"capture_mode", "photo_no_ai"}}}));
  quitter(*borne);
}

INSTANTIATE_TEST_SUITE_P(
    Positions, ParcoursDuQuestionnaire,
    ::testing::Values(
        CasDeQuestionnaire{"avant-le-mode",
                           {{{"answers", {{"prenom", "camille"}}}, {"final", false}},
                            {{"answers", {{"venue", "affiche"}}}, {"final", false}},
                            {{"answers", {{"note", 4}}}, {"final", true}}}},
        // The optional question left empty is sent as null, the date as the engine reads it.
        CasDeQuestionnaire{"apres-la-prise",
                           {{{"answers",
                              {{"courriel", "lea@exemple.fr"},
                               {"telephone", "0612345678"},
                               {"naissance", "2024-02-29"},
                               {"gouts", json::array({"danse", "photo"})},
                               {"age", nullptr}}},
                             {"final", true}}}},
        CasDeQuestionnaire{"fin-de-seance",
                           {{{"answers", {{"age", 42}}}, {"final", false}}, {{"answers", {{"satisfaction", 8}}}, {"final", true}}}}),
    [](const auto& info) { return nom_du_test(info.param.nom); });

// --- One choice before the capture ----------------------------------------------------------

// Each choice walked from the home screen back to it, and what the engine received of it.
struct ChoixAvantLaPrise {
  std::string journee;
  std::string chemin;
  json attendu;
};

void PrintTo(const ChoixAvantLaPrise& cas, std::ostream* sortie) { *sortie << cas.journee; }

class ChoixAvantLaPriseDansLaBorne : public ParcoursDansLaBorne, public ::testing::WithParamInterface<ChoixAvantLaPrise> {};

TEST_P(ChoixAvantLaPriseDansLaBorne, de_l_accueil_a_l_accueil) {
  const auto& cas = GetParam();
  const auto& journee = journee_des_invites(cas.journee);
  const auto [borne, fait] = jouer_la_journee(journee, journees::saisies_et_entrees(journee));
  ASSERT_TRUE(fait.revenu_a_l_accueil);
  if (!cas.chemin.empty()) {
    std::vector<json> choix;
    for (const auto& note : requetes(*borne, cas.chemin))
      if (note.value("methode", "") == "POST") choix.push_back(note);
    ASSERT_EQ(choix.size(), 1u) << borne->journal_du_moteur();
    if (cas.attendu.is_array()) {
      EXPECT_EQ(std::ranges::count(cas.attendu, choix[0]["corps"]), 1) << choix[0].dump();
    } else {
      EXPECT_EQ(choix[0]["corps"], cas.attendu);
    }
    EXPECT_EQ(choix[0]["statut"], 200);
  } else {
    // The language: every reading of the event after the choice asks for English.
    bool en_anglais = false;
    std::istringstream lignes(borne->journal_du_moteur());
    for (std::string ligne; std::getline(lignes, ligne);) {
      const auto note = json::parse(ligne, nullptr, false);
      if (note.is_object() && note.value("chemin", "") == "/api/v1/runtime/active" && note.value("requete", "") == "language=en")
        en_anglais = true;
    }
    EXPECT_TRUE(en_anglais) << borne->journal_du_moteur();
  }
  quitter(*borne);
}

INSTANTIATE_TEST_SUITE_P(
    Choix, ChoixAvantLaPriseDansLaBorne,
    ::testing::Values(ChoixAvantLaPrise{"langue-anglaise", "", nullptr},
                      ChoixAvantLaPrise{"masque", "/api/v1/session/mask", {{"mask_id", "masque-carre"}, {"event_id", "evenement-demo"}}},
                      ChoixAvantLaPrise{"fond", "/api/v1/session/background", {{"background_id", "fond_ville"}}},
                      // One of the questions drawn, in the engine's order.
                      ChoixAvantLaPrise{"boite-a-questions",
                                        "/api/v1/capture/question-box/select",
                                        json::array({json{{"question", "Un souvenir ?"}},
                                                     json{{"question", "Un conseil ?"}},
                                                     json{{"question", "Une chanson ?"}},
                                                     json{{"question", "Un vœu ?"}}})}),
    [](const auto& info) { return nom_du_test(info.param.journee); });

}  // namespace
}  // namespace pelmorane::test
