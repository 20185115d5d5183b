#pragma once
// Installing the kept package: on the kiosk page's request, or on the way out when the
// operator quits through the exit lock. Both check the package again before the update
// facility's install step, which starts the installer and ends the process.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "envoi_de_fond/etat_de_l_envoi.h"
#include "maj_en_fond/paquet_garde.h"
#include "maj_en_fond/update_gate.h"
#include "plateforme/resultat.h"

namespace pelmorane::mise_a_jour {
class ServiceDeMiseAJour;
}

namespace pelmorane::maj_en_fond {

inline constexpr int kCodeDeRedemarrage = 2147483647;

// Command `installer_la_mise_a_jour_telechargee`: returns only when nothing was installed,
// with the reason; every failure marks the failed installation for the rest of the run.
// Nothing is read from folders that others could write in (dossiers_de_maj.h).
Statut installer_la_mise_a_jour_telechargee(const MiseAJourEnFond& etat, mise_a_jour::ServiceDeMiseAJour& service,
                                           std::string_view cle, std::string_view version,
                                           const std::filesystem::path& dossier_de_donnees);

struct ContexteDeLInstallationALaSortie {
  MiseAJourEnFond etat;
  update_gate::UpdateGate gate;
  mise_a_jour::ServiceDeMiseAJour* service = nullptr;
  std::string cle;
  std::function<std::filesystem::path()> dossier_de_donnees = dossier_de_donnees_de_l_app;
  // The automatic-update preference (the engine, 2 s).
  std::function<std::optional<bool>()> lire_la_preference;
  std::function<bool()> fin_de_session_est_annoncee;
  // Stops the engine before the installer runs, returning once it has ended.
  std::function<void()> arreter_le_moteur_pour_la_maj;
};

// The exit decision's last step before an ordinary exit: installs the kept package when the
// operator quit explicitly and nothing stands against it. Returns only when nothing was
// installed, with the gate, its update flag and both markers as they were before.
void installer_a_la_sortie(const ContexteDeLInstallationALaSortie& contexte, std::optional<int> code_de_sortie,
                           bool maj_ou_arret, const std::optional<envoi_de_fond::EtatDeLEnvoi>& etat_de_l_envoi,
                           bool sortie_explicite);

}  // namespace pelmorane::maj_en_fond
