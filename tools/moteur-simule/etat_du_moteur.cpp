/*
 * Answers what the simulated engine should do at this moment and keeps its preferences in memory.
 * Switches are not cached: commutateurs_du_moment re-reads the control file on each call and lays
 * it over the launch configuration, so an edit takes effect without a restart. Preferences sit
 * behind mutex_ and leave only as copies. Delayed failures are timed from the instant recorded by
 * noter_le_debut_de_l_ecoute, so they cannot begin until it has been called.
 */
#include "etat_du_moteur.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace pelmorane::moteur_simule {

namespace {

// An empty optional means the file could not be opened; an empty file gives an empty string, which
// the callers then reject as JSON.
std::optional<std::string> lire_le_fichier(const std::filesystem::path& chemin) {
  std::ifstream flux(chemin, std::ios::binary);
  if (!flux) return std::nullopt;
  std::ostringstream tampon;
  tampon << flux.rdbuf();
  return tampon.str();
}

}  // namespace

nlohmann::json preferences_par_defaut() {
  return {
      {"localisation_de_la_borne", nullptr},
      {"mises_a_jour_automatiques", {{"actif", true}}},
      {"admin_language", "fr"},
      {"ui_preferences", {{"background_video_mode", "auto"}}},
  };
}

void fusionner(nlohmann::json& cible, const nlohmann::json& ajout) {
  if (!cible.is_object() || !ajout.is_object()) {
    cible = ajout;
    return;
  }
  for (const auto& [cle, valeur] : ajout.items()) {
    auto existant = cible.find(cle);
    // Recursion keeps the siblings of a changed key: merging {"ui_preferences": {"x": 1}} adds x
    // and leaves background_video_mode at "auto". A null value is stored as null and does not
    // remove the key.
    if (existant != cible.end() && existant->is_object() && valeur.is_object()) fusionner(*existant, valeur);
    else cible[cle] = valeur;
  }
}

// The later initialisers read configuration_ and scenario_, not the moved-from parameters. This
// works because the class declares those two members first, and members are built in declaration
// order.
Moteur::Moteur(Configuration configuration, Scenario scenario, JournalDuMoteur& journal, Console& console)
    : configuration_(std::move(configuration)),
      scenario_(std::move(scenario)),
      journal_(journal),
      console_(console),
      prise_(configuration_.dossier_de_sortie),
      livraison_(scenario_.livraison().value("capacite", 100),
                 scenario_.livraison().value("impression_si_panne", std::string("masquer")) == "masquer"),
      file_d_envoi_(configuration_.dossier_de_donnees, configuration_.nuage_d_envoi, journal_),
      preferences_(preferences_par_defaut()) {}

nlohmann::json Moteur::controle_du_moment() const {
  if (!configuration_.controle) return nullptr;
  const auto contenu = lire_le_fichier(*configuration_.controle);
  if (!contenu) return nullptr;
  // The last argument turns exceptions off, so bad JSON comes back as a discarded value.
  auto controle = nlohmann::json::parse(*contenu, nullptr, false);
  if (controle.is_discarded() || !controle.is_object()) {
    // Told once: a test that rewrites the file in place may be caught half-way.
    if (!controle_illisible_signale_.exchange(true))
      console_.dire_en_erreur("[moteur-simule] fichier de controle illisible (JSON objet attendu) : ignore");
    return nullptr;
  }
  return controle;
}

Commutateurs Moteur::commutateurs_du_moment() const {
  const auto controle = controle_du_moment();
  if (controle.is_null()) return configuration_.commutateurs;
  return appliquer_le_controle(configuration_.commutateurs, controle);
}

bool Moteur::est_fige(const Commutateurs& commutateurs) const {
  if (commutateurs.figement == Figement::Aucun) return false;
  return pannes_commencees(commutateurs);
}

bool Moteur::goutte_a_goutte(const Commutateurs& commutateurs) const {
  return commutateurs.goutte.count() > 0 && pannes_commencees(commutateurs);
}

bool Moteur::pannes_commencees(const Commutateurs& commutateurs) const {
  const auto ecoute = debut_de_l_ecoute_.load();
  // Zero means that listening has not been noted yet: only failures without a delay are then in
  // force. With a delay of 5 s, the answer is false before listening and 3 s into it, and true
  // from 5 s on.
  if (ecoute == 0) return commutateurs.figement_apres.count() == 0;
  const auto depuis = std::chrono::steady_clock::now() -
                      std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ecoute));
  return depuis >= commutateurs.figement_apres;
}

void Moteur::noter_le_debut_de_l_ecoute() {
  debut_de_l_ecoute_ = std::chrono::steady_clock::now().time_since_epoch().count();
}

nlohmann::json Moteur::preferences() const {
  std::lock_guard verrou(mutex_);
  return preferences_;
}

Resultat<nlohmann::json> Moteur::modifier_les_preferences(const nlohmann::json& modification) {
  if (!modification.is_object()) return echec("les preferences attendent un objet JSON");
  std::lock_guard verrou(mutex_);
  fusionner(preferences_, modification);
  // The copy is made while the lock is still held, so the caller gets the result of its own merge
  // without a later change mixed in.
  return preferences_;
}

Statut Moteur::charger_les_preferences(const std::filesystem::path& fichier) {
  const auto contenu = lire_le_fichier(fichier);
  if (!contenu) return echec("fichier de preferences illisible : " + fichier.string());
  auto lues = nlohmann::json::parse(*contenu, nullptr, false);
  if (lues.is_discarded() || !lues.is_object())
    return echec("fichier de preferences sans objet JSON : " + fichier.string());
  std::lock_guard verrou(mutex_);
  // The file replaces the defaults instead of merging into them: a key it leaves out is absent
  // afterwards.
  preferences_ = std::move(lues);
  return {};
}

void Moteur::terminer(int code, std::string_view raison) {
  if (termine_.exchange(true)) {
    // Another thread is ending the process: wait for it.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  journal_.noter("sortie", {{"code", code}, {"raison", raison}});
  console_.dire_en_erreur("[moteur-simule] sortie (code " + std::to_string(code) + ") : " + std::string(raison));
  // _Exit runs no destructors or exit handlers, so threads still at work do not see their objects
  // destroyed under them.
  std::_Exit(code);
}

}  // namespace pelmorane::moteur_simule
