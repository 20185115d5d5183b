/*
 * Turns an absolute folder path whose end may not exist yet into a real path. The loop splits it
 * at the first component the system reports missing; the existing part then goes through stat and
 * realpath, and the missing rest is appended.
 */
#include "commun/dossier_a_venir.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace pelmorane {

Resultat<std::filesystem::path> chemin_reel_du_dossier_a_venir(const std::filesystem::path& dossier) {
  if (dossier.empty() || !dossier.is_absolute()) return echec("chemin relatif");
  const auto introuvable = [](int erreur) { return echec(std::string("dossier introuvable (") + std::strerror(erreur) + ")"); };

  // The existing part is handed to the system as written, so that "..", after a link, means
  // what it means there; the missing rest is only kept.
  std::filesystem::path existant = dossier.root_path();
  std::filesystem::path reste;
  for (const auto& composant : dossier.relative_path()) {
    if (composant.empty() || composant == ".") continue;
    if (reste.empty()) {
      const auto candidat = existant / composant;
      struct stat etat {};
      // lstat looks at a link itself, so a link to nothing counts as existing here and is refused
      // by the stat below.
      if (::lstat(candidat.c_str(), &etat) == 0) {
        existant = candidat;
        continue;
      }
      if (errno != ENOENT) return introuvable(errno);
    }
    if (composant == "..") return echec("« .. » dans un dossier encore absent");
    reste /= composant;
  }

  struct stat etat {};
  if (::stat(existant.c_str(), &etat) != 0) return introuvable(errno);
  if (!S_ISDIR(etat.st_mode)) return echec("pas un dossier");
  char tampon[PATH_MAX];
  if (::realpath(existant.c_str(), tampon) == nullptr) return introuvable(errno);
  auto reel = std::filesystem::path(tampon) / reste;
  // With no missing rest, joining an empty path leaves a trailing slash ("/srv/"), which is
  // dropped here.
  if (!reel.has_filename()) reel = reel.parent_path();
  if (reel == reel.root_path()) return echec("racine d'un système de fichiers");
  return reel;
}

}  // namespace pelmorane
