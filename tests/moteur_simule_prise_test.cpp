// The simulated engine's capture as the kiosk page drives it: a series of shots with the
// pictures it draws, retakes, failed shots asked by the control file, the video recording
// with a camera lost half-way, and assembly jobs that finish, fail or never end.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "moteur_de_la_page.h"

namespace {

using nlohmann::json;
using pelmorane::test::corps_json;
using pelmorane::test::MoteurDeLaPage;
using namespace std::chrono_literals;

json appeler(const MoteurDeLaPage& moteur, const std::string& methode, const std::string& chemin,
             const json& corps = json::object(), unsigned statut_attendu = 200) {
  const auto reponse = moteur.appeler(methode, chemin, methode == "POST" ? corps.dump() : "");
  EXPECT_TRUE(reponse) << methode << " " << chemin;
  if (!reponse) return {};
  EXPECT_EQ(reponse->statut, statut_attendu) << methode << " " << chemin << " : " << reponse->corps;
  return corps_json(reponse);
}

// The job's status, asked until it leaves "processing" or the limit passes.
json attendre_la_fin(const MoteurDeLaPage& moteur, const std::string& job, std::chrono::milliseconds limite = 5s) {
  const auto fin = std::chrono::steady_clock::now() + limite;
  json etat;
  do {
    etat = appeler(moteur, "GET", "/api/v1/generation/" + job + "/status");
    if (etat["state"] != "processing") return etat;
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < fin);
  return etat;
}

TEST(MoteurSimulePrise, une_serie_gif_de_quatre_prises_avec_une_reprise_puis_son_assemblage) {
  MoteurDeLaPage moteur;
  ASSERT_TRUE(moteur.demarre());
  EXPECT_TRUE(appeler(moteur, "POST", "/api/v1/session/start")["session_id"].is_string());
  appeler(moteur, "POST", "/api/v1/session/capture-mode", {{"capture_mode", "gif"}});
  EXPECT_EQ(appeler(moteur, "POST", "/api/v1/capture/sequence/start")["total_captures"], 4);

  std::vector<std::string> images;
  for (int i = 0; i < 4; ++i) {
    const auto prise = appeler(moteur, "POST", "/api/v1/capture/photo");
    EXPECT_EQ(prise["frame_index"], i);
    EXPECT_EQ(prise["total_captures"], 4);
    EXPECT_EQ(prise["all_captured"], i == 3);
    images.push_back(prise["frame_url"].get<std::string>());
    if (i == 1) {
      // The second shot is taken again: it keeps its place in the series.
      appeler(moteur, "POST", "/api/v1/capture/sequence/retake-last");
      const auto reprise = appeler(moteur, "POST", "/api/v1/capture/photo");
      EXPECT_EQ(reprise["frame_index"], 1);
      EXPECT_NE(reprise["frame_url"], prise["frame_url"]);
    }
  }
  // A full series takes no more shot.
  appeler(moteur, "POST", "/api/v1/capture/photo", json::object(), 409);

  // Each shot is a picture of its own (the test client turns bytes that are not UTF-8 into
  // replacement characters, so only the size is looked at).
  const auto image = moteur.appeler("GET", images[0]);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->statut, 200);
  EXPECT_GT(image->corps.size(), 10000u);
  EXPECT_EQ(moteur.appeler("GET", "/api/v1/session/photos/output/inconnue-1.jpg")->statut, 404);

  moteur.ecrire_le_controle({{"assemblage_ms", 200}});
  const auto assemblage = appeler(moteur, "POST", "/api/v1/capture/assemble", {{"mode", "gif"}});
  const auto job = assemblage["job_id"].get<std::string>();
  EXPECT_EQ(appeler(moteur, "GET", "/api/v1/generation/" + job + "/status")["state"], "processing");
  EXPECT_TRUE(appeler(moteur, "GET", "/api/v1/generation/" + job + "/result")["gif_url"].is_null());
  EXPECT_EQ(attendre_la_fin(moteur, job)["state"], "complete");
  const auto resultat = appeler(moteur, "GET", "/api/v1/generation/" + job + "/result");
  EXPECT_TRUE(resultat["gif_url"].is_string());
  EXPECT_EQ(resultat["outputs"][0]["type"], "gif_apercu");
  EXPECT_EQ(moteur.appeler("GET", resultat["gif_url"].get<std::string>())->statut, 200);
  appeler(moteur, "GET", "/api/v1/generation/inconnu-9/status", json::object(), 404);
}

TEST(MoteurSimulePrise, les_prises_ratees_du_controle_sont_servies_une_fois_par_demande) {
  MoteurDeLaPage moteur;
  ASSERT_TRUE(moteur.demarre());
  appeler(moteur, "POST", "/api/v1/session/capture-mode", {{"capture_mode", "photo_ia"}});
  moteur.ecrire_le_controle({{"prises_ratees", {{"id", "deux"}, {"nombre", 2}}}});
  appeler(moteur, "POST", "/api/v1/capture/sequence/start");
  for (int i = 0; i < 2; ++i) {
    const auto echec = appeler(moteur, "POST", "/api/v1/capture/photo", json::object(), 500);
    EXPECT_EQ(echec["code"], "CAPTURE-022");
  }
  // The request is used up, although it is still in the file.
  EXPECT_EQ(appeler(moteur, "POST", "/api/v1/capture/photo")["all_captured"], true);
  appeler(moteur, "POST", "/api/v1/capture/validate");

  // A new id is a new request, with the code asked.
  moteur.ecrire_le_controle({{"prises_ratees", {{"id", "autre"}, {"code", "CAPTURE-019"}}}});
  appeler(moteur, "POST", "/api/v1/capture/sequence/start");
  EXPECT_EQ(appeler(moteur, "POST", "/api/v1/capture/photo", json::object(), 500)["code"], "CAPTURE-019");
  appeler(moteur, "POST", "/api/v1/capture/photo");
}

TEST(MoteurSimulePrise, video_camera_perdue_et_refus_des_ordres_hors_de_propos) {
  MoteurDeLaPage moteur;
  ASSERT_TRUE(moteur.demarre());
  appeler(moteur, "POST", "/api/v1/session/capture-mode", {{"capture_mode", "video"}});
  appeler(moteur, "POST", "/api/v1/capture/video/stop", json::object(), 409);
  appeler(moteur, "POST", "/api/v1/capture/video/start");
  EXPECT_EQ(appeler(moteur, "POST", "/api/v1/capture/video/start", json::object(), 409)["code"], "CAPTURE-VIDEO-001");
  appeler(moteur, "POST", "/api/v1/capture/video/stop");

  moteur.ecrire_le_controle({{"video_camera_perdue_apres_ms", 0}});
  appeler(moteur, "POST", "/api/v1/capture/video/start");
  EXPECT_EQ(appeler(moteur, "POST", "/api/v1/capture/video/stop", json::object(), 503)["code"], "CAPTURE-017");

  // A recording's assembly gives a video.
  moteur.ecrire_le_controle({{"assemblage_ms", 0}});
  appeler(moteur, "POST", "/api/v1/capture/sequence/start");
  appeler(moteur, "POST", "/api/v1/capture/video/start");
  appeler(moteur, "POST", "/api/v1/capture/video/stop");
  const auto job = appeler(moteur, "POST", "/api/v1/capture/assemble", {{"mode", "video"}})["job_id"].get<std::string>();
  EXPECT_EQ(attendre_la_fin(moteur, job)["state"], "complete");
  const auto resultat = appeler(moteur, "GET", "/api/v1/generation/" + job + "/result");
  EXPECT_EQ(resultat["has_video"], true);
  EXPECT_TRUE(resultat["video_path"].is_string());
}

TEST(MoteurSimulePrise, assemblages_sans_fin_en_echec_et_seance_refusee) {
  MoteurDeLaPage moteur;
  ASSERT_TRUE(moteur.demarre());
  moteur.ecrire_le_controle({{"assemblage_ms", 50}, {"assemblage_sans_fin", true}});
  const auto sans_fin = appeler(moteur, "POST", "/api/v1/capture/assemble", {{"mode", "gif"}})["job_id"].get<std::string>();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(appeler(moteur, "GET", "/api/v1/generation/" + sans_fin + "/status")["state"], "processing");

  moteur.ecrire_le_controle({{"assemblage_ms", 50}, {"assemblage_en_echec", "STORAGE-001"}});
  const auto rate = appeler(moteur, "POST", "/api/v1/capture/assemble", {{"mode", "video"}})["job_id"].get<std::string>();
  const auto etat = attendre_la_fin(moteur, rate);
  EXPECT_EQ(etat["state"], "failed");
  EXPECT_NE(etat["error"].get<std::string>().find("[STORAGE-001]"), std::string::npos);

  moteur.ecrire_le_controle({{"session_disque_plein", true}});
  EXPECT_EQ(appeler(moteur, "POST", "/api/v1/session/start", json::object(), 409)["code"], "SESSION-DISK-FULL");
  moteur.ecrire_le_controle({{"session_environnement_change", true},
                             {"accueil_commerce", {{"paiement_indisponible", true}}},
                             {"camera_statut", {{"state", "error"}, {"error_code", "CAMERA-033"}}}});
  EXPECT_EQ(appeler(moteur, "POST", "/api/v1/session/start")["environment_changed"], true);
  EXPECT_EQ(appeler(moteur, "GET", "/api/v1/commerce/accueil")["paiement_indisponible"], true);
  EXPECT_EQ(appeler(moteur, "GET", "/api/v1/camera/status")["error_code"], "CAMERA-033");
  appeler(moteur, "POST", "/api/v1/session/capture-mode", {{"capture_mode", 3}}, 422);
}

}  // namespace
