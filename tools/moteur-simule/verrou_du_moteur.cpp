#include "verrou_du_moteur.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pelmorane::moteur_simule {

std::filesystem::path chemin_du_verrou(const std::filesystem::path& dossier_de_donnees) {
  return dossier_de_donnees / "datas" / "pelmorane" / "moteur.verrou";
}

IssueDuVerrou prendre_le_verrou_du_moteur(const std::filesystem::path& dossier_de_donnees) {
  const auto chemin = chemin_du_verrou(dossier_de_donnees);
  std::error_code erreur;
  std::filesystem::create_directories(chemin.parent_path(), erreur);
  if (erreur) return VerrouImpossible{"dossier " + chemin.parent_path().string() + " : " + erreur.message()};

  // Close-on-exec: a child started later must not inherit the description, or it would keep
  // the lock alive after the engine's death.
  const int descripteur = ::open(chemin.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (descripteur < 0) return VerrouImpossible{chemin.string() + " : " + std::strerror(errno)};

  struct flock verrou {};
  verrou.l_type = F_WRLCK;
  verrou.l_whence = SEEK_SET;
  verrou.l_start = 0;
  verrou.l_len = 1;
  if (::fcntl(descripteur, F_OFD_SETLK, &verrou) == 0) return VerrouPris{descripteur};
  const int cause = errno;
  ::close(descripteur);
  if (cause == EAGAIN || cause == EACCES) return VerrouDejaTenu{};
  return VerrouImpossible{chemin.string() + " : " + std::strerror(cause)};
}

}  // namespace pelmorane::moteur_simule
