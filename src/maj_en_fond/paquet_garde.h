#pragma once
// The background update's state, `MiseAJourEnFond`: the update package that a background
// round downloaded and keeps on disk until it is installed or dropped, with three flags (a
// download is under way, an installation failed in this run, the start-up review has
// begun). Every operation on the state is here; the rounds, the start-up review and the
// installs call them and never touch the fields.
//
// Nothing of the state goes to disk: what outlives the process is the package file in the
// folder "mise-a-jour-telechargee" of the data folder, which the next run's start-up review
// finds again.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "commun/mise_a_jour.h"
#include "plateforme/mutex_cassable.h"

namespace pelmorane::maj_en_fond {

inline constexpr std::string_view kDossierDesPaquets = "mise-a-jour-telechargee";

// A kept package: the update facility's description of that version (handed back unchanged
// to its install step) and the package file.
struct PaquetGarde {
  mise_a_jour::DescriptionDeMiseAJour description;
  std::filesystem::path fichier;
};

struct EtatDuPaquet {
  std::optional<PaquetGarde> paquet_garde;
  // A round is downloading: keeps two rounds from downloading at once.
  bool telechargement_en_cours = false;
  // An installation of the kept package failed during this run; never cleared.
  bool installation_ratee = false;
  // The data folder or the package folder was found open to others (dossiers_de_maj.h):
  // no update work for the rest of the run; never cleared.
  bool dossiers_refuses = false;
};

// A handle on two shared parts; copies share both. The managed state holds one, and each
// thread or command that works on the state holds a copy while it works.
class MiseAJourEnFond {
 public:
  std::shared_ptr<plateforme::MutexCassable<EtatDuPaquet>> etat_du_paquet;
  // Whether the start-up review has begun in this process. Held for the whole review;
  // always taken before `etat_du_paquet`, never while holding it.
  std::shared_ptr<plateforme::MutexCassable<bool>> examen_fait;
  // Held by a round while it writes and renames a package, and by the start-up review while
  // it lists and deletes: the review never sees a half-written file. Taken after
  // `examen_fait` and before `etat_du_paquet`.
  std::shared_ptr<std::mutex> dossier;
};

// A fresh state: nothing kept, every flag false.
MiseAJourEnFond MiseAJourEnFond_nouveau();

// The kept package's version, copied; none when nothing is kept or the state is broken.
std::optional<std::string> version_prete(const MiseAJourEnFond& etat);
void noter_l_installation_ratee(const MiseAJourEnFond& etat);
// True also when the state is broken, so that nothing tries to install from it.
bool installation_deja_ratee(const MiseAJourEnFond& etat);
// Keeps the package in place of the one kept until then, whose file is deleted (unless it
// is the new package's own file). A broken state drops the package and leaves its file.
void garder_le_paquet(const MiseAJourEnFond& etat, PaquetGarde paquet);
// Takes the kept package out, deletes its file and logs it; nothing when none is kept.
void oublier_le_paquet(const MiseAJourEnFond& etat);
// This round may download (true) unless another one is, or the state is broken.
bool commencer_le_telechargement(const MiseAJourEnFond& etat);
// The download is over; a package it produced is kept as `garder_le_paquet` keeps it.
void finir_le_telechargement(const MiseAJourEnFond& etat, std::optional<PaquetGarde> paquet);

// The review's lock, held until the review is over.
using ExamenEnCours = plateforme::MutexCassable<bool>::Garde;
// The lock when this caller is the first to review in this process; none when a review has
// begun before (the caller waits for its end) or the flag is broken.
std::optional<ExamenEnCours> entrer_dans_l_examen(const MiseAJourEnFond& etat);

// The data folder of the running application (the framework's local application-data
// folder for the identifier).
std::filesystem::path dossier_de_donnees_de_l_app();

// <data folder>/mise-a-jour-telechargee
std::filesystem::path dossier_des_paquets(const std::filesystem::path& dossier_de_donnees);
// <package folder>/Pelmorane_<version>.paquet, and the ".partiel" file a download is
// written to first. Only a version the check can read (a semantic version: digits,
// letters, ".", "-" and "+") becomes part of a path: none for any other text.
std::optional<std::filesystem::path> chemin_du_paquet(const std::filesystem::path& dossier_de_donnees,
                                                      std::string_view version);
std::optional<std::filesystem::path> chemin_du_paquet_partiel(const std::filesystem::path& dossier_de_donnees,
                                                              std::string_view version);

}  // namespace pelmorane::maj_en_fond
