/*
 * Plays the capture side of a guest's session without a camera: series of shots, video recordings,
 * and the jobs that turn them into results. No thread advances anything: a recording or a job
 * stores its start time, and its state is worked out from the clock whenever it is asked for.
 * Pictures stay in memory and films go to disk, both in limited number, under names built from the
 * one counter numero_. The public methods take mutex_ and the private helpers expect it to be held
 * already, so a helper must not lock it again.
 */
#include "prise.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <mutex>

#include "film.h"
#include "mire.h"

namespace pelmorane::moteur_simule {

using nlohmann::json;

namespace {

constexpr int kQualiteDesPhotos = 85;
// Pictures kept for the page; the oldest go first (a long test run would otherwise grow).
constexpr std::size_t kImagesGardees = 64;
// Put in front of file names in the answers; image() and film() look up the bare name.
constexpr const char* kCheminDesImages = "/api/v1/session/photos/output/";

// The steps share a job's duration equally: halfway through, a video job is on the fourth of six,
// "resizing".
const std::vector<std::string> kEtapesDeLaVideo = {"retrieving", "preparing", "dressing", "resizing", "optimizing",
                                                   "finalizing"};
const std::vector<std::string> kEtapesDeLAssemblage = {"preparing", "finalizing"};
const std::vector<std::string> kEtapesDeLaGeneration = {"queued", "generating", "finalizing"};
// Steps of a generation's second phase, once the guest has said yes to the film.
const std::vector<std::string> kEtapesDuFilmDeLaGeneration = {"generating_video", "finalizing"};
// Films kept on disk; the oldest are removed (endurance runs make hundreds).
constexpr std::size_t kFilmsGardes = 16;

// "boomerang" is left out although it gets a film too: it is tested apart, and its job goes
// through the shorter assembly steps.
bool mode_video(const std::string& mode) { return mode == "video" || mode == "video_hd" || mode == "question_box"; }

std::string adresse(const std::string& fichier) { return kCheminDesImages + fichier; }

// Every film is the same few seconds of the test picture: encoded once, on first need.
const std::optional<std::string>& le_film() {
  // A failed encoding is remembered as well: film stays empty and is not tried again. After
  // call_once nothing changes it, so the reference can be read without a lock.
  static std::once_flag fait;
  static std::optional<std::string> film;
  std::call_once(fait, [] {
    auto octets = filmer_la_mire();
    if (octets) film = std::move(*octets);
    else std::cerr << "[moteur-simule] film impossible : " << octets.error() << std::endl;
  });
  return film;
}

}  // namespace

// With an empty folder no film is written, and jobs finish without one.
Prise::Prise(std::filesystem::path dossier_des_films) : dossier_des_films_(std::move(dossier_des_films)) {}

// Forgets the shots, the mode and the recording, but keeps jobs, pictures and films, which stay
// readable by name. numero_ is shared with them: after "seance-1" the next shot is "prise-2.jpg".
json Prise::demarrer_la_seance(bool environnement_change) {
  std::lock_guard verrou(mutex_);
  ++numero_;
  seance_ = "seance-" + std::to_string(numero_);
  mode_.clear();
  prises_.clear();
  enregistrement_.reset();
  perte_de_la_camera_.reset();
  video_enregistree_ = false;
  return {{"session_id", seance_}, {"environment_changed", environnement_change}};
}

// Leaves no session open. numero_ keeps counting, so that later names cannot collide with pictures
// and jobs still held.
void Prise::remettre_a_zero() {
  std::lock_guard verrou(mutex_);
  seance_.clear();
  mode_.clear();
  prises_.clear();
  enregistrement_.reset();
  perte_de_la_camera_.reset();
  video_enregistree_ = false;
}

std::string Prise::seance() const {
  std::lock_guard verrou(mutex_);
  return seance_;
}

// The mode is taken as given and decides only the length of the series; a job receives its own
// mode in lancer_un_travail().
void Prise::choisir_le_mode(std::string mode) {
  std::lock_guard verrou(mutex_);
  mode_ = std::move(mode);
}

std::string Prise::mode() const {
  std::lock_guard verrou(mutex_);
  return mode_;
}

std::vector<std::string> Prise::prises_de_la_serie() const {
  std::lock_guard verrou(mutex_);
  return prises_;
}

// Call under the mutex. Without a chosen mode, "photo_ia" is looked up. {"photo_ia": 3} gives 3
// and a value of 50 is cut to 20, while a missing mode, a zero or a value that is not an integer
// gives 1.
int Prise::serie_de(const json& prises_par_mode) const {
  const auto mode = mode_.empty() ? std::string("photo_ia") : mode_;
  if (prises_par_mode.is_object()) {
    const auto n = prises_par_mode.find(mode);
    if (n != prises_par_mode.end() && n->is_number_integer() && *n >= 1) return std::min(n->get<int>(), 20);
  }
  return 1;
}

// Drops the shots of the previous series along with any recording still running. Their pictures
// stay in images_ until newer ones push them out.
json Prise::commencer_une_sequence(const json& prises_par_mode) {
  std::lock_guard verrou(mutex_);
  prises_.clear();
  serie_ = serie_de(prises_par_mode);
  enregistrement_.reset();
  perte_de_la_camera_.reset();
  video_enregistree_ = false;
  return {{"ok", true}, {"total_captures", serie_}};
}

// Under the mutex.
std::string Prise::nouvelle_image(const std::string& prefixe) {
  // The number names the file and also picks the frame drawn, 37 frames further on for each step,
  // so that successive pictures differ visibly. If encoding fails, the picture is still kept under
  // its name, with no bytes.
  const auto numero = ++numero_;
  Mire mire(kLargeurDesPhotos, kHauteurDesPhotos);
  mire.dessiner(numero * 37);
  std::string octets;
  if (auto encodeur = EncodeurJpeg::creer(kLargeurDesPhotos, kHauteurDesPhotos, kQualiteDesPhotos)) {
    if (const auto jpeg = (*encodeur)->encoder(mire))
      octets.assign(reinterpret_cast<const char*>(jpeg->data()), jpeg->size());
  }
  return garder_l_image(prefixe + "-" + std::to_string(numero) + ".jpg", std::move(octets));
}

// Under the mutex.
std::string Prise::garder_l_image(std::string fichier, std::string octets) {
  if (images_.size() >= kImagesGardees) {
    // File names carry a growing number: the smallest is the oldest.
    const auto plus_ancienne = std::min_element(images_.begin(), images_.end(), [](const auto& a, const auto& b) {
      // The number is read after the last dash and stoull stops at the dot: "prise-12.jpg" gives
      // 12. Compared as text, "prise-10" would come before "prise-9". A name without a number
      // there would make stoull throw, so each new kind of picture must follow this pattern.
      const auto na = std::stoull(a.first.substr(a.first.rfind('-') + 1));
      const auto nb = std::stoull(b.first.substr(b.first.rfind('-') + 1));
      return na < nb;
    });
    // Removed before the new one goes in, so the count never passes kImagesGardees. A series or a
    // job may still name the lost picture; image() then finds nothing.
    images_.erase(plus_ancienne);
  }
  images_[fichier] = std::move(octets);
  return fichier;
}

// A full series is refused before the simulated failure is considered. A failed shot adds nothing
// to the series, so the next try gets the same index.
std::expected<json, RefusDeLaPrise> Prise::prendre_une_photo(const json& prises_par_mode,
                                                             const std::optional<std::string>& rate) {
  std::lock_guard verrou(mutex_);
  // A shot without a sequence started one, as a camera that was simply ready would.
  if (prises_.empty()) serie_ = serie_de(prises_par_mode);
  // In a series of 3 the shots get indexes 0, 1 and 2, the third answers all_captured true, and a
  // fourth is refused here.
  if (static_cast<int>(prises_.size()) >= serie_)
    return std::unexpected(RefusDeLaPrise{409, "CAPTURE-018", "[CAPTURE-018] la serie est deja complete"});
  if (rate)
    return std::unexpected(RefusDeLaPrise{500, *rate, "[" + *rate + "] l'appareil n'a pas pris la photo (simule)"});
  const auto fichier = nouvelle_image("prise");
  prises_.push_back(fichier);
  const auto index = static_cast<int>(prises_.size()) - 1;
  const bool toutes = static_cast<int>(prises_.size()) >= serie_;
  return json{{"photo_url", adresse(fichier)},
              {"frame_url", adresse(fichier)},
              {"frame_index", index},
              {"total_captures", serie_},
              {"all_captured", toutes}};
}

// Takes the shot out of the series only; its picture stays available. The next shot gets the freed
// index.
std::expected<json, RefusDeLaPrise> Prise::reprendre_la_derniere() {
  std::lock_guard verrou(mutex_);
  if (prises_.empty())
    return std::unexpected(RefusDeLaPrise{409, "CAPTURE-RIEN-A-REPRENDRE", "aucune photo a reprendre"});
  prises_.pop_back();
  return json{{"ok", true}, {"captures", prises_.size()}};
}

// With the series empty, the next shot works out its length again from the mode then chosen.
void Prise::tout_reprendre() {
  std::lock_guard verrou(mutex_);
  prises_.clear();
}

// Changes nothing: it only checks that a shot exists and answers with the latest.
std::expected<json, RefusDeLaPrise> Prise::valider() {
  std::lock_guard verrou(mutex_);
  if (prises_.empty())
    return std::unexpected(RefusDeLaPrise{409, "CAPTURE-AUCUNE-PHOTO", "aucune photo a valider"});
  return json{{"ok", true}, {"photo_url", adresse(prises_.back())}};
}

void Prise::preparer_la_video(bool prete) {
  std::lock_guard verrou(mutex_);
  video_preparee_ = prete;
}

// `perte` is a delay from the start of the recording, stored as a point in time. Nothing happens
// when that moment comes; arreter_la_video() and camera_perdue() compare it with the clock.
std::expected<json, RefusDeLaPrise> Prise::commencer_la_video(std::optional<std::chrono::milliseconds> perte) {
  std::lock_guard verrou(mutex_);
  if (enregistrement_)
    return std::unexpected(RefusDeLaPrise{409, "CAPTURE-VIDEO-001", "[CAPTURE-VIDEO-001] enregistrement deja en cours"});
  const auto maintenant = Horloge::now();
  enregistrement_ = maintenant;
  video_enregistree_ = false;
  perte_de_la_camera_.reset();
  if (perte) perte_de_la_camera_ = maintenant + *perte;
  return json{{"ok", true}, {"recording", true}};
}

std::expected<json, RefusDeLaPrise> Prise::arreter_la_video() {
  std::lock_guard verrou(mutex_);
  if (!enregistrement_)
    return std::unexpected(RefusDeLaPrise{409, "CAPTURE-VIDEO-004", "[CAPTURE-VIDEO-004] aucun enregistrement en cours"});
  const auto debut = *enregistrement_;
  // Cleared before the loss is checked, so a recording cut by the camera is over too: a new one
  // can start, and a second stop gets 409 instead of 503.
  enregistrement_.reset();
  // With a loss set at 2000 ms, a stop at 1500 ms succeeds and a stop at 3000 ms gets 503.
  if (perte_de_la_camera_ && Horloge::now() >= *perte_de_la_camera_)
    return std::unexpected(RefusDeLaPrise{503, "CAPTURE-017", "[CAPTURE-017] appareil deconnecte pendant la prise"});
  video_enregistree_ = true;
  const auto duree = std::chrono::duration_cast<std::chrono::milliseconds>(Horloge::now() - debut);
  return json{{"ok", true}, {"duration_ms", duree.count()}};
}

// The loss outlasts the recording: once its moment has passed, this stays true until a new
// recording, sequence or session, or a reset, clears it.
bool Prise::camera_perdue() const {
  std::lock_guard verrou(mutex_);
  return perte_de_la_camera_ && Horloge::now() >= *perte_de_la_camera_;
}

// Under the mutex.
std::optional<std::string> Prise::nouveau_film(const std::string& id) {
  // The bytes were prepared by lancer_un_travail() before it took the mutex, so no encoding holds
  // up other requests here. Without a film or a folder the job simply has no video.
  const auto& octets = le_film();
  if (!octets || dossier_des_films_.empty()) return std::nullopt;
  const auto fichier = id + ".webm";
  {
    // The inner block closes the file before its name enters films_.
    std::ofstream sortie(dossier_des_films_ / fichier, std::ios::binary | std::ios::trunc);
    sortie.write(octets->data(), static_cast<std::streamsize>(octets->size()));
    if (!sortie) {
      std::cerr << "[moteur-simule] film non ecrit : " << (dossier_des_films_ / fichier).string() << std::endl;
      return std::nullopt;
    }
  }
  // Only a written file is listed, in order of creation: the 17th film removes the first. A file
  // that cannot be deleted leaves the list all the same.
  films_.push_back(fichier);
  while (films_.size() > kFilmsGardes) {
    std::error_code ignoree;
    std::filesystem::remove(dossier_des_films_ / films_.front(), ignoree);
    films_.pop_front();
  }
  return fichier;
}

// Records a job and returns its id; nothing runs afterwards, and etat_de() derives its progress
// from the start time and `duree`. With `echec` the job fails once its duration has passed, and
// with `sans_fin` it neither ends nor fails.
std::string Prise::lancer_un_travail(std::string genre, std::string mode, std::chrono::milliseconds duree,
                                     bool sans_fin, std::optional<std::string> echec, std::optional<std::string> image,
                                     bool video_a_confirmer) {
  // Encoded before the mutex is taken: the first film takes a moment.
  (void)le_film();
  std::lock_guard verrou(mutex_);
  // Built before `genre` is moved into the job below.
  const auto id = genre + "-" + std::to_string(++numero_);
  Travail travail{std::move(genre), std::move(mode), Horloge::now(), duree, sans_fin, std::move(echec)};
  // Only a generation can wait for the guest's answer; for other kinds the request is ignored.
  travail.video_a_confirmer = travail.genre == "generation" && video_a_confirmer;
  // What the job will show is made now, so that its result never changes.
  if (!travail.echec) {
    // A picture handed in is kept under the job's id, otherwise one is drawn. A job due to fail
    // gets none, so a job that reaches "complete" or "waiting_confirmation" has at least one
    // picture, which resultat_du_travail() relies on.
    travail.images.push_back(image ? garder_l_image(id + ".jpg", std::move(*image))
                                   : nouvelle_image(travail.genre == "generation" ? "creation" : "assemblage"));
    // A generation gets its film later, in confirmer_la_video(), and only if the guest agrees.
    if (travail.genre != "generation" && (mode_video(travail.mode) || travail.mode == "boomerang"))
      travail.film = nouveau_film(id);
  }
  travaux_.emplace(id, std::move(travail));
  return id;
}

// Call under the mutex. The order of the tests matters: cancellation wins over everything, then
// come the wait for the guest and its film, the running job, the failure and the success.
EtatDuTravail Prise::etat_de(const Travail& travail) const {
  EtatDuTravail etat{.connu = true};
  const auto& etapes = travail.genre == "generation" ? kEtapesDeLaGeneration
                       : mode_video(travail.mode)    ? kEtapesDeLaVideo
                                                     : kEtapesDeLAssemblage;
  if (travail.annule) {
    etat.etat = "cancelled";
    return etat;
  }
  // At least 1, as a divisor only. The comparisons use travail.duree itself, so a job of 0 ms is
  // complete at once.
  const auto duree = std::max<std::chrono::milliseconds::rep>(travail.duree.count(), 1);
  // Jobs that never end or are due to fail skip this branch and follow the ordinary course. So
  // does one whose film was refused: its time has passed, so it ends as "complete" with the
  // picture alone.
  if (travail.video_a_confirmer && !travail.sans_fin && !travail.echec &&
      Horloge::now() - travail.debut >= travail.duree && !travail.video_refusee) {
    // The picture is made: the job waits for the guest's answer, then makes the film.
    etat.photo_prete = true;
    if (!travail.debut_de_la_video) {
      etat.etat = "waiting_confirmation";
      etat.etape = "confirmation";
      etat.pourcentage = 50;
      return etat;
    }
    // The film takes as long again as the picture did, counted from the guest's answer. With 4000
    // ms, 1000 ms after it gives "generating_video" at 62 %, and 3000 ms gives "finalizing" at 87
    // %.
    const auto ecoule = std::chrono::duration_cast<std::chrono::milliseconds>(Horloge::now() - *travail.debut_de_la_video);
    if (ecoule < travail.duree) {
      const auto part = static_cast<double>(ecoule.count()) / static_cast<double>(duree);
      const auto& etapes_du_film = kEtapesDuFilmDeLaGeneration;
      etat.etat = "generating_video";
      etat.etape = etapes_du_film[std::min(static_cast<std::size_t>(part * static_cast<double>(etapes_du_film.size())),
                                           etapes_du_film.size() - 1)];
      etat.pourcentage = 50 + static_cast<int>(part * 50.0);
      return etat;
    }
    etat.etat = "complete";
    etat.etape = "finalizing";
    etat.pourcentage = 100;
    // The film may be missing if it could not be written: the job is then complete without a
    // video.
    etat.video_prete = travail.film.has_value();
    return etat;
  }
  const auto ecoule = std::chrono::duration_cast<std::chrono::milliseconds>(Horloge::now() - travail.debut);
  // A job of no duration is complete from its start (an engine that had it ready).
  if (travail.sans_fin || ecoule < travail.duree) {
    // A job that never ends stays on its first step, short of the end.
    const auto part = travail.sans_fin ? 0.0 : static_cast<double>(ecoule.count()) / static_cast<double>(duree);
    // A generation of 3000 ms is at 0.5 after 1500 ms, which gives step 1 of 0 to 2, "generating",
    // at 50 %. The minimum keeps the index inside the list.
    const auto rang = std::min(static_cast<std::size_t>(part * static_cast<double>(etapes.size())), etapes.size() - 1);
    etat.etat = "processing";
    etat.etape = etapes[rang];
    etat.pourcentage = static_cast<int>(part * 100.0);
    return etat;
  }
  // Reached only when the duration has passed, so a failing job first shows ordinary progress.
  if (travail.echec) {
    etat.etat = "failed";
    etat.message_d_erreur = "[" + *travail.echec + "] le travail a echoue (simule)";
    return etat;
  }
  etat.etat = "complete";
  etat.etape = etapes.back();
  etat.pourcentage = 100;
  etat.photo_prete = true;
  etat.video_prete = travail.film.has_value();
  return etat;
}

EtatDuTravail Prise::etat_du_travail(const std::string& id) const {
  std::lock_guard verrou(mutex_);
  const auto travail = travaux_.find(id);
  // An unknown id gets a default EtatDuTravail; etat_de() is what sets connu.
  if (travail == travaux_.end()) return {};
  return etat_de(travail->second);
}

std::optional<json> Prise::resultat_du_travail(const std::string& id) const {
  std::lock_guard verrou(mutex_);
  const auto trouve = travaux_.find(id);
  if (trouve == travaux_.end()) return std::nullopt;
  const auto& travail = trouve->second;
  // Read once, so that every field of the answer describes the same instant.
  const auto etat = etat_de(travail);
  // A generation waiting for the guest's answer already shows its picture.
  const bool fini = etat.etat == "complete" || etat.etat == "waiting_confirmation";
  const auto image = fini && !travail.images.empty() ? json(adresse(travail.images.front())) : json();
  json resultat = {{"job_id", id},
                   {"state", etat.etat},
                   {"photo_original_url", nullptr},
                   {"photo_transformed_url", nullptr},
                   {"outputs", json::array()},
                   {"video_url", nullptr},
                   {"gif_url", nullptr},
                   {"video_path", nullptr},
                   {"has_video", false},
                   {"show_original", false}};
  // A job that is running, failed or cancelled gets the same keys with null addresses. This
  // includes a generation making its film: its picture is withheld again until the end.
  if (!fini) return resultat;
  const auto avec_le_film = [&] {
    if (!travail.film || etat.etat != "complete") return;
    resultat["has_video"] = true;
    resultat["video_path"] = (dossier_des_films_ / *travail.film).string();
    resultat["video_url"] = adresse(*travail.film);
  };
  if (travail.genre == "generation") {
    resultat["photo_transformed_url"] = image;
    resultat["outputs"] = json::array({{{"type", "photo"}, {"path", travail.images.front()}, {"state", "complete"}}});
    avec_le_film();
  } else if (mode_video(travail.mode) || travail.mode == "boomerang") {
    avec_le_film();
    resultat["photo_original_url"] = image;
  } else if (travail.mode == "gif") {
    // The address given as the GIF is that of the job's still picture.
    resultat["gif_url"] = image;
    resultat["outputs"] = json::array({{{"type", "gif_apercu"}, {"path", travail.images.front()}, {"state", "complete"}}});
  } else {
    // The photo as taken (with its effect, for an effects job) is all there is to show.
    resultat["photo_original_url"] = image;
    resultat["show_original"] = true;
    resultat["outputs"] = json::array({{{"type", "photo"}, {"path", travail.images.front()}, {"state", "complete"}}});
  }
  return resultat;
}

// Only marks the job, even one already complete, which then reads as "cancelled". Its picture and
// film are kept.
bool Prise::annuler_le_travail(const std::string& id) {
  std::lock_guard verrou(mutex_);
  const auto travail = travaux_.find(id);
  if (travail == travaux_.end()) return false;
  travail->second.annule = true;
  return true;
}

std::expected<json, RefusDeLaPrise> Prise::confirmer_la_video(const std::string& id, bool confirmer) {
  std::lock_guard verrou(mutex_);
  const auto trouve = travaux_.find(id);
  if (trouve == travaux_.end())
    return std::unexpected(RefusDeLaPrise{404, "GENERATION-INCONNUE", "travail inconnu : " + id});
  auto& travail = trouve->second;
  // Also stops a second answer: after a yes the state is "generating_video" or "complete", after a
  // no it is "complete", and both are refused with 409.
  if (etat_de(travail).etat != "waiting_confirmation")
    return std::unexpected(
        RefusDeLaPrise{409, "GENERATION-SANS-CONFIRMATION", "le travail " + id + " n'attend pas de confirmation"});
  if (confirmer) {
    travail.debut_de_la_video = Horloge::now();
    travail.film = nouveau_film(id);
  } else {
    travail.video_refusee = true;
  }
  // The state is worked out again to show the effect of the answer: with a duration of 0, a yes is
  // "complete" at once.
  return json{{"ok", true}, {"job_id", id}, {"confirm", confirmer}, {"state", etat_de(travail).etat}};
}

// Tells whether the next shot must fail, and with which code. {"id": "a", "nombre": 2} fails two
// calls, then lets the rest through; asking again under "a" does not refill the count, a new id
// does. Without "nombre" one shot fails.
std::optional<std::string> Prise::prise_ratee(const json& demande) {
  if (!demande.is_object()) return std::nullopt;
  const auto id = demande.value("id", json());
  const auto nombre = demande.value("nombre", json(1));
  if (!id.is_string() || !nombre.is_number_integer()) return std::nullopt;
  std::lock_guard verrou(mutex_);
  // Counts per id and is not cleared by a new session, so re-reading the same request does not
  // start its failures over.
  auto& servies = ratees_servies_[id.get<std::string>()];
  if (servies >= nombre.get<int>()) return std::nullopt;
  ++servies;
  const auto code = demande.value("code", json("CAPTURE-022"));
  return code.is_string() ? code.get<std::string>() : std::string("CAPTURE-022");
}

std::optional<std::string> Prise::film(const std::string& fichier) const {
  {
    std::lock_guard verrou(mutex_);
    // Films dropped from the list are refused. For a listed one the bytes come from memory, not
    // from the disk, as all films are identical.
    if (std::find(films_.begin(), films_.end(), fichier) == films_.end()) return std::nullopt;
  }
  return le_film();
}

std::optional<std::string> Prise::image(const std::string& fichier) const {
  std::lock_guard verrou(mutex_);
  const auto trouvee = images_.find(fichier);
  if (trouvee == images_.end()) return std::nullopt;
  // Copied under the mutex, since a later picture may push this one out.
  return trouvee->second;
}

}  // namespace pelmorane::moteur_simule
