#pragma once
// The running engine's state: its configuration, its outputs, the preferences kept in
// memory, and the switches of the moment (the environment's, with the control file's keys
// applied over them at each request).
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "configuration.h"
#include "file_d_envoi.h"
#include "livraison.h"
#include "plateforme/resultat.h"
#include "prise.h"
#include "scenario.h"
#include "sorties.h"

namespace pelmorane::moteur_simule {

// Preferences of a fresh engine: the position question not answered yet, automatic
// updates on.
nlohmann::json preferences_par_defaut();

// Objects merge member by member; every other value, null included, replaces.
void fusionner(nlohmann::json& cible, const nlohmann::json& ajout);

class Moteur {
 public:
  Moteur(Configuration configuration, Scenario scenario, JournalDuMoteur& journal, Console& console);

  const Configuration& configuration() const { return configuration_; }
  const Scenario& scenario() const { return scenario_; }
  const JournalDuMoteur& journal() const { return journal_; }
  Console& console() { return console_; }
  // The guest's capture: session, shots, recording, jobs.
  Prise& prise() { return prise_; }
  // The guest's delivery: format, gallery consent, prints.
  Livraison& livraison() { return livraison_; }
  // The guest sessions still to send to the cloud, and their sending in background mode.
  FileDEnvoi& file_d_envoi() { return file_d_envoi_; }

  // Re-reads the control file (when one was named) and applies it over the environment's
  // switches. A missing or unreadable file leaves the environment's switches.
  Commutateurs commutateurs_du_moment() const;

  // The control file's object as read now; null when none was named or it cannot be read.
  nlohmann::json controle_du_moment() const;

  // Whether the figement of these switches is in force now.
  bool est_fige(const Commutateurs& commutateurs) const;
  // Whether answers trickle now (a trickle starts when a figement would).
  bool goutte_a_goutte(const Commutateurs& commutateurs) const;

  void noter_le_debut_de_l_ecoute();
  std::chrono::steady_clock::time_point debut() const { return debut_; }

  nlohmann::json preferences() const;
  // Merges a JSON object into the preferences and gives the whole result.
  Resultat<nlohmann::json> modifier_les_preferences(const nlohmann::json& modification);
  // Seeds the preferences from the file named at launch; a failure keeps the defaults.
  Statut charger_les_preferences(const std::filesystem::path& fichier);

  // Numbers the WebSocket connections, for the journal.
  std::uint64_t numero_de_connexion() { return ++connexions_; }
  // The live view serves one client at a time: the first to take it keeps it until it
  // gives it back.
  bool prendre_l_apercu() { return !apercu_pris_.exchange(true); }
  void rendre_l_apercu() { apercu_pris_ = false; }

  // Journals the exit and ends the process at once with this code, from any thread. Only
  // the first call counts.
  [[noreturn]] void terminer(int code, std::string_view raison);

 private:
  // Whether `figement_apres` has passed since the engine began listening.
  bool pannes_commencees(const Commutateurs& commutateurs) const;

  const Configuration configuration_;
  const Scenario scenario_;
  JournalDuMoteur& journal_;
  Console& console_;
  const std::chrono::steady_clock::time_point debut_ = std::chrono::steady_clock::now();
  std::atomic<std::chrono::steady_clock::rep> debut_de_l_ecoute_{0};
  mutable std::atomic<bool> controle_illisible_signale_{false};
  std::atomic<bool> termine_{false};
  std::atomic<std::uint64_t> connexions_{0};
  std::atomic<bool> apercu_pris_{false};

  Prise prise_;
  Livraison livraison_;
  FileDEnvoi file_d_envoi_;

  mutable std::mutex mutex_;
  nlohmann::json preferences_;  // behind mutex_
};

}  // namespace pelmorane::moteur_simule
