/*
 * Holds the kept package and its flags behind a breakable lock shared by the copies of a
 * `MiseAJourEnFond`. A download is claimed with `commencer_le_telechargement` and must be closed
 * with `finir_le_telechargement`, which also stores the result. Replacing or forgetting a package
 * swaps the record under the lock and deletes the old file after its release. With a broken lock,
 * the queries give the answer that leads to no install and no download.
 */
#include "maj_en_fond/paquet_garde.h"

#include <system_error>

#include "backend/donnees.h"
#include "plateforme/journal.h"

namespace pelmorane::maj_en_fond {

namespace fs = std::filesystem;

namespace {

constexpr const char* kModule = "maj_en_fond";

// The comparison by text comes first because it needs no file on disk: `a/./b` and `a/b` match
// even when neither exists. `fs::equivalent` then catches two paths that lead to one file through
// a link. An error there counts as different files.
bool meme_fichier(const fs::path& a, const fs::path& b) {
  if (a.lexically_normal() == b.lexically_normal()) return true;
  std::error_code erreur;
  return fs::equivalent(a, b, erreur) && !erreur;
}

// A package taken out of the state: its file goes, unless it is the file of the package
// kept in its place (the same version kept twice), which would lose the package just kept.
void lacher(std::optional<PaquetGarde> ancien, const fs::path& fichier_garde) {
  if (!ancien || meme_fichier(ancien->fichier, fichier_garde)) return;
  std::error_code ignoree;
  fs::remove(ancien->fichier, ignoree);
}

}  // namespace

// The three parts are allocated here because the operations below dereference them without a null
// test; a default-constructed handle would crash them.
MiseAJourEnFond MiseAJourEnFond_nouveau() {
  MiseAJourEnFond etat;
  etat.etat_du_paquet = std::make_shared<plateforme::MutexCassable<EtatDuPaquet>>();
  etat.examen_fait = std::make_shared<plateforme::MutexCassable<bool>>(false);
  etat.dossier = std::make_shared<std::mutex>();
  return etat;
}

std::optional<std::string> version_prete(const MiseAJourEnFond& etat) {
  auto garde = etat.etat_du_paquet->verrouiller();
  if (!garde || !(*garde)->paquet_garde) return std::nullopt;
  return (*garde)->paquet_garde->description.version;
}

void noter_l_installation_ratee(const MiseAJourEnFond& etat) {
  if (auto garde = etat.etat_du_paquet->verrouiller()) (*garde)->installation_ratee = true;
}

bool installation_deja_ratee(const MiseAJourEnFond& etat) {
  auto garde = etat.etat_du_paquet->verrouiller();
  return !garde || (*garde)->installation_ratee;
}

void garder_le_paquet(const MiseAJourEnFond& etat, PaquetGarde paquet) {
  // Copied before `paquet` is moved into the state, since the path is still needed afterwards to
  // spare the new file.
  const fs::path fichier_garde = paquet.fichier;
  std::optional<PaquetGarde> ancien;
  {
    auto garde = etat.etat_du_paquet->verrouiller();
    if (!garde) return;
    ancien = std::exchange((*garde)->paquet_garde, std::move(paquet));
  }
  lacher(std::move(ancien), fichier_garde);
}

void oublier_le_paquet(const MiseAJourEnFond& etat) {
  std::optional<PaquetGarde> oublie;
  {
    auto garde = etat.etat_du_paquet->verrouiller();
    if (!garde) return;
    // Taking the package out under the lock means that of two concurrent callers one gets it and
    // deletes the file, while the other finds nothing and returns.
    oublie = std::exchange((*garde)->paquet_garde, std::nullopt);
  }
  if (!oublie) return;
  std::error_code ignoree;
  fs::remove(oublie->fichier, ignoree);
  journal::info(kModule, "[maj-auto] mise a jour " + oublie->description.version + " oubliee (fichier supprime)");
}

bool commencer_le_telechargement(const MiseAJourEnFond& etat) {
  auto garde = etat.etat_du_paquet->verrouiller();
  if (!garde || (*garde)->telechargement_en_cours) return false;
  (*garde)->telechargement_en_cours = true;
  return true;
}

void finir_le_telechargement(const MiseAJourEnFond& etat, std::optional<PaquetGarde> paquet) {
  const std::optional<fs::path> fichier_garde = paquet ? std::optional(paquet->fichier) : std::nullopt;
  const std::string version = paquet ? paquet->description.version : std::string();
  std::optional<PaquetGarde> ancien;
  {
    auto garde = etat.etat_du_paquet->verrouiller();
    if (!garde) return;
    (*garde)->telechargement_en_cours = false;
    // Tested after the flag is cleared: a download that produced nothing leaves the earlier
    // package kept and still lets a later round try again.
    if (!paquet) return;
    ancien = std::exchange((*garde)->paquet_garde, std::move(paquet));
  }
  // Logged once the lock is let go: nothing that writes to disk runs under it.
  journal::info(kModule, "[maj-auto] version " + version + " prete a installer");
  // `fichier_garde` has a value here, because the function has already returned when no package
  // came in.
  lacher(std::move(ancien), *fichier_garde);
}

std::optional<ExamenEnCours> entrer_dans_l_examen(const MiseAJourEnFond& etat) {
  auto garde = etat.examen_fait->verrouiller();
  // `*garde` is the lock's guard and `**garde` the flag. The flag is set on entry, so a review
  // that stops halfway is not started a second time in this process.
  if (!garde || **garde) return std::nullopt;
  **garde = true;
  // Moving the guard out keeps the lock held after this function returns. Releasing it here would
  // let a second caller go on before the review is done.
  return std::move(*garde);
}

fs::path dossier_de_donnees_de_l_app() { return backend::dossier_local_de_l_application(); }

fs::path dossier_des_paquets(const fs::path& dossier_de_donnees) { return dossier_de_donnees / kDossierDesPaquets; }

std::optional<fs::path> chemin_du_paquet(const fs::path& dossier_de_donnees, std::string_view version) {
  if (!mise_a_jour::lire_la_version(version)) return std::nullopt;
  return dossier_des_paquets(dossier_de_donnees) / ("Pelmorane_" + std::string(version) + ".paquet");
}

std::optional<fs::path> chemin_du_paquet_partiel(const fs::path& dossier_de_donnees, std::string_view version) {
  auto chemin = chemin_du_paquet(dossier_de_donnees, version);
  // The text after the last dot is replaced, so `Pelmorane_1.2.3.paquet` becomes
  // `Pelmorane_1.2.3.partiel` and the version's own dots stay. Both names share a folder, which
  // lets a finished download be renamed into place.
  if (chemin) chemin->replace_extension("partiel");
  return chemin;
}

}  // namespace pelmorane::maj_en_fond
