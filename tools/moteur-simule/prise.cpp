#include "prise.h"

#include <algorithm>

#include "mire.h"

namespace pelmorane::moteur_simule {

using nlohmann::json;

namespace {

constexpr int kQualiteDesPhotos = 85;
// Pictures kept for the page; the oldest go first (a long test run would otherwise grow).
constexpr std::size_t kImagesGardees = 64;
constexpr const char* kCheminDesImages = "/api/v1/session/photos/output/";

const std::vector<std::string> kEtapesDeLaVideo = {"retrieving", "preparing", "dressing", "resizing", "optimizing",
                                                   "finalizing"};
const std::vector<std::string> kEtapesDeLAssemblage = {"preparing", "finalizing"};
const std::vector<std::string> kEtapesDeLaGeneration = {"queued", "generating", "finalizing"};

bool mode_video(const std::string& mode) { return mode == "video" || mode == "video_hd" || mode == "question_box"; }

std::string adresse(const std::string& fichier) { return kCheminDesImages + fichier; }

}  // namespace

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

int Prise::serie_de(const json& prises_par_mode) const {
  const auto mode = mode_.empty() ? std::string("photo_ia") : mode_;
  if (prises_par_mode.is_object()) {
    const auto n = prises_par_mode.find(mode);
    if (n != prises_par_mode.end() && n->is_number_integer() && *n >= 1) return std::min(n->get<int>(), 20);
  }
  return 1;
}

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
      const auto na = std::stoull(a.first.substr(a.first.rfind('-') + 1));
      const auto nb = std::stoull(b.first.substr(b.first.rfind('-') + 1));
      return na < nb;
    });
    images_.erase(plus_ancienne);
  }
  images_[fichier] = std::move(octets);
  return fichier;
}

std::expected<json, RefusDeLaPrise> Prise::prendre_une_photo(const json& prises_par_mode,
                                                             const std::optional<std::string>& rate) {
  std::lock_guard verrou(mutex_);
  // A shot without a sequence started one, as a camera that was simply ready would.
  if (prises_.empty()) serie_ = serie_de(prises_par_mode);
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

std::expected<json, RefusDeLaPrise> Prise::reprendre_la_derniere() {
  std::lock_guard verrou(mutex_);
  if (prises_.empty())
    return std::unexpected(RefusDeLaPrise{409, "CAPTURE-RIEN-A-REPRENDRE", "aucune photo a reprendre"});
  prises_.pop_back();
  return json{{"ok", true}, {"captures", prises_.size()}};
}

void Prise::tout_reprendre() {
  std::lock_guard verrou(mutex_);
  prises_.clear();
}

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
  enregistrement_.reset();
  if (perte_de_la_camera_ && Horloge::now() >= *perte_de_la_camera_)
    return std::unexpected(RefusDeLaPrise{503, "CAPTURE-017", "[CAPTURE-017] appareil deconnecte pendant la prise"});
  video_enregistree_ = true;
  const auto duree = std::chrono::duration_cast<std::chrono::milliseconds>(Horloge::now() - debut);
  return json{{"ok", true}, {"duration_ms", duree.count()}};
}

bool Prise::camera_perdue() const {
  std::lock_guard verrou(mutex_);
  return perte_de_la_camera_ && Horloge::now() >= *perte_de_la_camera_;
}

std::string Prise::lancer_un_travail(std::string genre, std::string mode, std::chrono::milliseconds duree,
                                     bool sans_fin, std::optional<std::string> echec, std::optional<std::string> image) {
  std::lock_guard verrou(mutex_);
  const auto id = genre + "-" + std::to_string(++numero_);
  Travail travail{std::move(genre), std::move(mode), Horloge::now(), duree, sans_fin, std::move(echec)};
  // What the job will show is made now, so that its result never changes.
  if (!travail.echec)
    travail.images.push_back(image ? garder_l_image(id + ".jpg", std::move(*image))
                                   : nouvelle_image(travail.genre == "generation" ? "creation" : "assemblage"));
  travaux_.emplace(id, std::move(travail));
  return id;
}

EtatDuTravail Prise::etat_de(const Travail& travail) const {
  EtatDuTravail etat{.connu = true};
  const auto& etapes = travail.genre == "generation" ? kEtapesDeLaGeneration
                       : mode_video(travail.mode)    ? kEtapesDeLaVideo
                                                     : kEtapesDeLAssemblage;
  if (travail.annule) {
    etat.etat = "cancelled";
    return etat;
  }
  const auto ecoule = std::chrono::duration_cast<std::chrono::milliseconds>(Horloge::now() - travail.debut);
  // A job of no duration is complete from its start (an engine that had it ready).
  const auto duree = std::max<std::chrono::milliseconds::rep>(travail.duree.count(), 1);
  if (travail.sans_fin || ecoule < travail.duree) {
    // A job that never ends stays on its first step, short of the end.
    const auto part = travail.sans_fin ? 0.0 : static_cast<double>(ecoule.count()) / static_cast<double>(duree);
    const auto rang = std::min(static_cast<std::size_t>(part * static_cast<double>(etapes.size())), etapes.size() - 1);
    etat.etat = "processing";
    etat.etape = etapes[rang];
    etat.pourcentage = static_cast<int>(part * 100.0);
    return etat;
  }
  if (travail.echec) {
    etat.etat = "failed";
    etat.message_d_erreur = "[" + *travail.echec + "] le travail a echoue (simule)";
    return etat;
  }
  etat.etat = "complete";
  etat.etape = etapes.back();
  etat.pourcentage = 100;
  return etat;
}

EtatDuTravail Prise::etat_du_travail(const std::string& id) const {
  std::lock_guard verrou(mutex_);
  const auto travail = travaux_.find(id);
  if (travail == travaux_.end()) return {};
  return etat_de(travail->second);
}

std::optional<json> Prise::resultat_du_travail(const std::string& id) const {
  std::lock_guard verrou(mutex_);
  const auto trouve = travaux_.find(id);
  if (trouve == travaux_.end()) return std::nullopt;
  const auto& travail = trouve->second;
  const auto etat = etat_de(travail);
  const bool fini = etat.etat == "complete";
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
  if (!fini) return resultat;
  if (travail.genre == "generation") {
    resultat["photo_transformed_url"] = image;
    resultat["outputs"] = json::array({{{"type", "photo"}, {"path", travail.images.front()}, {"state", "complete"}}});
  } else if (mode_video(travail.mode) || travail.mode == "boomerang") {
    // No real film is made: the path names the file a real engine would have written.
    resultat["has_video"] = true;
    resultat["video_path"] = "output/" + id + ".mp4";
    resultat["video_url"] = "/api/v1/session/photos/output/" + id + ".mp4";
    resultat["photo_original_url"] = image;
  } else if (travail.mode == "gif") {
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

bool Prise::annuler_le_travail(const std::string& id) {
  std::lock_guard verrou(mutex_);
  const auto travail = travaux_.find(id);
  if (travail == travaux_.end()) return false;
  travail->second.annule = true;
  return true;
}

std::optional<std::string> Prise::prise_ratee(const json& demande) {
  if (!demande.is_object()) return std::nullopt;
  const auto id = demande.value("id", json());
  const auto nombre = demande.value("nombre", json(1));
  if (!id.is_string() || !nombre.is_number_integer()) return std::nullopt;
  std::lock_guard verrou(mutex_);
  auto& servies = ratees_servies_[id.get<std::string>()];
  if (servies >= nombre.get<int>()) return std::nullopt;
  ++servies;
  const auto code = demande.value("code", json("CAPTURE-022"));
  return code.is_string() ? code.get<std::string>() : std::string("CAPTURE-022");
}

std::optional<std::string> Prise::image(const std::string& fichier) const {
  std::lock_guard verrou(mutex_);
  const auto trouvee = images_.find(fichier);
  if (trouvee == images_.end()) return std::nullopt;
  return trouvee->second;
}

}  // namespace pelmorane::moteur_simule
