#pragma once
// Once per start of the normal run, an installed kiosk makes sure that the scheduler holds,
// for its user, the task that starts the send-only run ("--envoi-seul"), and drops the old
// per-user start-up value that the task replaced. Every outcome is a log record; nothing
// is reported to the caller and nothing here stops the kiosk.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "plateforme/planificateur.h"
#include "plateforme/resultat.h"

namespace pelmorane::tache_planifiee {

inline constexpr std::string_view kPrefixeDuNomDeLaTache = "Pelmorane - envoi des photos - ";
inline constexpr std::string_view kValeurDeLancement = "Pelmorane - envoi des photos";

struct ContexteDeLaTache {
  // The running executable's full path as the system reports it.
  std::function<Resultat<std::string>()> chemin_du_programme;
  // A scheduler for the registration thread, made on that thread.
  std::function<std::unique_ptr<plateforme::PlanificateurDeTaches>()> planificateur;
  std::function<std::chrono::system_clock::time_point()> maintenant;
};

// The running program, the system's scheduler and clock.
ContexteDeLaTache contexte_du_systeme();

// The folder the installer puts the program in: the user's local application-data folder
// (LOCALAPPDATA trimmed; on Linux, when it is not set, XDG_DATA_HOME, else
// HOME/.local/share) followed by "Pelmorane"; none when there is no such folder.
std::optional<std::string> dossier_installe();

// Whether the program lies directly in the installed folder, letter case aside; the texts
// are compared as they stand.
bool est_l_exe_installe(const std::string& chemin_du_programme, const std::optional<std::string>& dossier);

// Called on the main thread by the set-up hook; returns once the thread "tache-planifiee"
// is started, or at once when the program is not the installed copy.
void enregistrer_la_tache_planifiee(ContexteDeLaTache contexte = contexte_du_systeme());

// One registration pass, on thread "tache-planifiee".
void inscrire_la_tache(const ContexteDeLaTache& contexte, const std::string& chemin_du_programme);

// Body of thread "tache-planifiee".
void fil_de_la_tache_planifiee(const ContexteDeLaTache& contexte, const std::string& chemin_du_programme);

}  // namespace pelmorane::tache_planifiee
