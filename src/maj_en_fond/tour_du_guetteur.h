#pragma once
// One round of the background update: gather, decide (decision_du_tour.h), then forget the
// kept package or download the offered one at low priority, stopped as soon as a guest
// journey starts, and keep it on disk in the data folder. The round never installs.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "commun/mise_a_jour.h"
#include "maj_en_fond/paquet_garde.h"
#include "maj_en_fond/update_gate.h"
#include "plateforme/resultat.h"

namespace pelmorane::maj_en_fond {

inline constexpr std::chrono::seconds kDelaiDuTelechargement{900};

// What a round reaches. The run fills it from the application; tests replace the engine,
// the folder and the disk query.
struct ContexteDuTour {
  MiseAJourEnFond etat;
  update_gate::UpdateGate gate;
  mise_a_jour::ServiceDeMiseAJour* service = nullptr;
  // The automatic-update preference (the engine, 2 s); none when unreadable.
  std::function<std::optional<bool>()> lire_la_preference;
  std::function<bool()> est_en_mode_fond;
  std::function<std::filesystem::path()> dossier_de_donnees = dossier_de_donnees_de_l_app;
  std::function<Resultat<std::uint64_t>(const std::filesystem::path&)> espace_libre;
  // How often the watcher looks at the gate.
  std::chrono::milliseconds pas_du_guetteur{1000};
};

// The run's round: the engine at 127.0.0.1:17420 and the platform's disk query.
ContexteDuTour contexte_du_tour(MiseAJourEnFond etat, update_gate::UpdateGate gate,
                                mise_a_jour::ServiceDeMiseAJour& service, std::function<bool()> est_en_mode_fond);

void tour_du_guetteur(const ContexteDuTour& contexte);

// Body of `maj-en-fond-guetteur`: raises `arret` when a journey is counted, ends when
// `fin` is up. Never lowers a flag.
void fil_du_guet_des_parcours(std::shared_ptr<std::atomic<bool>> fin, update_gate::UpdateGate gate,
                              std::shared_ptr<std::atomic<bool>> arret,
                              std::chrono::milliseconds pas = std::chrono::seconds(1));

// Writes the bytes as the package of `version` in the data folder: first to the ".partiel"
// file, then renamed over the final name, so that the final name only ever holds a whole
// package. On failure the partial file is removed; the error is the system's text.
Resultat<std::filesystem::path> enregistrer_le_paquet(const std::filesystem::path& dossier_de_donnees,
                                                      std::string_view version,
                                                      const std::vector<std::uint8_t>& octets);

}  // namespace pelmorane::maj_en_fond
