/*
 * Creates the update folders and judges whether they may be used. The judgement looks at the
 * folders on the disk at each call until one is refused; from then on the flag in the shared
 * package state answers without touching the disk. That state is locked for short moments only,
 * never during the folder checks or the logging.
 */
#include "maj_en_fond/dossiers_de_maj.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "plateforme/journal.h"

namespace pelmorane::maj_en_fond {

namespace fs = std::filesystem;

namespace {

constexpr const char* kModule = "maj_en_fond";

}  // namespace

Statut controler_le_dossier(const fs::path& dossier) {
  struct stat etat {};
  // lstat describes a link itself, so a link to a proper folder fails the folder test below
  // instead of passing for its target.
  if (::lstat(dossier.c_str(), &etat) != 0) {
    // Missing, or under a file: nothing there for anyone to plant, and nothing we could write.
    if (errno == ENOENT || errno == ENOTDIR) return {};
    // Any other failure, such as a denied path, refuses the folder, since its owner and mode are
    // unknown.
    return echec(std::error_code(errno, std::generic_category()).message());
  }
  if (!S_ISDIR(etat.st_mode)) return echec("pas un dossier");
  if (etat.st_uid != ::geteuid()) return echec("autre proprietaire");
  if ((etat.st_mode & (S_IWGRP | S_IWOTH)) != 0) return echec("ouvert aux autres");
  return {};
}

Statut creer_le_dossier_des_paquets(const fs::path& dossier_de_donnees) {
  std::error_code erreur;
  fs::create_directories(dossier_de_donnees, erreur);
  if (erreur) return echec(erreur.message());
  const fs::path paquets = dossier_des_paquets(dossier_de_donnees);
  // The mode is given at creation, so the folder is never open to others, even briefly. An
  // existing entry of any kind passes here, even a file.
  if (::mkdir(paquets.c_str(), 0700) != 0 && errno != EEXIST)
    return echec(std::error_code(errno, std::generic_category()).message());
  return {};
}

bool dossiers_de_maj_surs(const MiseAJourEnFond& etat, const fs::path& dossier_de_donnees) {
  {
    auto garde = etat.etat_du_paquet->verrouiller();
    if (!garde || (*garde)->dossiers_refuses) return false;
  }
  std::optional<fs::path> refuse;
  // The data folder comes first: when both are bad, it is the one named in the warning.
  for (const auto& dossier : {dossier_de_donnees, dossier_des_paquets(dossier_de_donnees)})
    if (!controler_le_dossier(dossier)) {
      refuse = dossier;
      break;
    }
  if (!refuse) return true;
  bool premier_refus = false;
  {
    auto garde = etat.etat_du_paquet->verrouiller();
    if (!garde) return false;
    // The exchange returns the former flag under the lock, so when two threads find a bad folder
    // together, just one of them logs it.
    premier_refus = !std::exchange((*garde)->dossiers_refuses, true);
  }
  if (premier_refus)
    journal::avertissement(kModule, "[maj-auto] dossier " + refuse->string() +
                                        " refuse (autre proprietaire ou ouvert aux autres) : pas de mise a jour");
  return false;
}

}  // namespace pelmorane::maj_en_fond
