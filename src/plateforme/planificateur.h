#pragma once
// The system's task scheduler, in the shape of the Windows Task Scheduler's calls: a
// service that one thread opens and closes, its root folder of tasks, a task's definition
// read back and a definition registered (create or update, the user's interactive
// session), and the per-user start-up value that the task replaces.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pelmorane::plateforme {

// A failure as the scheduler reports it: a message (possibly empty) and an HRESULT.
struct ErreurDuPlanificateur {
  std::string message;
  std::uint32_t code = 0x80004005;  // E_FAIL
};

// "message (0x8004130F)"; the code alone, "0x8004130F", without a message.
std::string texte_de_l_erreur(const ErreurDuPlanificateur& erreur);

template <class T>
using ResultatDuPlanificateur = std::expected<T, ErreurDuPlanificateur>;

class DossierDeTaches {
 public:
  virtual ~DossierDeTaches() = default;
  // The registered definition of the task; none when there is no such task or its
  // definition cannot be read.
  virtual std::optional<std::u16string> definition(std::string_view nom) = 0;
  // Creates or replaces the task, run in the user's interactive session.
  virtual ResultatDuPlanificateur<void> enregistrer(std::string_view nom, const std::u16string& definition) = 0;
};

class PlanificateurDeTaches {
 public:
  virtual ~PlanificateurDeTaches() = default;
  // Prepares the calling thread; false when the scheduler cannot be used from it.
  virtual bool initialiser() = 0;
  // Reaches the scheduler and opens its root folder.
  virtual ResultatDuPlanificateur<std::unique_ptr<DossierDeTaches>> dossier_racine() = 0;
  // Deletes the per-user start-up value of that name; absent or not, nothing is reported.
  virtual void supprimer_la_valeur_de_lancement(std::string_view nom) = 0;
  // Ends what `initialiser` prepared.
  virtual void terminer() = 0;
};

// On Linux the user's systemd manager stands in for the scheduler: a registered task is its
// definition kept in `dossier_des_taches` and a service and timer unit installed in
// `dossier_des_unites`, enabled and started over D-Bus; the start-up value is the XDG
// autostart entry of that name in `dossier_du_demarrage`.
struct ReglagesDuPlanificateur {
  std::filesystem::path dossier_des_taches;
  std::filesystem::path dossier_des_unites;
  std::filesystem::path dossier_du_demarrage;
  // The user's bus; empty: DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus.
  std::string adresse_du_bus;
};

// The service and timer units that a definition becomes on Linux, as `enregistrer` writes
// them with this process's environment; an error when the definition cannot be written as
// units.
struct UnitesDeLaTache {
  std::string service;
  std::string minuterie;
};
std::expected<UnitesDeLaTache, std::string> unites_de_la_tache(std::string_view definition);

// The user's folders under XDG_CONFIG_HOME (else HOME/.config): pelmorane/taches,
// systemd/user and autostart.
ReglagesDuPlanificateur reglages_du_planificateur_de_l_utilisateur();

std::unique_ptr<PlanificateurDeTaches> planificateur_du_systeme(ReglagesDuPlanificateur reglages);

// The unit names of the send-only run's task.
inline constexpr std::string_view kServiceDeLaTache = "pelmorane-envoi-des-photos.service";
inline constexpr std::string_view kMinuterieDeLaTache = "pelmorane-envoi-des-photos.timer";

}  // namespace pelmorane::plateforme
