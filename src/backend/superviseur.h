#pragma once
// The supervisor's one record about the engine this program supervises, behind one mutex
// shared by every thread that works on it: the engine child and its job, the launcher
// token, the recent deaths, the status the pages see and the flags other parts set (stop
// requested, end of session announced, background mode).
//
// The mutex is held for a few field reads and writes only: never across a probe, a sleep,
// a spawn, a kill or an emission. A thread that finds it broken stops with the fatal error
// "supervisor poisoned".
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/cause_d_arret.h"
#include "backend/relances.h"
#include "backend/requete_locale.h"
#include "backend/statut.h"
#include "commun/evenements.h"
#include "plateforme/horloge.h"
#include "plateforme/mutex_cassable.h"
#include "plateforme/processus.h"
#include "plateforme/resultat.h"

namespace pelmorane::backend {

inline constexpr const char* kModuleDuJournal = "backend";
inline constexpr const char* kEvenementDuStatut = "backend-status";
inline constexpr const char* kEvenementDArretDeLEnvoi = "Local\\Pelmorane-arreter-l-envoi-de-fond";

// Every duration of the supervisor, so that tests run its minutes in milliseconds.
struct DureesDuSuperviseur {
  std::chrono::nanoseconds sonde_initiale = std::chrono::milliseconds(500);  // first probe, re-check
  std::chrono::nanoseconds sonde_courte = std::chrono::milliseconds(250);    // hand-over, readiness
  std::chrono::nanoseconds intervalle_de_preparation = std::chrono::milliseconds(250);
  std::chrono::nanoseconds limite_de_demarrage = std::chrono::seconds(60);
  std::chrono::nanoseconds limite_de_passation = std::chrono::seconds(15);
  std::chrono::nanoseconds limite_du_verrou = std::chrono::seconds(15);
  std::chrono::nanoseconds intervalle_du_verrou = std::chrono::milliseconds(250);
  std::chrono::nanoseconds tic_de_surveillance = std::chrono::milliseconds(500);
  std::chrono::nanoseconds sonde_de_surveillance = std::chrono::seconds(10);
  ReglageDeSurveillance surveillance{};
  BudgetDeRelance relances{};
  BudgetsDArretParMotif arret{};
  std::chrono::nanoseconds attente_apres_le_kill_d_une_relance = std::chrono::seconds(5);
};

// Where the program's resources are: $PELMORANE_RESSOURCES when set and not blank, else
// the folder "resources" beside the running executable.
Resultat<std::filesystem::path> dossier_des_ressources_du_programme();
// The program's log folder: the local application folder joined with "logs".
std::optional<std::filesystem::path> dossier_des_journaux_du_programme();

struct ConfigurationDuSuperviseur {
  AdresseDuMoteur adresse = kAdresseDuMoteur;
  // The engine is <resources>/backend-dist/backend.
  std::function<Resultat<std::filesystem::path>()> dossier_des_ressources = dossier_des_ressources_du_programme;
  // Resolved at each use, as the window layer may know it better later.
  std::function<std::filesystem::path()> dossier_de_donnees;
  std::function<std::optional<std::filesystem::path>()> dossier_des_journaux = dossier_des_journaux_du_programme;
  // The web view's engine version, handed to the engine; none or blank leaves it out.
  std::function<std::optional<std::string>()> version_du_navigateur;
  // Added after the launcher's own variables (tests point a simulated engine at its port).
  std::vector<plateforme::VariableDEnvironnement> environnement_en_plus;
  std::shared_ptr<plateforme::Horloge> horloge;
  // The program's one launcher of children; made by the supervisor when none is given.
  std::shared_ptr<plateforme::Lanceur> lanceur;
  DureesDuSuperviseur durees{};
};

struct EtatDuSuperviseur {
  std::optional<plateforme::Job> job;
  std::optional<plateforme::ProcessusEnfant> moteur;
  std::deque<plateforme::Instant> morts_recentes;
  std::optional<std::string> jeton;
  BackendStatus statut = Starting{0, 0};
  std::string nom_du_journal = "pelmorane";
  std::uint32_t tentatives = 0;
  std::uint32_t supervisions_en_cours = 0;
  bool arret_demande = false;
  bool fin_de_session_annoncee = false;
  bool mode_fond = false;
  bool priere_envoyee = false;
  bool relance_apres_priere_faite = false;
  // The stop under way ends the program: nothing may start an engine again (a retry
  // from the page while the program leaves would leave an engine behind it).
  bool sortie_engagee = false;
  // The engine of this process was stopped for an update that has not ended the program
  // (an install that failed): the status still says ready, but a retry may start it again.
  bool arrete_pour_la_mise_a_jour = false;
};

class Supervisor {
 public:
  explicit Supervisor(ConfigurationDuSuperviseur configuration = {});

  // Accessors; each holds the lock for its field only.
  bool arret_est_demande() const;
  bool fin_de_session_est_annoncee() const;
  void annoncer_la_fin_de_session() const;
  void annuler_la_fin_de_session() const;
  bool est_en_mode_fond() const;
  void choisir_le_mode_fond(bool mode_fond) const;
  void nommer_le_journal(std::string nom) const;
  void noter_la_priere() const;
  BackendStatus etat_actuel() const;
  std::optional<std::string> jeton_du_lanceur() const;
  std::uint32_t supervisions_en_cours() const;
  // The engine process this supervisor started and still holds, for diagnostics and tests.
  std::optional<pid_t> pid_du_moteur() const;

  // Runs `f` on the record under the lock; `f` must not sleep, do I/O or emit.
  template <class F>
  decltype(auto) avec_l_etat(F&& f) const {
    auto garde = verrouiller();
    return f(*garde);
  }

  // The same, doing nothing and answering false when the mutex is broken.
  bool avec_l_etat_si_intact(const std::function<void(EtatDuSuperviseur&)>& f) const;

  const ConfigurationDuSuperviseur& configuration() const;
  plateforme::Horloge& horloge() const;
  Resultat<std::shared_ptr<plateforme::Lanceur>> lanceur() const;
  std::filesystem::path dossier_de_donnees() const;
  // <log folder>/<log name>.log, or none when the log folder is unknown.
  std::optional<std::string> chemin_du_journal(const std::string& nom_du_journal) const;

  // Whether two handles reach the same record.
  bool operator==(const Supervisor& autre) const { return partage_ == autre.partage_; }

 private:
  struct Partage;
  plateforme::MutexCassable<EtatDuSuperviseur>::Garde verrouiller() const;
  std::shared_ptr<Partage> partage_;
};

// Held by one supervision run: the count of live runs drops by one when it goes (never
// below 0, and not at all when the mutex is broken).
class GardeDeSupervision {
 public:
  explicit GardeDeSupervision(Supervisor superviseur) : superviseur_(std::move(superviseur)) {}
  GardeDeSupervision(GardeDeSupervision&& autre) noexcept;
  GardeDeSupervision& operator=(GardeDeSupervision&&) = delete;
  GardeDeSupervision(const GardeDeSupervision&) = delete;
  GardeDeSupervision& operator=(const GardeDeSupervision&) = delete;
  ~GardeDeSupervision();

 private:
  std::optional<Supervisor> superviseur_;
};

// The watcher of the engine held in the record, if one is held: it wakes at the engine's end.
std::optional<plateforme::GuetteurDeFin> guetteur_du_moteur(const Supervisor& superviseur);
// Sleeps `duree` on the supervisor's clock, or less when the engine ends meanwhile.
void dormir_en_guettant(const Supervisor& superviseur, const std::optional<plateforme::GuetteurDeFin>& guetteur,
                        std::chrono::nanoseconds duree);

// Keeps the upload-failed marker, stores the status, releases the lock, then announces it.
void changer_l_etat(const Supervisor& superviseur, const std::shared_ptr<EmetteurDEvenements>& emetteur,
                    BackendStatus statut);
// Keeps the upload-failed marker (written by every failure in background mode, removed by
// every ready engine this process started), then logs the status and emits `backend-status`
// to the pages.
void publier_l_etat(const Supervisor& superviseur, const std::shared_ptr<EmetteurDEvenements>& emetteur,
                    const BackendStatus& statut);

// The listener of `backend-status` in the normal run: once the engine is ready (adopted or
// not), opens the media scope on a thread of its own; nothing in background mode.
void sur_l_etat_du_moteur(const Supervisor& superviseur, std::function<void()> ouvrir_la_portee_des_medias);

// Command `backend_status`.
nlohmann::ordered_json backend_status(const Supervisor& superviseur);

}  // namespace pelmorane::backend
