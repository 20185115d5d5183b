#pragma once
// The guest sessions that the engine still has to send to the cloud. They are kept on disk,
// in the upload queue folder <data>/datas/pelmorane/envoi (the queue file a_envoyer.json and
// one folder of photos per session), so that the engine restarted in its background-upload
// mode finds what the kiosk's engine left. In that mode the engine sends them, one request
// per photo, to the cloud stand-in named at launch, and empties the queue as the cloud
// takes them.
//
// Without a cloud stand-in (FAUX_MOTEUR_NUAGE_D_ENVOI) the engine keeps no queue: nothing
// is ever pending, as before the queue existed.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "configuration.h"
#include "sorties.h"

namespace pelmorane::moteur_simule {

class FileDEnvoi {
 public:
  FileDEnvoi(std::filesystem::path dossier_de_donnees, std::optional<AdresseDuNuage> nuage,
             const JournalDuMoteur& journal);

  bool active() const { return nuage_.has_value(); }

  // A guest's validated series: its photos (file name, bytes) are copied into the queue.
  void ajouter(const std::string& seance, const std::string& mode,
               const std::vector<std::pair<std::string, std::string>>& photos);

  struct Compte {
    std::uint64_t sessions = 0;
    std::uint64_t photos = 0;
  };
  Compte compter() const;
  // Sessions this engine handed to the cloud.
  std::uint64_t sessions_envoyees() const { return envoyees_.load(); }

  // Whether the cloud stand-in accepts a connection now.
  bool nuage_joignable() const;

  // The background-upload mode's sending: a thread that sends the oldest session, photo
  // by photo, and takes it out of the queue once the cloud took them all; it tries again
  // a second later when the cloud refuses or cannot be reached.
  void commencer_l_envoi();

  std::filesystem::path chemin_de_la_file() const { return dossier_ / "a_envoyer.json"; }

 private:
  nlohmann::json lire() const;  // behind mutex_
  void ecrire(const nlohmann::json& file) const;  // behind mutex_
  // Sends the oldest session; false when the queue is empty or a photo did not go.
  bool envoyer_la_plus_ancienne();
  // One photo to the cloud: empty when it took it, else why not.
  std::string televerser(const std::string& session, const std::string& fichier, const std::string& octets) const;

  const std::filesystem::path dossier_;
  const std::optional<AdresseDuNuage> nuage_;
  const JournalDuMoteur& journal_;
  mutable std::mutex mutex_;
  std::atomic<std::uint64_t> envoyees_{0};
  std::atomic<std::uint64_t> ajouts_{0};
};

}  // namespace pelmorane::moteur_simule
