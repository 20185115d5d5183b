// The simulated engine as the kiosk page meets it: the screen journal's batches and the
// REST groups of the guest journey, from the page's origin.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "moteur_de_la_page.h"

namespace {

using nlohmann::json;
using pelmorane::test::corps_json;
using pelmorane::test::MoteurDeLaPage;

// The last check ties the test together: after one accepted batch and five refused ones the
// journal file still holds a single entry, so a refusal leaves no trace there.
TEST(MoteurSimulePage, le_journal_des_ecrans_garde_les_lots_valides_et_refuse_les_autres) {
  MoteurDeLaPage moteur;
  ASSERT_TRUE(moteur.demarre());
  // The brace depth matters here: a list of name and value pairs becomes a JSON object, and the
  // list around it becomes an array, so "events" is an array of one event.
  const json lot = {{"events",
                     {{{"type", "ecrans_demarres"},
                       {"seance", nullptr},
                       {"payload", {{"ecran", "borne"}, {"version", "0.9.6"}, {"user_agent", "essai"}}}}}}};
  const auto accepte = moteur.appeler("POST", "/api/v1/journal/ecrans", lot.dump());
  ASSERT_TRUE(accepte);
  EXPECT_EQ(accepte->statut, 200);
  EXPECT_EQ(corps_json(accepte)["acceptes"], 1);
  const auto notes = moteur.journal("journal_des_ecrans");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]["events"][0]["payload"]["ecran"], "borne");

  // Each of the 51 events gets a type, so a missing type, which has its own case below, cannot be
  // what gets this batch refused.
  json trop;
  trop["events"] = json::array();
  for (int i = 0; i < 51; ++i) trop["events"].push_back({{"type", "erreur_ecran"}});
  // From the outside in: text that does not parse, an object without "events", an empty list, an
  // event without a type, then too many events.
  for (const std::string& corps : {std::string("pas du json"), std::string("{}"), std::string(R"({"events":[]})"),
                                   std::string(R"({"events":[{"seance":null}]})"), trop.dump()}) {
    // The body goes out as raw text, which is what lets the first case send something that is not
    // JSON.
    const auto refuse = moteur.appeler("POST", "/api/v1/journal/ecrans", corps);
    ASSERT_TRUE(refuse) << corps;
    EXPECT_EQ(refuse->statut, 422) << corps;
  }
  EXPECT_EQ(moteur.journal("journal_des_ecrans").size(), 1u);
}

TEST(MoteurSimulePage, chaque_appel_de_la_page_a_une_reponse) {
  MoteurDeLaPage moteur;
  ASSERT_TRUE(moteur.demarre());
  // The rows share one engine and run in this order, so a row meets the state left by those before
  // it, for example a session started and then reset.
  const std::vector<std::pair<std::string, std::string>> appels = {
      {"GET", "/api/v1/runtime/active"},
      {"GET", "/api/v1/runtime/verifications"},  {"POST", "/api/v1/session/start"},
      {"POST", "/api/v1/session/reset"},         {"GET", "/api/v1/session/mask"},
      {"DELETE", "/api/v1/session/mask"},
      {"GET", "/api/v1/session/email-connu"},    {"GET", "/api/v1/session/qr"},
      {"POST", "/api/v1/capture/photo"},         {"POST", "/api/v1/capture/assemble"},
      {"POST", "/api/v1/capture/video/start"},   {"POST", "/api/v1/capture/question-box/draw"},
      {"GET", "/api/v1/camera/status"},          {"POST", "/api/v1/camera/reconnect"},
      {"POST", "/api/v1/generation/start"},
      {"POST", "/api/v1/delivery/print"},
      {"GET", "/api/v1/delivery/status"},        {"GET", "/api/v1/delivery/print/counter"},
      {"GET", "/api/v1/events"},                 {"GET", "/api/v1/events/e1"},
      // The engine knows its own event only.
      {"POST", "/api/v1/events/evenement-demo/activate"},
      {"GET", "/api/v1/events/evenement-demo/sortie-du-booth"},
      {"GET", "/api/v1/events/e1/masks"},        {"GET", "/api/v1/commerce/etat"},
      {"GET", "/api/v1/commerce/accueil"},
      {"GET", "/api/v1/effets/apercu"},
      {"GET", "/api/v1/settings/startup"},       {"GET", "/api/v1/settings/security/pin"},
      {"GET", "/api/v1/system/connectivity"},    {"POST", "/api/v1/system/connectivity/check"},
      {"GET", "/api/v1/sync/status"},            {"GET", "/api/v1/settings/preferences"},
  };
  for (const auto& [methode, chemin] : appels) {
    // A POST carries an empty JSON object, while GET and DELETE go out with no body at all.
    const auto reponse = moteur.appeler(methode, chemin, methode == "POST" ? "{}" : "");
    ASSERT_TRUE(reponse) << methode << " " << chemin;
    EXPECT_EQ(reponse->statut, 200) << methode << " " << chemin;
    // A 200 is not enough: an array or a bare value as the answer fails here too.
    EXPECT_TRUE(corps_json(reponse).is_object()) << methode << " " << chemin;
  }
  EXPECT_EQ(corps_json(moteur.appeler("GET", "/api/v1/runtime/active?language=en"))["config"]["language"], "en");
  EXPECT_TRUE(corps_json(moteur.appeler("POST", "/api/v1/session/start", "{}"))["session_id"].is_string());
}

TEST(MoteurSimulePage, codes_d_evenement_et_pin) {
  MoteurDeLaPage moteur;
  ASSERT_TRUE(moteur.demarre());
  // Three outcomes are told apart: 123456 is known, ABC123 has the same six characters but matches
  // no event (404), and 12 is too short to be a code at all (422).
  const auto trouve = moteur.appeler("GET", "/api/v1/events/code/123456");
  ASSERT_TRUE(trouve);
  EXPECT_EQ(corps_json(trouve)["found"], true);
  const auto inconnu = moteur.appeler("GET", "/api/v1/events/code/ABC123");
  ASSERT_TRUE(inconnu);
  EXPECT_EQ(inconnu->statut, 404);
  EXPECT_EQ(corps_json(inconnu)["code"], "EVT-CODE-001");
  const auto mal_forme = moteur.appeler("GET", "/api/v1/events/code/12");
  ASSERT_TRUE(mal_forme);
  EXPECT_EQ(mal_forme->statut, 422);
  EXPECT_EQ(corps_json(mal_forme)["code"], "EVT-CODE-002");
  // A right and a wrong PIN are both told by the "valid" field, so the page has to read the body.
  EXPECT_EQ(corps_json(moteur.appeler("POST", "/api/v1/settings/security/pin/verify", R"({"pin":"5068"})"))["valid"], true);
  EXPECT_EQ(corps_json(moteur.appeler("POST", "/api/v1/settings/security/pin/verify", R"({"pin":"0000"})"))["valid"], false);
}

// The exit lock's PIN keeps state: the factory PIN until a first own one is set, and a
// lock after a few wrong PINs, with the delay the page shows.
TEST(MoteurSimulePage, pin_garde_son_etat_et_se_verrouille) {
  MoteurDeLaPage moteur;
  // The control file is written before the start. It allows 2 tries, sets a lock of 0.3 s so that
  // the test can wait for its end, and gives the number of waiting photos read at the end.
  pelmorane::test::ecrire_le_fichier(moteur.controle(), R"({"pin_essais": 2, "pin_verrou_s": 0.3, "photos_en_attente": 2})");
  ASSERT_TRUE(moteur.demarre());
  const auto pin = "/api/v1/settings/security/pin";
  const auto verifier = [&](const std::string& code) {
    return moteur.appeler("POST", std::string(pin) + "/verify", json{{"pin", code}}.dump());
  };
  EXPECT_EQ(corps_json(moteur.appeler("GET", pin))["is_default"], true);
  // The order counts: a wrong current PIN (403) and a new PIN with a letter in it (400) must both
  // leave 5068 in force, or the accepted change that follows would fail.
  EXPECT_EQ(moteur.appeler("PUT", pin, R"({"current_pin":"0000","new_pin":"1357"})")->statut, 403);
  EXPECT_EQ(moteur.appeler("PUT", pin, R"({"current_pin":"5068","new_pin":"13a7"})")->statut, 400);
  EXPECT_EQ(moteur.appeler("PUT", pin, R"({"current_pin":"5068","new_pin":"1357"})")->statut, 200);
  EXPECT_EQ(corps_json(moteur.appeler("GET", pin))["is_default"], false);
  // The factory PIN no longer opens once an own one is set. It is also the first wrong try of the
  // 2 allowed, so the next one, 0000, is itself answered with the lock.
  EXPECT_EQ(corps_json(verifier("5068"))["valid"], false);
  const auto verrouille = verifier("0000");
  ASSERT_TRUE(verrouille);
  EXPECT_EQ(verrouille->statut, 429);
  EXPECT_EQ(corps_json(verrouille)["code"], "SECURITY-PIN-LOCKED");
  // The delay is the full 0.3 s of the control file, since this is the very answer that sets the
  // lock.
  EXPECT_DOUBLE_EQ(corps_json(verrouille)["details"]["retry_after_s"].get<double>(), 0.3);
  EXPECT_EQ(verifier("1357")->statut, 429) << "le bon PIN attend la fin du verrou";
  // 400 ms leaves a margin of 100 ms over the lock of 300 ms; a shorter sleep could meet the lock
  // again.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(corps_json(verifier("1357"))["valid"], true);
  // The 2 is photos_en_attente from the control file, given back under the name the page reads.
  EXPECT_EQ(corps_json(moteur.appeler("GET", "/api/v1/sync/status"))["upload_sessions_pending"], 2);
}

TEST(MoteurSimulePage, la_requete_preliminaire_de_la_page_est_acceptee) {
  MoteurDeLaPage moteur;
  ASSERT_TRUE(moteur.demarre());
  // A browser sends this request by itself before a cross-origin POST with a JSON content type, so
  // it is written out byte by byte here. The empty line at the end closes the headers; without it
  // the engine would go on waiting for more.
  const auto reponse = moteur.echanger(
      "OPTIONS /api/v1/journal/ecrans HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
      "Origin: vantor://localhost\r\nAccess-Control-Request-Method: POST\r\n"
      "Access-Control-Request-Headers: content-type\r\n\r\n");
  ASSERT_TRUE(reponse);
  EXPECT_EQ(reponse->statut, 204);
}

}  // namespace
