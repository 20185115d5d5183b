/*
 * Keeps the shared record of the supervised engine and passes its status on. Copies of a
 * Supervisor reach one Partage, whose configuration and launcher are set at construction, while
 * the record changes under the mutex. A status change first updates the upload-failed marker on
 * disk, then the record, then the log and the pages, with the mutex free during file work and
 * emission. Listeners and the status command read the record back, so it must be stored before it
 * is announced.
 */
#include "backend/superviseur.h"

#include <unistd.h>

#include <cstdlib>

#include "backend/donnees.h"
#include "commun/marqueurs.h"
#include "plateforme/fils.h"
#include "plateforme/journal.h"

namespace pelmorane::backend {

namespace {

std::string sans_blancs(std::string_view texte) {
  const auto debut = texte.find_first_not_of(" \t\r\n\f\v");
  // Empty or all-blank text has no first character to keep; without this return, substr would be
  // given npos and throw.
  if (debut == std::string_view::npos) return {};
  const auto fin = texte.find_last_not_of(" \t\r\n\f\v");
  return std::string(texte.substr(debut, fin - debut + 1));
}

}  // namespace

Resultat<std::filesystem::path> dossier_des_ressources_du_programme() {
  // Trimming serves only to tell whether the value is blank; the path returned is the value as
  // set, outer spaces included.
  if (const char* valeur = std::getenv("PELMORANE_RESSOURCES"); valeur != nullptr && !sans_blancs(valeur).empty()) {
    return std::filesystem::path(valeur);
  }
  std::error_code erreur;
  // On Linux this link names the running executable, so the folder does not depend on the working
  // directory. The error_code form reports a failed read through the result instead of throwing.
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", erreur);
  if (erreur) return echec("chemin du programme illisible (" + erreur.message() + ")");
  return executable.parent_path() / "resources";
}

std::optional<std::filesystem::path> dossier_des_journaux_du_programme() {
  return dossier_local_de_l_application() / "logs";
}

// One instance is shared by all copies of a Supervisor and lives until the last of them goes. Only
// etat is behind the mutex; the other two fields are read without it and so must not change after
// construction.
struct Supervisor::Partage {
  Partage(ConfigurationDuSuperviseur c, Resultat<std::shared_ptr<plateforme::Lanceur>> l)
      : configuration(std::move(c)), lanceur(std::move(l)) {}
  ConfigurationDuSuperviseur configuration;
  Resultat<std::shared_ptr<plateforme::Lanceur>> lanceur;
  mutable plateforme::MutexCassable<EtatDuSuperviseur> etat;
};

Supervisor::Supervisor(ConfigurationDuSuperviseur configuration) {
  if (!configuration.horloge) {
    // The system clock is not owned here, so the pointer gets a deleter that does nothing; the
    // default one would delete an object that was not allocated for it.
    configuration.horloge = std::shared_ptr<plateforme::Horloge>(&plateforme::horloge_systeme(), [](auto*) {});
  }
  if (!configuration.dossier_de_donnees) configuration.dossier_de_donnees = dossier_local_de_l_application;
  // An empty function means no log folder, and failures then carry no log path. It differs from
  // leaving the field alone, whose default is the program's own log folder.
  if (!configuration.dossier_des_journaux) configuration.dossier_des_journaux = [] {
    return std::optional<std::filesystem::path>();
  };
  if (!configuration.dossier_des_ressources) configuration.dossier_des_ressources = dossier_des_ressources_du_programme;
  // A launcher that cannot be made does not fail the construction: the error is kept and handed to
  // whoever calls lanceur(). This must come before the configuration is moved away below.
  Resultat<std::shared_ptr<plateforme::Lanceur>> lanceur =
      configuration.lanceur ? Resultat<std::shared_ptr<plateforme::Lanceur>>(configuration.lanceur)
                            : plateforme::Lanceur::creer();
  partage_ = std::make_shared<Partage>(std::move(configuration), std::move(lanceur));
}

plateforme::MutexCassable<EtatDuSuperviseur>::Garde Supervisor::verrouiller() const {
  auto garde = partage_->etat.verrouiller();
  if (!garde) plateforme::erreur_fatale("supervisor poisoned");
  return std::move(*garde);
}

// For callers that must not end the program on a broken mutex, such as a destructor; verrouiller,
// behind avec_l_etat, stops it instead.
bool Supervisor::avec_l_etat_si_intact(const std::function<void(EtatDuSuperviseur&)>& f) const {
  auto garde = partage_->etat.verrouiller();
  if (!garde) return false;
  f(**garde);
  return true;
}

bool Supervisor::arret_est_demande() const {
  return avec_l_etat([](EtatDuSuperviseur& e) { return e.arret_demande; });
}
bool Supervisor::fin_de_session_est_annoncee() const {
  return avec_l_etat([](EtatDuSuperviseur& e) { return e.fin_de_session_annoncee; });
}
// Const here means that the handle keeps its record; the record itself is changed, for every copy
// of this Supervisor.
void Supervisor::annoncer_la_fin_de_session() const {
  avec_l_etat([](EtatDuSuperviseur& e) { e.fin_de_session_annoncee = true; });
}
void Supervisor::annuler_la_fin_de_session() const {
  avec_l_etat([](EtatDuSuperviseur& e) { e.fin_de_session_annoncee = false; });
}
bool Supervisor::est_en_mode_fond() const {
  return avec_l_etat([](EtatDuSuperviseur& e) { return e.mode_fond; });
}
void Supervisor::choisir_le_mode_fond(bool mode_fond) const {
  avec_l_etat([&](EtatDuSuperviseur& e) { e.mode_fond = mode_fond; });
}
void Supervisor::nommer_le_journal(std::string nom) const {
  avec_l_etat([&](EtatDuSuperviseur& e) { e.nom_du_journal = std::move(nom); });
}
void Supervisor::noter_la_priere() const {
  avec_l_etat([](EtatDuSuperviseur& e) { e.priere_envoyee = true; });
}
// The lambda returns by value, so the status is copied while the lock is held. A reference would
// let the caller read the record after its release.
BackendStatus Supervisor::etat_actuel() const {
  return avec_l_etat([](EtatDuSuperviseur& e) { return e.statut; });
}
std::optional<std::string> Supervisor::jeton_du_lanceur() const {
  return avec_l_etat([](EtatDuSuperviseur& e) { return e.jeton; });
}
std::uint32_t Supervisor::supervisions_en_cours() const {
  return avec_l_etat([](EtatDuSuperviseur& e) { return e.supervisions_en_cours; });
}
std::optional<pid_t> Supervisor::pid_du_moteur() const {
  return avec_l_etat([](EtatDuSuperviseur& e) -> std::optional<pid_t> {
    if (!e.moteur) return std::nullopt;
    return e.moteur->pid();
  });
}

const ConfigurationDuSuperviseur& Supervisor::configuration() const { return partage_->configuration; }
plateforme::Horloge& Supervisor::horloge() const { return *partage_->configuration.horloge; }
Resultat<std::shared_ptr<plateforme::Lanceur>> Supervisor::lanceur() const { return partage_->lanceur; }
std::filesystem::path Supervisor::dossier_de_donnees() const { return partage_->configuration.dossier_de_donnees(); }

// The name comes from the caller and the record is not read, so a later nommer_le_journal does not
// alter a path already built.
std::optional<std::string> Supervisor::chemin_du_journal(const std::string& nom_du_journal) const {
  const auto dossier = partage_->configuration.dossier_des_journaux();
  if (!dossier) return std::nullopt;
  return (*dossier / (nom_du_journal + ".log")).string();
}

// The exchange empties the source, so that its destructor does nothing. A plain move would leave
// its optional engaged around a Supervisor without a record, which that destructor would then use.
GardeDeSupervision::GardeDeSupervision(GardeDeSupervision&& autre) noexcept
    : superviseur_(std::exchange(autre.superviseur_, std::nullopt)) {}

GardeDeSupervision::~GardeDeSupervision() {
  if (!superviseur_) return;
  // A broken record is left alone: the count no longer means anything, and a guard must
  // not fail while a failure unwinds.
  superviseur_->avec_l_etat_si_intact([](EtatDuSuperviseur& e) {
    // The count is unsigned: taking 1 from 0 would give 4294967295. The constructor adds nothing,
    // so the run must have been counted before its guard is made.
    if (e.supervisions_en_cours > 0) e.supervisions_en_cours -= 1;
  });
}

// The watcher is taken under the lock and used after its release, so a long wait for the engine's
// end does not block the other threads.
std::optional<plateforme::GuetteurDeFin> guetteur_du_moteur(const Supervisor& superviseur) {
  return superviseur.avec_l_etat([](EtatDuSuperviseur& e) -> std::optional<plateforme::GuetteurDeFin> {
    if (!e.moteur) return std::nullopt;
    return e.moteur->guetteur();
  });
}

void dormir_en_guettant(const Supervisor& superviseur, const std::optional<plateforme::GuetteurDeFin>& guetteur,
                        std::chrono::nanoseconds duree) {
  auto& horloge = superviseur.horloge();
  // Without an engine to watch, nothing can shorten the sleep.
  if (!guetteur) return horloge.dormir(duree);
  horloge.dormir_sauf_evenement(duree, [&](std::chrono::nanoseconds d) { return guetteur->attendre(d); });
}

namespace {

// The upload-failed marker follows the status: written by every failure in background mode,
// removed by every ready engine this process started. It is kept before anyone can see the
// status, since whoever sees a failure may end the process.
void tenir_le_marqueur_d_echec(const Supervisor& superviseur, const BackendStatus& statut) {
  const bool echec = est_en_echec(statut);
  const bool pret_lance = est_pret_et_lance(statut);
  // Starting and an adopted engine leave the marker as it stands.
  if (!echec && !pret_lance) return;
  const bool mode_fond = superviseur.est_en_mode_fond();
  // The mode matters for failures only: a failure in normal mode writes nothing, while a ready
  // engine started here removes the marker in either mode.
  if (echec && !mode_fond) return;
  const auto dossier = superviseur.dossier_de_donnees();
  const auto marqueur = envoi_de_fond::chemin_du_marqueur(dossier, envoi_de_fond::kMarqueurDEchecEnFond);
  if (echec) {
    journal::avertissement(kModuleDuJournal,
                           "[backend-supervisor] l'envoi de fond a echoue : pas de nouvel essai avant une heure");
    envoi_de_fond::poser_un_marqueur(dossier, marqueur, envoi_de_fond::kMarqueurDEchecEnFond.contenu,
                                     envoi_de_fond::kMarqueurDEchecEnFond.libelle);
  } else {
    envoi_de_fond::retirer_un_marqueur(marqueur, envoi_de_fond::kMarqueurDEchecEnFond.libelle);
  }
}

void annoncer_l_etat(const std::shared_ptr<EmetteurDEvenements>& emetteur, const BackendStatus& statut) {
  journal::info(kModuleDuJournal, "[backend-supervisor] " + forme_de_debogage(statut));
  if (emetteur) {
    // A refused emission is only logged; the stored status stands, and a page can still ask for it
    // through backend_status.
    if (auto emis = emetteur->emettre(kEvenementDuStatut, forme_de_fil(statut)); !emis) {
      journal::avertissement(kModuleDuJournal, "[backend-supervisor] emit backend-status a echoue: " + emis.error());
    }
  }
}

}  // namespace

void changer_l_etat(const Supervisor& superviseur, const std::shared_ptr<EmetteurDEvenements>& emetteur,
                    BackendStatus statut) {
  tenir_le_marqueur_d_echec(superviseur, statut);
  // The status is copied, not moved, since it is announced next. That happens after the lock is
  // released, because a listener reading the record back would need the same mutex.
  superviseur.avec_l_etat([&](EtatDuSuperviseur& e) { e.statut = statut; });
  annoncer_l_etat(emetteur, statut);
}

// Does not store the status: the caller must have put it in the record already, or backend_status
// and the listeners would still see the older one.
void publier_l_etat(const Supervisor& superviseur, const std::shared_ptr<EmetteurDEvenements>& emetteur,
                    const BackendStatus& statut) {
  tenir_le_marqueur_d_echec(superviseur, statut);
  annoncer_l_etat(emetteur, statut);
}

void sur_l_etat_du_moteur(const Supervisor& superviseur, std::function<void()> ouvrir_la_portee_des_medias) {
  if (superviseur.est_en_mode_fond()) return;
  // The status is read from the record and not from the event, so what counts is the state at the
  // time of the call.
  if (!est_pret(superviseur.etat_actuel())) return;
  auto fil = plateforme::lancer_un_fil("", std::move(ouvrir_la_portee_des_medias));
  if (!fil) plateforme::erreur_fatale("failed to spawn thread");
}

nlohmann::ordered_json backend_status(const Supervisor& superviseur) {
  // A stop for an update publishes nothing, so after an update that did not end the program
  // the stored "ready" is out of date: a page that asks then (reloaded, its renderer back
  // from a crash) must see an engine to start again, not a kiosk ready for guests.
  const auto [statut, arrete] = superviseur.avec_l_etat(
      [](EtatDuSuperviseur& e) { return std::pair(e.statut, e.arrete_pour_la_mise_a_jour); });
  // Only a stored ready is replaced, and only in the answer: the page gets "failed" with
  // "processus_mort" and a null log path, while the record keeps its status. Starting and Failed
  // go out unchanged even when the flag is set.
  if (arrete && est_pret(statut))
    return forme_de_fil(Failed{"le moteur a ete arrete pour une mise a jour qui n'a pas abouti", ReasonCode::ProcessusMort, std::nullopt});
  return forme_de_fil(statut);
}

}  // namespace pelmorane::backend
