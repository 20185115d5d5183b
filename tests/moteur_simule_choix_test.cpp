// The simulated engine's answers to the guest's choices: masks and their thumbnails, the
// chosen mask, theme and background, the question draw and the survey's pages, with the
// refusals a test may impose.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "moteur_de_la_page.h"

namespace {

using nlohmann::json;
using pelmorane::test::corps_json;
using pelmorane::test::MoteurDeLaPage;

// Nlohmann turns a brace list into an object when each element is a pair led by a string, and into
// an array otherwise, so a brace added or removed here can change the JSON's shape. Mask m1 mixes
// a real zone with the bare string "x", and m2 has no analysis, so the thumbnail route meets
// incomplete data. The draw asks for three questions out of four, which tells a draw of the
// requested size from one that returns the whole list.
const json kScenario = {
    {"evenement", {{"id", "ev"}, {"event_code", "EV0001"}}},
    {"available_languages", {{{"code", "fr"}}, {{"code", "en"}}}},
    {"screens",
     {{{"screen_id", "background_selection"},
       {"options", {{"backgrounds", {{{"id", "fond_plage"}, {"titre", "Plage"}}, {{"id", "fond_ville"}}}}}}}}},
    {"themes", {{{"id", "t1"}, {"name", {{"fr", "Feu"}, {"en", "Fire"}}}}}},
    {"masques",
     {{{"id", "m1"},
       {"original_filename", "cadre<1>.png"},
       {"mode", "photo_ia"},
       {"analysis", {{"mask_width", 600}, {"mask_height", 900}, {"zones", {{{"bounds", {10, 20, 590, 800}}}, "x"}}}}},
      {{"id", "m2"}, {"mode", "gif"}}}},
    {"questions_a_tirer", {{"questions", {"Q1", "Q2", "Q3", "Q4"}}, {"par_tirage", 3}, {"allow_reroll", false}}},
};

// Googletest builds a new fixture for each test, so every test has its own folder and its own
// engine, and choices made in one test cannot leak into another.
class Choix : public ::testing::Test {
 protected:
  // The scenario file is written before the engine that receives its path is created. The fatal
  // assertion on the start keeps a test body from running against an engine that never came up.
  void SetUp() override {
    pelmorane::test::ecrire_le_fichier(dossier_ / "scenario.json", kScenario.dump());
    moteur_ = std::make_unique<MoteurDeLaPage>(
        std::vector<std::string>{"FAUX_MOTEUR_SCENARIO=" + (dossier_ / "scenario.json").string()});
    ASSERT_TRUE(moteur_->demarre());
  }

  // Returns -1 when no answer came back. No HTTP status has that value, so a lost connection fails
  // the expectation instead of dereferencing an empty result.
  int statut(const std::string& methode, const std::string& chemin, const std::string& corps = {}) {
    const auto reponse = moteur_->appeler(methode, chemin, corps);
    return reponse ? reponse->statut : -1;
  }

  // Members are destroyed in reverse order, so the engine goes first and the folder holding its
  // scenario goes after it. Keep this order.
  pelmorane::test::DossierTemporaire dossier_;
  std::unique_ptr<MoteurDeLaPage> moteur_;
};

TEST_F(Choix, les_masques_de_l_evenement_et_leurs_vignettes) {
  const auto liste = corps_json(moteur_->appeler("GET", "/api/v1/events/ev/masks"));
  EXPECT_EQ(liste["count"], 2);
  EXPECT_EQ(liste["masks"][0]["id"], "m1");
  // An event without masks is not an error: the answer is an empty list with a count of 0.
  EXPECT_EQ(corps_json(moteur_->appeler("GET", "/api/v1/events/autre/masks"))["count"], 0);

  // The query string must not disturb the matching of the path. The same route is called without
  // it for m2 below.
  const auto vignette = moteur_->appeler("GET", "/api/v1/events/ev/masks/m1/thumbnail?taille=vignette");
  ASSERT_TRUE(vignette);
  EXPECT_EQ(vignette->statut, 200);
  // The frame with one transparent hole per usable zone, the file name escaped.
  EXPECT_NE(vignette->corps.find("<svg"), std::string::npos);
  // The bounds [10, 20, 590, 800] are read as left, top, right and bottom, not as a width and a
  // height: start at 10 20, go across to 590, down to 800, back to 10 and close.
  EXPECT_NE(vignette->corps.find("M10 20H590V800H10Z"), std::string::npos);
  // The name holds angle brackets, which would break the SVG's markup if they were copied into it
  // raw.
  EXPECT_NE(vignette->corps.find("cadre&lt;1&gt;.png"), std::string::npos);
  // A mask without analysis still has a picture; an unknown one has none.
  EXPECT_EQ(statut("GET", "/api/v1/events/ev/masks/m2/thumbnail"), 200);
  EXPECT_EQ(statut("GET", "/api/v1/events/ev/masks/m9/thumbnail"), 404);
  EXPECT_EQ(statut("GET", "/api/v1/simule/images/theme.svg"), 200);
}

TEST_F(Choix, le_masque_choisi_est_celui_que_la_seance_relit) {
  // Before any choice the route still answers, with a null mask_id.
  EXPECT_TRUE(corps_json(moteur_->appeler("GET", "/api/v1/session/mask"))["mask_id"].is_null());
  EXPECT_EQ(statut("POST", "/api/v1/session/mask", R"({"mask_id":"m9","event_id":"ev"})"), 404);
  // A mask_id of the wrong type is a malformed request (422), kept apart from a well-formed id
  // that matches no mask (404).
  EXPECT_EQ(statut("POST", "/api/v1/session/mask", R"({"mask_id":3})"), 422);
  EXPECT_EQ(statut("POST", "/api/v1/session/mask", R"({"mask_id":"m1","event_id":"ev"})"), 200);
  // Only the id was posted. The engine adds the mask's details from the scenario, so the page gets
  // the dimensions back without asking for the list again.
  const auto seance = corps_json(moteur_->appeler("GET", "/api/v1/session/mask"));
  EXPECT_EQ(seance["mask_id"], "m1");
  EXPECT_EQ(seance["mask_info"]["analysis"]["mask_width"], 600);
  // Deleting the choice brings back the null of the start, not an error on the next read.
  EXPECT_EQ(statut("DELETE", "/api/v1/session/mask"), 200);
  EXPECT_TRUE(corps_json(moteur_->appeler("GET", "/api/v1/session/mask"))["mask_id"].is_null());
}

TEST_F(Choix, theme_et_fond_inconnus_sont_refuses_avec_leur_code) {
  EXPECT_EQ(statut("POST", "/api/v1/session/theme", R"({"theme_id":"t1","theme_name":"Feu"})"), 200);
  // An explicit null is a valid choice, meaning no theme, and must not be mistaken for an unknown
  // id.
  EXPECT_EQ(statut("POST", "/api/v1/session/theme", R"({"theme_id":null,"theme_name":null})"), 200);
  EXPECT_EQ(corps_json(moteur_->appeler("POST", "/api/v1/session/theme", R"({"theme_id":"t9"})"))["code"], "THEME-INCONNU");
  EXPECT_EQ(statut("POST", "/api/v1/session/background", R"({"background_id":"fond_ville"})"), 200);
  // The answer is kept whole because both its status and its code are checked.
  const auto inconnu = moteur_->appeler("POST", "/api/v1/session/background", R"({"background_id":"fond_lune"})");
  ASSERT_TRUE(inconnu);
  EXPECT_EQ(inconnu->statut, 404);
  EXPECT_EQ(corps_json(inconnu)["code"], "INCRUSTATION-FOND-INCONNU");
}

TEST_F(Choix, le_tirage_prend_autant_de_questions_que_demande_sans_doublon) {
  const auto tirage = corps_json(moteur_->appeler("POST", "/api/v1/capture/question-box/draw", "{}"));
  // Fatal, so that the uniqueness check below works on a draw of the right size.
  ASSERT_EQ(tirage["questions"].size(), 3u);
  EXPECT_EQ(tirage["allow_reroll"], false);
  // A set drops repeats, so three strings drawn and three left in the set means that none came
  // twice.
  std::set<std::string> vues;
  for (const auto& q : tirage["questions"]) vues.insert(q.get<std::string>());
  EXPECT_EQ(vues.size(), 3u);
  EXPECT_EQ(statut("POST", "/api/v1/capture/question-box/select", R"({"question":"Q1"})"), 200);
  // An empty question has the right type but is still refused.
  EXPECT_EQ(statut("POST", "/api/v1/capture/question-box/select", R"({"question":""})"), 422);
}

TEST_F(Choix, les_pages_du_questionnaire_sont_comptees_et_un_corps_illisible_refuse) {
  // A null answer is accepted, and the page counts like any other. The second post brings the
  // count to 2, so the engine keeps it between calls.
  EXPECT_EQ(corps_json(moteur_->appeler("POST", "/api/v1/session/survey", R"({"answers":{"a":null},"final":false})"))["pages_recues"], 1);
  EXPECT_EQ(corps_json(moteur_->appeler("POST", "/api/v1/session/survey", R"({"answers":{"b":2},"final":true})"))["pages_recues"], 2);
  // One body for each way of being wrong: not an object, answers given as an array, and the final
  // flag left out.
  for (const std::string corps : {"[]", R"({"answers":[],"final":true})", R"({"answers":{}})"})
    EXPECT_EQ(statut("POST", "/api/v1/session/survey", corps), 422) << corps;
  EXPECT_EQ(statut("POST", "/api/v1/session/survey/skip", "{}"), 200);
}

// The next guest starts from nothing: neither the last guest's mask nor their survey pages.
TEST_F(Choix, une_nouvelle_seance_ou_une_remise_a_zero_oublie_les_choix) {
  // The whole guest journey is played twice, ended once by a reset and once by a new start, since
  // either must clear the choices.
  for (const std::string fin : {"/api/v1/session/reset", "/api/v1/session/start"}) {
    // Starting here gives both rounds the same empty state, which the exact page counts of 1 and 2
    // depend on.
    ASSERT_EQ(statut("POST", "/api/v1/session/start", "{}"), 200);
    EXPECT_EQ(statut("POST", "/api/v1/session/mask", R"({"mask_id":"m1","event_id":"ev"})"), 200);
    EXPECT_EQ(corps_json(moteur_->appeler("POST", "/api/v1/session/survey", R"({"answers":{"a":1},"final":false})"))["pages_recues"], 1);
    EXPECT_EQ(corps_json(moteur_->appeler("POST", "/api/v1/session/survey", R"({"answers":{"b":2},"final":true})"))["pages_recues"], 2);
    // Proves the mask was really held, so that the null read after the ending means it was
    // forgotten.
    EXPECT_EQ(corps_json(moteur_->appeler("GET", "/api/v1/session/mask"))["mask_id"], "m1");

    ASSERT_EQ(statut("POST", fin, "{}"), 200) << fin;
    EXPECT_TRUE(corps_json(moteur_->appeler("GET", "/api/v1/session/mask"))["mask_id"].is_null()) << fin;
    // Two pages were sent before the ending, so a kept counter would say 3 here. An empty answers
    // object still counts as a page.
    EXPECT_EQ(corps_json(moteur_->appeler("POST", "/api/v1/session/survey", R"({"answers":{},"final":true})"))["pages_recues"], 1) << fin;
  }
}

TEST_F(Choix, un_refus_impose_ne_touche_que_sa_route) {
  // Refusals are keyed by path, each with its own status and code.
  moteur_->ecrire_le_controle({{"choix_refuses", {{"/api/v1/session/mask", {{"statut", 503}, {"code", "MASQUE-PANNE"}}}}}});
  // The same body is accepted with 200 in the tests above, so the 503 can only come from the
  // control file.
  const auto refuse = moteur_->appeler("POST", "/api/v1/session/mask", R"({"mask_id":"m1","event_id":"ev"})");
  ASSERT_TRUE(refuse);
  EXPECT_EQ(refuse->statut, 503);
  EXPECT_EQ(corps_json(refuse)["code"], "MASQUE-PANNE");
  EXPECT_EQ(statut("GET", "/api/v1/events/ev/masks"), 200);
}

}  // namespace
