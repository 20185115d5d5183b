// The simulated engine's capture as the kiosk page drives it: a series of shots with the
// pictures it draws, retakes, failed shots asked by the control file, the video recording
// with a camera lost half-way and its film, assembly jobs that finish, fail or never end,
// and a generation of a photo and its video that waits for the guest's answer.
#include <gtest/gtest.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include <chrono>
#include <filesystem>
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
  // Only a POST carries the body; for other methods the argument is ignored, which is why some
  // calls pass an empty object just to reach the expected status after it.
  const auto reponse = moteur.appeler(methode, chemin, methode == "POST" ? corps.dump() : "");
  EXPECT_TRUE(reponse) << methode << " " << chemin;
  // EXPECT goes on after a failure, and ASSERT cannot be used in a function that returns a value,
  // so this return keeps the next line from reading an answer that is not there.
  if (!reponse) return {};
  EXPECT_EQ(reponse->statut, statut_attendu) << methode << " " << chemin << " : " << reponse->corps;
  return corps_json(reponse);
}

// The job's status, asked until it leaves "processing" or the limit passes.
json attendre_la_fin(const MoteurDeLaPage& moteur, const std::string& job, std::chrono::milliseconds limite = 30s) {
  // The steady clock is not moved by a change of the system time, so the limit holds.
  const auto fin = std::chrono::steady_clock::now() + limite;
  // The loop asks at least once. When the limit passes, the last status is returned, still
  // "processing", and the caller's comparison shows it.
  json etat;
  do {
    etat = appeler(moteur, "GET", "/api/v1/generation/" + job + "/status");
    if (etat["state"] != "processing") return etat;
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < fin);
  return etat;
}

// An EBML element: its id (with its length marker) and its content.
struct Element {
  std::uint32_t id;
  // A view into the bytes that were parsed, not a copy: those bytes must outlive the element.
  std::string_view contenu;
};

// The elements one after the other in `octets`; none when one is malformed.
std::optional<std::vector<Element>> elements(std::string_view octets) {
  // Reads one level only: an id, a size, then the content, which is stepped over. A caller that
  // wants the children calls this again on the content. Empty input gives an empty list, not a
  // failure.
  std::vector<Element> lus;
  std::size_t p = 0;
  // Without the cast a byte of 0x80 or more could be negative where char is signed, and the shifts
  // and comparisons below would go wrong.
  const auto octet = [&](std::size_t i) { return static_cast<unsigned char>(octets[i]); };
  while (p < octets.size()) {
    const auto premier_id = octet(p);
    // The position of the first bit set gives the id's length: 0xA3 has it in first place, so one
    // byte; 0x42 in second, so two; 0x1A in fourth, so four.
    int longueur_id = 1;
    while (longueur_id <= 4 && !(premier_id & (0x80 >> (longueur_id - 1)))) ++longueur_id;
    // A length of 5 means that none of the first four bits was set, which is no valid id.
    if (longueur_id > 4 || p + longueur_id > octets.size()) return std::nullopt;
    std::uint32_t id = 0;
    // The length bits stay in the id: 0x42 then 0x82 gives 0x4282, the form in which the ids are
    // written further down.
    for (int i = 0; i < longueur_id; ++i) id = (id << 8) | octet(p + i);
    p += longueur_id;
    // An id at the very end of the bytes has no size after it, so the element is malformed.
    if (p >= octets.size()) return std::nullopt;
    const auto premier = octet(p);
    int longueur = 1;
    while (longueur <= 8 && !(premier & (0x80 >> (longueur - 1)))) ++longueur;
    if (longueur > 8 || p + longueur > octets.size()) return std::nullopt;
    // Unlike the id, the size drops its length bit. 0x81 is one byte long and 0x81 & 0x7F gives 1;
    // 0x40 0x02 is two bytes long and gives 0, then 2.
    std::uint64_t taille = premier & (0xFF >> longueur);
    for (int i = 1; i < longueur; ++i) taille = (taille << 8) | octet(p + i);
    p += longueur;
    // Compared with what is left, because p + taille could wrap round with a huge size. The
    // eight-byte form of an unknown size, all its bits set, gives 2^56 - 1 and is refused here as
    // well.
    if (taille > octets.size() - p) return std::nullopt;
    lus.push_back({id, octets.substr(p, taille)});
    p += taille;
  }
  return lus;
}

// Returns the first match as a pointer into the list, so the list must stay alive and unchanged
// while it is used; null when there is no such id.
const Element* trouver(const std::vector<Element>& liste, std::uint32_t id) {
  for (const auto& e : liste)
    if (e.id == id) return &e;
  return nullptr;
}

// What a player finds in a WebM film: its document type, codec, size, and the frames of its
// track decoded one by one by libvpx (a frame that does not decode is not counted).
struct FilmLu {
  std::string type;
  std::string codec;
  // Taken from the last frame decoded, and left at 0 when none was.
  unsigned largeur = 0, hauteur = 0;
  int images = 0;
  bool commence_par_une_cle = false;
};

std::optional<FilmLu> lire_le_film(std::string_view octets) {
  const auto haut = elements(octets);
  // A film must be exactly two elements, a header and a segment; anything before, between or after
  // them makes it unreadable.
  if (!haut || haut->size() != 2) return std::nullopt;
  FilmLu film;
  const auto entete = elements((*haut)[0].contenu);
  if ((*haut)[0].id != 0x1A45DFA3 || !entete) return std::nullopt;
  if (const auto* type = trouver(*entete, 0x4282)) film.type = std::string(type->contenu);
  const auto segment = elements((*haut)[1].contenu);
  if ((*haut)[1].id != 0x18538067 || !segment) return std::nullopt;
  if (const auto* pistes = trouver(*segment, 0x1654AE6B)) {
    const auto entrees = elements(pistes->contenu);
    // Just the first track is read. The test for an empty list comes before the access, and a
    // track that cannot be read leaves the codec empty, which the caller's comparison then
    // reports.
    const auto piste = entrees && !entrees->empty() ? elements((*entrees)[0].contenu) : std::nullopt;
    if (piste)
      if (const auto* codec = trouver(*piste, 0x86)) film.codec = std::string(codec->contenu);
  }
  vpx_codec_ctx_t decodeur;
  // Set up after the checks above, so that their early returns have no decoder to release. From
  // here to vpx_codec_destroy the code uses break and continue, not return, for the same reason.
  if (vpx_codec_dec_init(&decodeur, vpx_codec_vp8_dx(), nullptr, 0) != VPX_CODEC_OK) return std::nullopt;
  bool premier = true;
  // Clusters are taken in file order and go through one decoder, because a VP8 frame can depend on
  // those decoded before it.
  for (const auto& grappe : *segment) {
    if (grappe.id != 0x1F43B675) continue;
    const auto blocs = elements(grappe.contenu);
    if (!blocs) break;
    for (const auto& bloc : *blocs) {
      // A block starts with four bytes, the track number, two bytes of time and the flags, so with
      // fewer than 5 there is no picture in it. This counts on a track number that fits in one
      // byte.
      if (bloc.id != 0xA3 || bloc.contenu.size() < 5) continue;
      // The top bit of the flags marks a key frame. It is read for the first block alone, since a
      // player can start only from such a frame.
      if (premier) film.commence_par_une_cle = (static_cast<unsigned char>(bloc.contenu[3]) & 0x80) != 0;
      premier = false;
      const auto image = bloc.contenu.substr(4);
      if (vpx_codec_decode(&decodeur, reinterpret_cast<const std::uint8_t*>(image.data()),
                           static_cast<unsigned>(image.size()), nullptr, 0) != VPX_CODEC_OK)
        continue;
      // The iterator has to start from null after each decode; libvpx moves it on until no frame
      // is left.
      vpx_codec_iter_t suite = nullptr;
      while (const vpx_image_t* decodee = vpx_codec_get_frame(&decodeur, &suite)) {
        film.largeur = decodee->d_w;
        film.hauteur = decodee->d_h;
        ++film.images;
      }
    }
  }
  vpx_codec_destroy(&decodeur);
  return film;
}

// The film a result names: a file in the engine's output folder, also served at its address.
void verifier_le_film(const MoteurDeLaPage& moteur, const json& resultat) {
  // An ASSERT here leaves this helper but not the test that called it, which carries on with its
  // next line.
  ASSERT_EQ(resultat["has_video"], true) << resultat.dump();
  const std::filesystem::path chemin = resultat["video_path"].get<std::string>();
  // The parent folder must match exactly, so a film written to a subfolder fails as well.
  EXPECT_EQ(chemin.parent_path(), moteur.dossier() / "datas" / "pelmorane" / "output");
  EXPECT_EQ(chemin.extension(), ".webm");
  // The bytes are kept in a variable because the reader works on views into them.
  const auto octets = pelmorane::test::lire_le_fichier(chemin);
  const auto film = lire_le_film(octets);
  ASSERT_TRUE(film) << "film illisible : " << chemin;
  EXPECT_EQ(film->type, "webm");
  EXPECT_EQ(film->codec, "V_VP8");
  EXPECT_TRUE(film->commence_par_une_cle);
  // Counts the frames that really decoded, so a film cut short or with a damaged frame falls below
  // 24.
  EXPECT_EQ(film->images, 24);
  EXPECT_EQ(film->largeur, 640u);
  EXPECT_EQ(film->hauteur, 360u);
  // The address is checked by status and size alone; the content was decoded above from the file
  // itself.
  const auto servi = moteur.appeler("GET", resultat["video_url"].get<std::string>());
  ASSERT_TRUE(servi);
  EXPECT_EQ(servi->statut, 200);
  EXPECT_GT(servi->corps.size(), 1000u);
}

TEST(MoteurSimulePrise, une_serie_gif_de_quatre_prises_avec_une_reprise_puis_son_assemblage) {
  MoteurDeLaPage moteur;
  ASSERT_TRUE(moteur.demarre());
  EXPECT_TRUE(appeler(moteur, "POST", "/api/v1/session/start")["session_id"].is_string());
  // The mode has to be chosen before the series starts, because it sets the number of shots: 4 for
  // "gif".
  appeler(moteur, "POST", "/api/v1/session/capture-mode", {{"capture_mode", "gif"}});
  EXPECT_EQ(appeler(moteur, "POST", "/api/v1/capture/sequence/start")["total_captures"], 4);

  std::vector<std::string> images;
  for (int i = 0; i < 4; ++i) {
    const auto prise = appeler(moteur, "POST", "/api/v1/capture/photo");
    // The index matches i on each turn in spite of the retake: the second shot is dropped and
    // taken again inside the same turn, so the next turn goes on with 2.
    EXPECT_EQ(prise["frame_index"], i);
    EXPECT_EQ(prise["total_captures"], 4);
    EXPECT_EQ(prise["all_captured"], i == 3);
    images.push_back(prise["frame_url"].get<std::string>());
    if (i == 1) {
      // The second shot is taken again: it keeps its place in the series.
      appeler(moteur, "POST", "/api/v1/capture/sequence/retake-last");
      const auto reprise = appeler(moteur, "POST", "/api/v1/capture/photo");
      EXPECT_EQ(reprise["frame_index"], 1);
      // The place is the same but the address is new, so the page can tell the new picture from
      // the one it replaces.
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

  // Written before the assembly is asked. The 200 ms leave time for the two requests below to find
  // the job still running.
  moteur.ecrire_le_controle({{"assemblage_ms", 200}});
  const auto assemblage = appeler(moteur, "POST", "/api/v1/capture/assemble", {{"mode", "gif"}});
  const auto job = assemblage["job_id"].get<std::string>();
  EXPECT_EQ(appeler(moteur, "GET", "/api/v1/generation/" + job + "/status")["state"], "processing");
  // The result can be read while the job runs: the answer is a 200 whose address is null, not an
  // error.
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
  // Asks for two failures under the id "deux". No code is given, so the shots fail with the
  // default one, CAPTURE-022.
  moteur.ecrire_le_controle({{"prises_ratees", {{"id", "deux"}, {"nombre", 2}}}});
  appeler(moteur, "POST", "/api/v1/capture/sequence/start");
  for (int i = 0; i < 2; ++i) {
    const auto echec = appeler(moteur, "POST", "/api/v1/capture/photo", json::object(), 500);
    EXPECT_EQ(echec["code"], "CAPTURE-022");
  }
  // The request is used up, although it is still in the file.
  EXPECT_EQ(appeler(moteur, "POST", "/api/v1/capture/photo")["all_captured"], true);
  // Closes the series, which one successful shot was enough to fill: the two failures took no
  // place in it.
  appeler(moteur, "POST", "/api/v1/capture/validate");

  // A new id is a new request, with the code asked.
  moteur.ecrire_le_controle({{"prises_ratees", {{"id", "autre"}, {"code", "CAPTURE-019"}}}});
  appeler(moteur, "POST", "/api/v1/capture/sequence/start");
  // No "nombre" this time, and a single shot fails: the next one goes through.
  EXPECT_EQ(appeler(moteur, "POST", "/api/v1/capture/photo", json::object(), 500)["code"], "CAPTURE-019");
  appeler(moteur, "POST", "/api/v1/capture/photo");
}

TEST(MoteurSimulePrise, video_camera_perdue_et_refus_des_ordres_hors_de_propos) {
  MoteurDeLaPage moteur;
  ASSERT_TRUE(moteur.demarre());
  appeler(moteur, "POST", "/api/v1/session/capture-mode", {{"capture_mode", "video"}});
  // A stop with no recording under way is refused, and the start that follows is not affected by
  // it.
  appeler(moteur, "POST", "/api/v1/capture/video/stop", json::object(), 409);
  appeler(moteur, "POST", "/api/v1/capture/video/start");
  // The second start is refused but the first recording goes on, as the successful stop on the
  // next line shows.
  EXPECT_EQ(appeler(moteur, "POST", "/api/v1/capture/video/start", json::object(), 409)["code"], "CAPTURE-VIDEO-001");
  appeler(moteur, "POST", "/api/v1/capture/video/stop");

  // With 0 ms the camera is lost as soon as the recording starts, so the test needs no wait before
  // the stop that reports it.
  moteur.ecrire_le_controle({{"video_camera_perdue_apres_ms", 0}});
  appeler(moteur, "POST", "/api/v1/capture/video/start");
  EXPECT_EQ(appeler(moteur, "POST", "/api/v1/capture/video/stop", json::object(), 503)["code"], "CAPTURE-017");

  // A recording's assembly gives a video.
  moteur.ecrire_le_controle({{"assemblage_ms", 0}});
  // The control file written just above no longer mentions the lost camera, so this recording can
  // be stopped normally.
  appeler(moteur, "POST", "/api/v1/capture/sequence/start");
  appeler(moteur, "POST", "/api/v1/capture/video/start");
  appeler(moteur, "POST", "/api/v1/capture/video/stop");
  const auto job = appeler(moteur, "POST", "/api/v1/capture/assemble", {{"mode", "video"}})["job_id"].get<std::string>();
  EXPECT_EQ(attendre_la_fin(moteur, job)["state"], "complete");
  const auto resultat = appeler(moteur, "GET", "/api/v1/generation/" + job + "/result");
  verifier_le_film(moteur, resultat);
  // Another recording, another file, each served under its own name.
  appeler(moteur, "POST", "/api/v1/capture/sequence/start");
  // No video is recorded for this one: the boomerang is assembled from a series that has just been
  // started, and still gives a film.
  const auto boomerang = appeler(moteur, "POST", "/api/v1/capture/assemble", {{"mode", "boomerang"}})["job_id"].get<std::string>();
  EXPECT_EQ(attendre_la_fin(moteur, boomerang)["state"], "complete");
  const auto autre = appeler(moteur, "GET", "/api/v1/generation/" + boomerang + "/result");
  verifier_le_film(moteur, autre);
  // Different paths show that the second film did not overwrite the first.
  EXPECT_NE(autre["video_path"], resultat["video_path"]);
  EXPECT_EQ(moteur.appeler("GET", "/api/v1/session/photos/output/inconnu-1.webm")->statut, 404);
}

// The status until it is no more running (a photo or its video being made).
json attendre_l_arret(const MoteurDeLaPage& moteur, const std::string& job) {
  // Unlike attendre_la_fin, this also waits through "generating_video". It returns on a pause for
  // the guest as well as on an end, so the caller has to check which of the two it got.
  const auto fin = std::chrono::steady_clock::now() + 30s;
  json etat;
  do {
    etat = appeler(moteur, "GET", "/api/v1/generation/" + job + "/status");
    if (etat["state"] != "processing" && etat["state"] != "generating_video") return etat;
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < fin);
  return etat;
}

TEST(MoteurSimulePrise, une_creation_photo_et_video_attend_la_reponse_de_l_invite) {
  MoteurDeLaPage moteur;
  ASSERT_TRUE(moteur.demarre());
  // 150 ms is long enough for the early answer below to arrive before the photo is ready, and
  // short next to the sleeps.
  moteur.ecrire_le_controle({{"generation_ms", 150}});
  const json photo_et_video = {{"theme_id", nullptr}, {"format_choice", "landscape"}, {"generation_type", "photo_and_video"}};

  // Yes: the job stops on its photo until asked, then makes the film.
  const auto oui = appeler(moteur, "POST", "/api/v1/generation/start", photo_et_video)["job_id"].get<std::string>();
  // Sent right after the start, while the photo is still being made: there is no question to
  // answer yet, hence 409.
  appeler(moteur, "POST", "/api/v1/generation/" + oui + "/confirm-video", {{"confirm", true}}, 409);
  // 400 ms is well past the 150 ms of the photo, so a job that did not pause would have gone on by
  // now.
  std::this_thread::sleep_for(400ms);
  auto etat = attendre_l_arret(moteur, oui);
  EXPECT_EQ(etat["state"], "waiting_confirmation");
  EXPECT_EQ(etat["current_step"], "confirmation");
  EXPECT_EQ(etat["photo_ready"], true);
  EXPECT_EQ(etat["video_ready"], false);
  // Still waiting later: the pause lasts until the answer.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(attendre_l_arret(moteur, oui)["state"], "waiting_confirmation");
  // During the pause the result already gives the photo, so the guest can see it before answering.
  auto resultat = appeler(moteur, "GET", "/api/v1/generation/" + oui + "/result");
  EXPECT_TRUE(resultat["photo_transformed_url"].is_string());
  EXPECT_EQ(resultat["has_video"], false);
  // "oui" is a text, not a boolean. The 422 does not use up the answer, as the next request is
  // accepted.
  appeler(moteur, "POST", "/api/v1/generation/" + oui + "/confirm-video", {{"confirm", "oui"}}, 422);
  EXPECT_EQ(appeler(moteur, "POST", "/api/v1/generation/" + oui + "/confirm-video", {{"confirm", true}})["state"],
            "generating_video");
  EXPECT_EQ(appeler(moteur, "GET", "/api/v1/generation/" + oui + "/status")["state"], "generating_video");
  // Answered once: a second answer is refused.
  appeler(moteur, "POST", "/api/v1/generation/" + oui + "/confirm-video", {{"confirm", true}}, 409);
  // The variable is used again: it held the pause and now holds the end, once the film is made.
  etat = attendre_l_arret(moteur, oui);
  EXPECT_EQ(etat["state"], "complete");
  EXPECT_EQ(etat["video_ready"], true);
  resultat = appeler(moteur, "GET", "/api/v1/generation/" + oui + "/result");
  EXPECT_TRUE(resultat["photo_transformed_url"].is_string());
  verifier_le_film(moteur, resultat);

  // No: the job ends on its photo alone.
  const auto non = appeler(moteur, "POST", "/api/v1/generation/start", photo_et_video)["job_id"].get<std::string>();
  EXPECT_EQ(attendre_l_arret(moteur, non)["state"], "waiting_confirmation");
  // A refusal ends the job at once: the answer itself says "complete", with nothing more to wait
  // for.
  EXPECT_EQ(appeler(moteur, "POST", "/api/v1/generation/" + non + "/confirm-video", {{"confirm", false}})["state"],
            "complete");
  resultat = appeler(moteur, "GET", "/api/v1/generation/" + non + "/result");
  EXPECT_TRUE(resultat["photo_transformed_url"].is_string());
  EXPECT_EQ(resultat["has_video"], false);
  EXPECT_EQ(appeler(moteur, "GET", "/api/v1/generation/" + non + "/status")["video_ready"], false);

  // A photo alone never waits; a waiting job can be cancelled; an unknown one is not found.
  const auto photo = appeler(moteur, "POST", "/api/v1/generation/start",
                             {{"theme_id", nullptr}, {"format_choice", "landscape"}, {"generation_type", "photo"}})["job_id"]
                         .get<std::string>();
  // The helper would also have returned on a pause, so "complete" here proves there was none.
  EXPECT_EQ(attendre_l_arret(moteur, photo)["state"], "complete");
  EXPECT_EQ(appeler(moteur, "GET", "/api/v1/generation/" + photo + "/result")["has_video"], false);
  const auto annule = appeler(moteur, "POST", "/api/v1/generation/start", photo_et_video)["job_id"].get<std::string>();
  EXPECT_EQ(attendre_l_arret(moteur, annule)["state"], "waiting_confirmation");
  appeler(moteur, "POST", "/api/v1/generation/" + annule + "/cancel", {{"reason", "x"}});
  EXPECT_EQ(appeler(moteur, "GET", "/api/v1/generation/" + annule + "/status")["state"], "cancelled");
  // A cancelled job is still known, so the late answer is a conflict (409), while the made-up id
  // on the next line gives 404.
  appeler(moteur, "POST", "/api/v1/generation/" + annule + "/confirm-video", {{"confirm", true}}, 409);
  appeler(moteur, "POST", "/api/v1/generation/inconnu-3/confirm-video", {{"confirm", true}}, 404);

  // A generation that fails fails before its pause.
  moteur.ecrire_le_controle({{"generation_ms", 100}, {"generation_en_echec", "GENERATION_CAP_REACHED"}});
  // The same request as before, with a photo and a video. The helper returns at the first stop, so
  // "failed" shows that the job did not pause first.
  const auto rate = appeler(moteur, "POST", "/api/v1/generation/start", photo_et_video)["job_id"].get<std::string>();
  EXPECT_EQ(attendre_l_arret(moteur, rate)["state"], "failed");
}

TEST(MoteurSimulePrise, assemblages_sans_fin_en_echec_et_seance_refusee) {
  MoteurDeLaPage moteur;
  ASSERT_TRUE(moteur.demarre());
  // Both settings are given to show which one wins: the 50 ms would end the job, but the endless
  // setting holds it.
  moteur.ecrire_le_controle({{"assemblage_ms", 50}, {"assemblage_sans_fin", true}});
  const auto sans_fin = appeler(moteur, "POST", "/api/v1/capture/assemble", {{"mode", "gif"}})["job_id"].get<std::string>();
  // Six times the 50 ms asked, so a job that was going to end would have done so.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(appeler(moteur, "GET", "/api/v1/generation/" + sans_fin + "/status")["state"], "processing");

  // The new file has no endless setting, so this job does end, on the failure asked.
  moteur.ecrire_le_controle({{"assemblage_ms", 50}, {"assemblage_en_echec", "STORAGE-001"}});
  const auto rate = appeler(moteur, "POST", "/api/v1/capture/assemble", {{"mode", "video"}})["job_id"].get<std::string>();
  const auto etat = attendre_la_fin(moteur, rate);
  EXPECT_EQ(etat["state"], "failed");
  // The code is looked for inside the message, between brackets, and the rest of the text is left
  // free.
  EXPECT_NE(etat["error"].get<std::string>().find("[STORAGE-001]"), std::string::npos);

  moteur.ecrire_le_controle({{"session_disque_plein", true}});
  EXPECT_EQ(appeler(moteur, "POST", "/api/v1/session/start", json::object(), 409)["code"], "SESSION-DISK-FULL");
  // Leaving out the full disk lifts the refusal, so the next session starts. The three settings
  // here are independent and each shows in the answer of its own route.
  moteur.ecrire_le_controle({{"session_environnement_change", true},
                             {"accueil_commerce", {{"paiement_indisponible", true}}},
                             {"camera_statut", {{"state", "error"}, {"error_code", "CAMERA-033"}}}});
  EXPECT_EQ(appeler(moteur, "POST", "/api/v1/session/start")["environment_changed"], true);
  EXPECT_EQ(appeler(moteur, "GET", "/api/v1/commerce/accueil")["paiement_indisponible"], true);
  EXPECT_EQ(appeler(moteur, "GET", "/api/v1/camera/status")["error_code"], "CAMERA-033");
  // The mode must be a text; a number is refused as an invalid body.
  appeler(moteur, "POST", "/api/v1/session/capture-mode", {{"capture_mode", 3}}, 422);
}

}  // namespace
