#include "plateforme/verrou_de_fichier.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pelmorane::plateforme {

namespace {

// Open-file-description locks: classic fcntl locks belong to the whole process (a lock of
// this process would never show as held, and closing any descriptor of the file would
// drop it), and flock does not see fcntl locks at all.
struct flock premier_octet(short type) {
  struct flock verrou {};
  verrou.l_type = type;
  verrou.l_whence = SEEK_SET;
  verrou.l_start = 0;
  verrou.l_len = 1;
  verrou.l_pid = 0;
  return verrou;
}

}  // namespace

EtatDuVerrou tester_le_verrou(const std::filesystem::path& fichier) {
  const int descripteur = ::open(fichier.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (descripteur < 0) return EtatDuVerrou::Illisible;
  // Asking which lock would stop an exclusive one reports every other holder, shared or
  // exclusive, as an attempt would; unlike an attempt it needs no write access and never
  // holds the byte, not even for an instant in which a starting engine would find its lock
  // taken and give up.
  struct flock verrou = premier_octet(F_WRLCK);
  EtatDuVerrou etat = EtatDuVerrou::Illisible;
  if (::fcntl(descripteur, F_OFD_GETLK, &verrou) == 0) {
    etat = verrou.l_type == F_UNLCK ? EtatDuVerrou::Libre : EtatDuVerrou::Tenu;
  }
  ::close(descripteur);
  return etat;
}

VerrouTenu& VerrouTenu::operator=(VerrouTenu&& autre) noexcept {
  if (this != &autre) {
    if (descripteur_ >= 0) ::close(descripteur_);
    descripteur_ = std::exchange(autre.descripteur_, -1);
  }
  return *this;
}

VerrouTenu::~VerrouTenu() {
  if (descripteur_ >= 0) ::close(descripteur_);
}

Resultat<std::optional<VerrouTenu>> prendre_le_verrou(const std::filesystem::path& fichier) {
  const int descripteur = ::open(fichier.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  if (descripteur < 0) {
    return echec("impossible d'ouvrir le fichier de verrou « " + fichier.string() + " » : " + std::strerror(errno));
  }
  struct flock verrou = premier_octet(F_WRLCK);
  if (::fcntl(descripteur, F_OFD_SETLK, &verrou) == 0) return std::optional<VerrouTenu>(VerrouTenu(descripteur));
  const int erreur = errno;
  ::close(descripteur);
  if (erreur == EAGAIN || erreur == EACCES) return std::optional<VerrouTenu>();
  return echec("impossible de verrouiller « " + fichier.string() + " » : " + std::strerror(erreur));
}

}  // namespace pelmorane::plateforme
