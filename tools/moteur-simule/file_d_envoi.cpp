/*
 * Keeps a queue of photo sessions on disk and posts them to a cloud address, oldest first. Adding
 * a session writes its photos to a folder of their own, then lists them in the queue file; sending
 * takes the front entry, posts its photos one by one, and drops the entry and its folder once all
 * are accepted. The queue file is the shared state, read and rewritten under mutex_, while uploads
 * run outside that lock so that a slow cloud does not hold up additions. Without a cloud address,
 * nothing is added, counted or sent.
 */
#include "file_d_envoi.h"

#include <chrono>
#include <fstream>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace pelmorane::moteur_simule {

namespace fs = std::filesystem;
namespace http = boost::beast::http;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr auto kDelaiDuNuage = 2s;
constexpr auto kPauseApresUnEchec = 1s;
constexpr auto kPauseQuandRienNAttend = 200ms;

// A file that cannot be opened gives an empty string, which lire() turns into an empty queue.
std::string lire_le_fichier(const fs::path& chemin) {
  std::ifstream flux(chemin, std::ios::binary);
  return {std::istreambuf_iterator<char>(flux), std::istreambuf_iterator<char>()};
}

// Whole or not at all: a reader never sees half a queue.
void ecrire_le_fichier_entier(const fs::path& chemin, const std::string& contenu) {
  // The temporary file sits in the target's own folder, so the rename stays on one file system and
  // swaps the name in one step.
  const auto provisoire = fs::path(chemin).concat(".nouveau");
  {
    // The block ends before the rename, so the stream is closed and its bytes flushed by the time
    // the file takes its final name.
    std::ofstream flux(provisoire, std::ios::binary | std::ios::trunc);
    flux.write(contenu.data(), static_cast<std::streamsize>(contenu.size()));
  }
  std::error_code ignoree;
  fs::rename(provisoire, chemin, ignoree);
}

// A name the queue can use as a folder or file name: no separator, no "..".
bool nom_sur(const std::string& nom) {
  // Only the whole names "." and ".." are refused; a name such as "a..b" passes because without a
  // separator it cannot leave its folder.
  return !nom.empty() && nom != "." && nom != ".." && nom.find('/') == std::string::npos &&
         nom.find('\\') == std::string::npos;
}

}  // namespace

FileDEnvoi::FileDEnvoi(fs::path dossier_de_donnees, std::optional<AdresseDuNuage> nuage, const JournalDuMoteur& journal)
    : dossier_(std::move(dossier_de_donnees) / "datas" / "pelmorane" / "envoi"), nuage_(std::move(nuage)), journal_(journal) {}

json FileDEnvoi::lire() const {
  const auto lu = json::parse(lire_le_fichier(chemin_de_la_file()), nullptr, false);
  // Missing, malformed or oddly shaped content all end as an empty queue. Callers rely on this:
  // they index "sessions" without checking that it exists or is an array.
  if (lu.is_object() && lu.value("sessions", json()).is_array()) return lu;
  return {{"sessions", json::array()}};
}

void FileDEnvoi::ecrire(const json& file) const {
  std::error_code ignoree;
  // An empty queue is no queue: the send-only run is only let in while the file exists.
  if (file["sessions"].empty()) {
    fs::remove(chemin_de_la_file(), ignoree);
    return;
  }
  fs::create_directories(dossier_, ignoree);
  ecrire_le_fichier_entier(chemin_de_la_file(), file.dump());
}

void FileDEnvoi::ajouter(const std::string& seance, const std::string& mode,
                         const std::vector<std::pair<std::string, std::string>>& photos) {
  if (!active() || photos.empty()) return;
  const auto instant = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  // The session numbers start again with each engine: the queue's id must not.
  const auto id = (nom_sur(seance) ? seance : std::string("seance")) + "-" + std::to_string(instant) + "-" +
                  std::to_string(++ajouts_);
  std::lock_guard verrou(mutex_);
  std::error_code erreur;
  fs::create_directories(dossier_ / id, erreur);
  json noms = json::array();
  for (const auto& [fichier, octets] : photos) {
    // A photo with an unusable name is neither written nor listed, and the rest of the series
    // still goes in.
    if (!nom_sur(fichier)) continue;
    ecrire_le_fichier_entier(dossier_ / id / fichier, octets);
    noms.push_back(fichier);
  }
  // The entry is added after the photos are written, so a process stopped midway leaves a folder
  // without an entry, not an entry whose photos were never written.
  auto file = lire();
  file["sessions"].push_back({{"id", id}, {"seance", seance}, {"mode", mode}, {"photos", noms}});
  ecrire(file);
  journal_.noter("file_d_envoi_ajout", {{"session", id}, {"photos", noms}});
}

FileDEnvoi::Compte FileDEnvoi::compter() const {
  if (!active()) return {};
  std::lock_guard verrou(mutex_);
  Compte compte;
  const auto file = lire();
  for (const auto& session : file["sessions"]) {
    ++compte.sessions;
    // An entry without a photo array still counts as a session but adds no photos.
    if (session.value("photos", json()).is_array()) compte.photos += session["photos"].size();
  }
  return compte;
}

bool FileDEnvoi::nuage_joignable() const {
  if (!nuage_) return false;
  try {
    boost::asio::io_context contexte;
    boost::beast::tcp_stream flux(contexte);
    boost::asio::ip::tcp::resolver resolveur(contexte);
    flux.expires_after(500ms);
    // A failed resolution or connection throws, and the catch below turns it into false.
    flux.connect(resolveur.resolve(nuage_->hote, std::to_string(nuage_->port)));
    // The error code keeps a failed shutdown from throwing, which would report a cloud that did
    // accept the connection as unreachable.
    boost::system::error_code ignoree;
    flux.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignoree);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Needs nuage_ to hold an address, which commencer_l_envoi checks before it starts the sending
// thread.
std::string FileDEnvoi::televerser(const std::string& session, const std::string& fichier,
                                   const std::string& octets) const {
  try {
    boost::asio::io_context contexte;
    boost::beast::tcp_stream flux(contexte);
    boost::asio::ip::tcp::resolver resolveur(contexte);
    flux.expires_after(kDelaiDuNuage);
    flux.connect(resolveur.resolve(nuage_->hote, std::to_string(nuage_->port)));
    // Session "7-5000-1" and file "a.jpg" give /api/v1/televersements/7-5000-1/a.jpg; 11 stands
    // for HTTP/1.1.
    http::request<http::string_body> requete{http::verb::post, "/api/v1/televersements/" + session + "/" + fichier, 11};
    requete.set(http::field::host, nuage_->hote);
    requete.set(http::field::content_type, "image/jpeg");
    requete.set(http::field::connection, "close");
    requete.body() = octets;
    // Sets the content length from the body, so it has to come after the body is assigned.
    requete.prepare_payload();
    http::write(flux, requete);
    boost::beast::flat_buffer tampon;
    http::response<http::string_body> reponse;
    http::read(flux, tampon, reponse);
    const auto statut = reponse.result_int();
    journal_.noter("envoi_au_nuage", {{"session", session}, {"fichier", fichier}, {"octets", octets.size()}, {"statut", statut}});
    if (statut >= 200 && statut < 300) return {};
    return "statut " + std::to_string(statut);
  } catch (const std::exception& e) {
    return e.what();
  }
}

bool FileDEnvoi::envoyer_la_plus_ancienne() {
  json session;
  {
    // The lock covers only the read of the front entry; the uploads below work on this copy while
    // new sessions may join the queue.
    std::lock_guard verrou(mutex_);
    const auto file = lire();
    if (file["sessions"].empty()) return false;
    session = file["sessions"].front();
  }
  const auto id = session.value("id", std::string());
  for (const auto& fichier : session.value("photos", json::array())) {
    if (!fichier.is_string()) continue;
    const auto nom = fichier.get<std::string>();
    const auto octets = lire_le_fichier(dossier_ / id / nom);
    if (const auto erreur = televerser(id, nom, octets); !erreur.empty()) {
      journal_.noter("envoi_au_nuage_impossible", {{"session", id}, {"fichier", nom}, {"erreur", erreur}});
      // The first failure ends the attempt and the session stays at the front. No progress is
      // recorded, so the next attempt sends all its photos again, including those already
      // accepted.
      return false;
    }
  }
  // Only once the cloud took every photo does the session leave the queue.
  {
    std::lock_guard verrou(mutex_);
    // The queue is read afresh because ajouter may have appended sessions during the uploads;
    // writing back the earlier copy would lose them. The entry is therefore found again by its id.
    auto file = lire();
    auto& sessions = file["sessions"];
    for (auto it = sessions.begin(); it != sessions.end(); ++it)
      if (it->value("id", std::string()) == id) {
        sessions.erase(it);
        break;
      }
    ecrire(file);
    std::error_code ignoree;
    // The id comes from the queue file, so it is checked before a recursive delete: an empty id
    // would name the whole queue folder, and ".." its parent.
    if (nom_sur(id)) fs::remove_all(dossier_ / id, ignoree);
  }
  ++envoyees_;
  journal_.noter("session_envoyee", {{"session", id}, {"photos", session.value("photos", json::array())}});
  return true;
}

void FileDEnvoi::commencer_l_envoi() {
  if (!active()) return;
  // The engine ends with its process: the thread never outlives it.
  std::thread([this] {
    while (true) {
      // After a success the next session starts at once; only a false result leads to a pause.
      if (envoyer_la_plus_ancienne()) continue;
      // False covers both an empty queue and a failed upload, so the count tells them apart: 200
      // ms before looking again for work, 1 s before retrying.
      std::this_thread::sleep_for(compter().sessions == 0 ? kPauseQuandRienNAttend : kPauseApresUnEchec);
    }
  }).detach();
}

}  // namespace pelmorane::moteur_simule
