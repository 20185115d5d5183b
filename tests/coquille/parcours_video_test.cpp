// The guests' video journeys in the program against the simulated engine, from the home
// screen back to it with every screen photographed and a contact sheet in
// build/artefacts/parcours: a film of the video mode, and an AI creation of a photo and its
// video through the video confirmation. On the results the film must really play: a video
// element that has loaded the engine's file from disk, not the error box.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "journees_des_invites.h"
#include "parcours_dans_la_borne.h"

namespace pelmorane::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The engine's requests in order (preflights left out).
std::vector<json> requetes(const Borne& borne) {
  std::vector<json> notes;
  std::istringstream lignes(borne.journal_du_moteur());
  for (std::string ligne; std::getline(lignes, ligne);) {
    auto note = json::parse(ligne, nullptr, false);
    if (note.is_object() && note.value("evenement", "") == "requete" && note.value("methode", "") != "OPTIONS")
      notes.push_back(std::move(note));
  }
  return notes;
}

bool commence_par(const json& note, const std::string& debut) {
  return note.value("chemin", "").starts_with(debut);
}
bool finit_par(const json& note, const std::string& fin) { return note.value("chemin", "").ends_with(fin); }

// The job of a path /api/v1/generation/{job}/... or /ws/generation/{job}.
std::string travail_du_chemin(const std::string& chemin) {
  const auto apres = chemin.substr(chemin.find("/generation/") + 12);
  return apres.substr(0, apres.find('/'));
}

class ParcoursVideo : public ParcoursDansLaBorne {
 protected:
  // The journey's own input on the results (the film loaded, then watched to its end), and
  // the video as it stands then, kept in `video` for the checks.
  static SaisiesDuParcours saisies_gardant_la_video(const JourneeDInvite& journee, json& video) {
    auto saisies = journee.saisies;
    saisies["results"] = [&video, regarder = journee.saisies.at("results")](Borne& b, AlbumDuParcours* album) {
      const bool vue = regarder(b, album);
      video = journees::etat_de_la_video(b);
      return vue;
    };
    return saisies;
  }

  // The video on the results, once watched: a film from the engine's output folder, decoded
  // at its size, with its duration.
  static void verifier_la_video(const json& video) {
    ASSERT_TRUE(video.is_object()) << "pas de vidéo sur les résultats";
    EXPECT_TRUE(video.value("src", "").starts_with("vantor-asset://localhost/")) << video.dump();
    EXPECT_TRUE(video.value("src", "").ends_with(".webm")) << video.dump();
    EXPECT_GE(video.value("pret", 0), 2) << video.dump();
    EXPECT_EQ(video.value("largeur", 0), 640);
    EXPECT_EQ(video.value("hauteur", 0), 360);
    EXPECT_NEAR(video.value("duree", 0.0), 2.0, 0.2);
    EXPECT_TRUE(video["erreur"].is_null()) << video.dump();
  }
};

TEST_F(ParcoursVideo, film_de_l_accueil_a_l_accueil) {
  const auto& journee = journee_des_invites("video");
  json video;
  const auto [borne, fait] = jouer_la_journee(journee, saisies_gardant_la_video(journee, video));
  ASSERT_TRUE(fait.revenu_a_l_accueil);
  verifier_la_video(video);

  const auto notes = requetes(*borne);
  std::vector<json> modes, assemblages;
  std::vector<std::string> films;
  std::set<std::string> resultats_lus;
  for (const auto& note : notes) {
    if (note["chemin"] == "/api/v1/session/capture-mode") modes.push_back(note["corps"]);
    if (note["chemin"] == "/api/v1/capture/assemble") assemblages.push_back(note.value("corps", json()));
    if (commence_par(note, "/api/v1/capture/video/")) films.push_back(note["chemin"]);
    if (commence_par(note, "/api/v1/generation/") && finit_par(note, "/result"))
      resultats_lus.insert(travail_du_chemin(note["chemin"]));
  }
  EXPECT_EQ(modes, (std::vector<json>{{{"capture_mode", "video"}}}));
  // The film started and stopped once, in that order, then was assembled once as a video.
  EXPECT_THAT(films, ::testing::IsSupersetOf({"/api/v1/capture/video/start", "/api/v1/capture/video/stop"}));
  EXPECT_EQ(std::ranges::count(films, "/api/v1/capture/video/start"), 1);
  EXPECT_EQ(std::ranges::count(films, "/api/v1/capture/video/stop"), 1);
  const auto debut = std::ranges::find(films, "/api/v1/capture/video/start");
  const auto fin = std::ranges::find(films, "/api/v1/capture/video/stop");
  EXPECT_LT(debut, fin);
  ASSERT_EQ(assemblages.size(), 1u);
  EXPECT_EQ(assemblages[0].value("mode", ""), "video");
  // The results read the assembly's result, and nothing was generated.
  ASSERT_EQ(resultats_lus.size(), 1u);
  EXPECT_TRUE(resultats_lus.begin()->starts_with("assemblage-")) << *resultats_lus.begin();
  EXPECT_EQ(requetes_du_moteur(*borne, "/api/v1/generation/start"), 0u);
  EXPECT_GE(requetes_du_moteur(*borne, "/api/v1/session/reset"), 2u) << "séance remise à zéro au retour";
  quitter(*borne);
}

TEST_F(ParcoursVideo, creation_photo_et_video_par_la_confirmation) {
  const auto& journee = journee_des_invites("creation-photo-et-video");
  json video;
  const auto [borne, fait] = jouer_la_journee(journee, saisies_gardant_la_video(journee, video));
  ASSERT_TRUE(fait.revenu_a_l_accueil);
  verifier_la_video(video);

  // One job from its start to its result: asked once as a photo and its video, paused, the
  // guest's yes sent once, then followed again until the results read it.
  const auto notes = requetes(*borne);
  std::vector<std::size_t> departs, confirmations, sockets, resultats;
  std::set<std::string> travaux;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const auto& note = notes[i];
    if (note["chemin"] == "/api/v1/generation/start") {
      departs.push_back(i);
      EXPECT_EQ(note["corps"],
                (json{{"theme_id", nullptr}, {"format_choice", "landscape"}, {"generation_type", "photo_and_video"}}));
    } else if (commence_par(note, "/api/v1/generation/") || commence_par(note, "/ws/generation/")) {
      travaux.insert(travail_du_chemin(note["chemin"]));
      if (finit_par(note, "/confirm-video")) {
        confirmations.push_back(i);
        EXPECT_EQ(note["corps"], (json{{"confirm", true}}));
        EXPECT_EQ(note["statut"], 200);
      }
      if (commence_par(note, "/ws/generation/")) {
        sockets.push_back(i);
        EXPECT_EQ(note["statut"], 101);
      }
      if (finit_par(note, "/result")) resultats.push_back(i);
    }
  }
  ASSERT_EQ(departs.size(), 1u);
  ASSERT_EQ(confirmations.size(), 1u);
  ASSERT_EQ(travaux.size(), 1u) << "un seul travail suivi";
  EXPECT_TRUE(travaux.begin()->starts_with("generation-"));
  // A socket for each visit of the creation screen, the second opened before the yes is sent.
  ASSERT_EQ(sockets.size(), 2u);
  EXPECT_LT(departs[0], sockets[0]);
  EXPECT_LT(sockets[1], confirmations[0]);
  // The result read for the confirmation (the photo), then after the yes for the results.
  ASSERT_FALSE(resultats.empty());
  EXPECT_LT(resultats.front(), confirmations[0]);
  EXPECT_GT(resultats.back(), confirmations[0]);
  EXPECT_EQ(requetes_du_moteur(*borne, "/api/v1/capture/photo"), 1u);
  EXPECT_GE(requetes_du_moteur(*borne, "/api/v1/session/reset"), 2u) << "séance remise à zéro au retour";
  quitter(*borne);
}

// The HD film: the camera prepared before the start button shows, a 2 s recording, the
// results, and the camera let go of once the capture screen is left.
TEST_F(ParcoursVideo, film_hd_de_l_accueil_a_l_accueil) {
  const auto& journee = journee_des_invites("video-hd");
  const auto [borne, fait] = jouer_la_journee(journee, journees::saisies_et_entrees(journee));
  ASSERT_TRUE(fait.revenu_a_l_accueil);
  std::vector<std::string> films;
  json mode;
  for (const auto& note : requetes(*borne)) {
    if (note["chemin"] == "/api/v1/session/capture-mode") mode = note["corps"];
    if (commence_par(note, "/api/v1/capture/video/")) films.push_back(note["chemin"]);
  }
  EXPECT_EQ(mode, (json{{"capture_mode", "video_hd"}}));
  const auto rang = [&](const std::string& chemin) { return std::ranges::find(films, chemin) - films.begin(); };
  ASSERT_LT(rang("/api/v1/capture/video/prepare"), static_cast<long>(films.size())) << "caméra jamais préparée";
  EXPECT_LT(rang("/api/v1/capture/video/prepare"), rang("/api/v1/capture/video/start"));
  EXPECT_LT(rang("/api/v1/capture/video/start"), rang("/api/v1/capture/video/stop"));
  EXPECT_GE(std::ranges::count(films, "/api/v1/capture/video/unprepare"), 1) << "caméra jamais rendue";
  quitter(*borne);
}

}  // namespace
}  // namespace pelmorane::test
