/*
 * Chooses the folder of a user's named objects, then makes and checks it on disk.
 * dossier_d_execution and maison_du_compte read the system's facts, emplacement_des_objets_nommes
 * turns them into a base and a folder without touching the disk, and preparer_l_emplacement walks
 * from one to the other. The walk goes from the top down, so each folder is checked before
 * anything is made inside it, and the first refusal stops it.
 */
#include "plateforme/linux/emplacement_des_objets_nommes.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <vector>

namespace pelmorane::plateforme::linux_ {

namespace {

std::filesystem::path dossier_d_execution_de(uid_t uid) { return "/run/user/" + std::to_string(uid); }

std::string texte_d_erreur(int erreur) { return std::strerror(erreur); }

// Checks (or makes) one folder of the way. `dernier`: the folder of the objects itself,
// which nobody else may even enter; the folders above it only need to be the user's and
// closed to writing by others, so that none can be swapped for another.
Statut preparer_un_dossier(const std::filesystem::path& dossier, bool creer, bool dernier, int* manquant) {
  // A folder that already exists, or that another run makes at the same moment, is no error here:
  // it goes through the same checks below as a new one.
  if (creer && ::mkdir(dossier.c_str(), 0700) != 0 && errno != EEXIST) {
    return echec("impossible de créer le dossier des objets nommés « " + dossier.string() + " » : " +
                 texte_d_erreur(errno));
  }
  struct stat etat {};
  // lstat: a symbolic link put there by someone else must not lead us elsewhere.
  if (::lstat(dossier.c_str(), &etat) != 0) {
    // A folder refused for its type, owner or mode leaves `manquant` as the caller set it.
    if (manquant != nullptr) *manquant = errno;
    return echec("dossier des objets nommés « " + dossier.string() + " » inaccessible : " + texte_d_erreur(errno));
  }
  if (!S_ISDIR(etat.st_mode)) {
    return echec("« " + dossier.string() + " » n'est pas un dossier : objets nommés refusés");
  }
  if (etat.st_uid != ::geteuid()) {
    return echec("le dossier des objets nommés « " + dossier.string() + " » appartient à un autre utilisateur");
  }
  // Mode 0755 passes for a folder on the way, since 0755 & S_IWOTH is 0, but not for the last one,
  // since 0755 & 077 is 055; 0700 passes for both.
  if ((etat.st_mode & (dernier ? 077 : S_IWOTH)) != 0) {
    return echec("le dossier des objets nommés « " + dossier.string() + " » est ouvert aux autres utilisateurs");
  }
  return {};
}

}  // namespace

Resultat<std::filesystem::path> preparer_l_emplacement(const EmplacementDesObjetsNommes& emplacement, bool creer,
                                                       int* manquant) {
  // Only this one folder is made: its parent must exist already.
  if (emplacement.base.empty()) {
    if (auto prepare = preparer_un_dossier(emplacement.dossier, creer, true, manquant); !prepare) {
      return echec(prepare.error());
    }
    return emplacement.dossier;
  }
  // The base may be reached through links set by the administrator (a home under /home
  // linked elsewhere): it is checked where it really is.
  std::error_code erreur;
  // Fails when the base does not exist; the base is never created, even with `creer`.
  const auto base = std::filesystem::canonical(emplacement.base, erreur);
  struct stat etat {};
  if (erreur || ::lstat(base.c_str(), &etat) != 0) {
    if (manquant != nullptr) *manquant = ENOENT;
    return echec("dossier des objets nommés : « " + emplacement.base.string() + " » inaccessible" +
                 (erreur ? " : " + erreur.message() : std::string()));
  }
  if (!S_ISDIR(etat.st_mode) || (etat.st_uid != ::geteuid() && etat.st_uid != 0) || (etat.st_mode & S_IWOTH) != 0) {
    return echec("dossier des objets nommés refusé : « " + emplacement.base.string() +
                 " » n'est pas un dossier fermé aux autres utilisateurs");
  }
  std::filesystem::path chemin = base;
  // Relative to the base as given, then added to the resolved one. With /home/u linked to /data/u,
  // the folder /home/u/.local/share gives ".local/share", so /data/u/.local and then
  // /data/u/.local/share are checked.
  const auto suite = emplacement.dossier.lexically_relative(emplacement.base);
  for (auto composant = suite.begin(); composant != suite.end(); ++composant) {
    chemin /= *composant;
    const bool dernier = std::next(composant) == suite.end();
    if (auto prepare = preparer_un_dossier(chemin, creer, dernier, manquant); !prepare) return echec(prepare.error());
  }
  return chemin;
}

Resultat<EmplacementDesObjetsNommes> emplacement_des_objets_nommes(const std::optional<std::string>& choisi,
                                                                   uid_t uid, DossierDExecution execution,
                                                                   const std::optional<std::string>& maison) {
  if (choisi && !choisi->empty()) return EmplacementDesObjetsNommes{{}, *choisi};
  if (execution == DossierDExecution::AuUtilisateur) {
    const auto base = dossier_d_execution_de(uid);
    return EmplacementDesObjetsNommes{base, base / "pelmorane"};
  }
  // Both Absent and Refuse come here: a run-time folder that is refused leads to the home, not to
  // an error.
  if (!maison || maison->empty()) {
    return echec("objets nommés sans dossier : ni " + dossier_d_execution_de(uid).string() +
                 " à l'utilisateur, ni dossier personnel au compte " + std::to_string(uid));
  }
  std::filesystem::path base = std::filesystem::path(*maison).lexically_normal();
  // "/home/u/" has an empty last component and becomes "/home/u". "/" stays "/" and is refused
  // below.
  if (!base.has_filename()) base = base.parent_path();
  if (!base.is_absolute() || base == base.root_path()) {
    return echec("objets nommés sans dossier : le dossier personnel du compte " + std::to_string(uid) + " « " +
                 *maison + " » n'est pas utilisable");
  }
  return EmplacementDesObjetsNommes{base, base / ".local/share/com.pelmorane.desktop/objets-nommes"};
}

DossierDExecution dossier_d_execution(uid_t uid) {
  struct stat etat {};
  if (::lstat(dossier_d_execution_de(uid).c_str(), &etat) != 0) {
    // Only a missing folder is Absent; another failure, such as a denied access, gives Refuse.
    return errno == ENOENT ? DossierDExecution::Absent : DossierDExecution::Refuse;
  }
  // The owner is compared with the `uid` given, while preparer_l_emplacement compares with the
  // effective user, so the two should be the same user. Group writing is refused too: 0770 gives
  // Refuse.
  if (!S_ISDIR(etat.st_mode) || etat.st_uid != uid || (etat.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return DossierDExecution::Refuse;
  }
  return DossierDExecution::AuUtilisateur;
}

std::optional<std::string> maison_du_compte(uid_t uid) {
  const long suggere = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives only a hint, or -1 when it has none.
  std::vector<char> tampon(suggere > 0 ? static_cast<std::size_t>(suggere) : 16384);
  for (;;) {
    passwd compte{};
    passwd* trouve = nullptr;
    const int erreur = ::getpwuid_r(uid, &compte, tampon.data(), tampon.size(), &trouve);
    // Doubles the buffer while the entry does not fit: from 16384 bytes, six doublings reach the
    // limit of 1 MiB, where ERANGE ends the search with nullopt.
    if (erreur == ERANGE && tampon.size() < (1u << 20)) {
      tampon.resize(tampon.size() * 2);
      continue;
    }
    // An unknown uid is not an error for getpwuid_r: it returns 0 and leaves `trouve` null.
    if (erreur != 0 || trouve == nullptr || compte.pw_dir == nullptr) return std::nullopt;
    // Copied, because pw_dir points into `tampon`, which ends with this call.
    return std::string(compte.pw_dir);
  }
}

}  // namespace pelmorane::plateforme::linux_
