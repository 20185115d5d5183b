#include "plateforme/objets_nommes.h"
#include "plateforme/linux/descripteur.h"
#include "plateforme/linux/emplacement_des_objets_nommes.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <utility>

namespace pelmorane::plateforme {

// The Linux stand-ins. A named object is a file of the per-user folder named after the
// object; nothing else is written there but the shared creation lock ".creation".
//
// Mutex: a regular file on whose first byte each handle holds a shared open-file-description
// lock. The object "exists" while a lock is held; the kernel drops the lock of a holder that
// dies, however it dies. The file itself stays: removing it would race with a creator that
// has just opened it.
//
// Event: a datagram socket bound to the path by its creator. Setting it sends a datagram;
// the datagrams are never read, so once one arrived the socket stays readable: the event
// stays set. A process that did not create it cannot wait on it.

namespace {

constexpr std::string_view kPrefixeLocal = "Local\\";
constexpr const char* kFichierDeCreation = ".creation";

std::string texte_d_erreur(int erreur) { return std::strerror(erreur); }

using linux_::Descripteur;

struct flock octet(off_t position, short type) {
  struct flock verrou {};
  verrou.l_type = type;
  verrou.l_whence = SEEK_SET;
  verrou.l_start = position;
  verrou.l_len = 1;
  return verrou;
}

// Waits for an exclusive lock of one byte; interrupted waits are resumed.
bool verrouiller_en_attendant(int fd, off_t position) {
  struct flock verrou = octet(position, F_WRLCK);
  while (::fcntl(fd, F_OFD_SETLKW, &verrou) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

void deverrouiller(int fd, off_t position) {
  struct flock verrou = octet(position, F_UNLCK);
  ::fcntl(fd, F_OFD_SETLK, &verrou);
}

// A name is never a path: "Local\\X" (or "X") gives the file X of the folder.
Resultat<std::string> nom_de_fichier(std::string_view nom) {
  std::string_view reste = nom;
  if (reste.starts_with(kPrefixeLocal)) reste.remove_prefix(kPrefixeLocal.size());
  const auto refuse = [&](std::string_view pourquoi) {
    return echec("nom d'objet nommé refusé « " + std::string(nom) + " » : " + std::string(pourquoi));
  };
  if (reste.empty()) return refuse("nom vide");
  if (reste.size() > 200) return refuse("nom trop long");
  if (reste.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    return refuse("il contient un séparateur de chemin");
  }
  if (reste.find("..") != std::string_view::npos) return refuse("il contient « .. »");
  if (reste.front() == '.') return refuse("il commence par un point");
  for (const char c : reste) {
    if (static_cast<unsigned char>(c) < 0x20) return refuse("il contient un caractère de contrôle");
  }
  return std::string(reste);
}

Resultat<std::filesystem::path> dossier(bool creer, int* manquant = nullptr) {
  const char* choisi = std::getenv("PELMORANE_OBJETS_NOMMES");
  const uid_t uid = ::geteuid();
  std::optional<std::string> texte_choisi;
  auto execution = linux_::DossierDExecution::Absent;
  std::optional<std::string> maison;
  if (choisi != nullptr && *choisi != '\0') {
    texte_choisi = choisi;
  } else {
    execution = linux_::dossier_d_execution(uid);
    if (execution != linux_::DossierDExecution::AuUtilisateur) maison = linux_::maison_du_compte(uid);
  }
  auto emplacement = linux_::emplacement_des_objets_nommes(texte_choisi, uid, execution, maison);
  if (!emplacement) return echec(emplacement.error());
  return linux_::preparer_l_emplacement(*emplacement, creer, manquant);
}

// The creation lock shared by the events of the folder: checking for a stale socket,
// removing it and binding a new one must not interleave with another creator's.
Resultat<Descripteur> prendre_la_creation(const std::filesystem::path& dossier) {
  const auto chemin = dossier / kFichierDeCreation;
  Descripteur fd(::open(chemin.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
  if (!fd.valide()) {
    return echec("verrou de création « " + chemin.string() + " » inaccessible : " + texte_d_erreur(errno));
  }
  if (!verrouiller_en_attendant(fd.get(), 0)) {
    return echec("verrou de création « " + chemin.string() + " » refusé : " + texte_d_erreur(errno));
  }
  return fd;
}

// The address of the socket of an event. sun_path holds 107 bytes; a longer path goes
// through the folder's descriptor, which the kernel resolves like the folder itself.
struct Adresse {
  sockaddr_un adresse{};
  socklen_t longueur = 0;
  Descripteur dossier;
};

Resultat<Adresse> adresse_de(const std::filesystem::path& dossier, const std::string& fichier) {
  Adresse resultat;
  resultat.adresse.sun_family = AF_UNIX;
  std::string chemin = (dossier / fichier).string();
  if (chemin.size() >= sizeof resultat.adresse.sun_path) {
    resultat.dossier = Descripteur(::open(dossier.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!resultat.dossier.valide()) {
      return echec("dossier des objets nommés « " + dossier.string() + " » inaccessible : " + texte_d_erreur(errno));
    }
    chemin = "/proc/self/fd/" + std::to_string(resultat.dossier.get()) + "/" + fichier;
    if (chemin.size() >= sizeof resultat.adresse.sun_path) return echec("nom d'événement trop long : « " + fichier + " »");
  }
  std::memcpy(resultat.adresse.sun_path, chemin.c_str(), chemin.size() + 1);
  resultat.longueur = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + chemin.size() + 1);
  return resultat;
}

// Whether a process is bound to the socket of that address.
bool socket_vivant(const Adresse& adresse) {
  Descripteur sonde(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!sonde.valide()) return true;  // cannot tell: never remove what may be alive
  if (::connect(sonde.get(), reinterpret_cast<const sockaddr*>(&adresse.adresse), adresse.longueur) == 0) return true;
  return errno != ECONNREFUSED && errno != ENOENT;
}

}  // namespace

Resultat<std::filesystem::path> dossier_des_objets_nommes() { return dossier(true); }

// ---------------------------------------------------------------------------------------
// Mutex

struct MutexNomme::Etat {
  std::string nom;
  Descripteur fd;
};

Resultat<MutexNomme::Creation> MutexNomme::creer(std::string_view nom) {
  auto fichier = nom_de_fichier(nom);
  if (!fichier) return echec(fichier.error());
  auto racine = dossier(true);
  if (!racine) return echec(racine.error());
  const auto chemin = *racine / *fichier;

  // Byte 1 is the creation section of this mutex: between looking for holders and taking
  // our own hold on byte 0 no other creator may look, or two racing creators would both
  // find nobody and both report a creation.
  for (int essai = 0; essai < 10; ++essai) {
    Descripteur fd(::open(chemin.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
    if (!fd.valide()) {
      return echec("impossible de créer le mutex « " + std::string(nom) + " » (" + chemin.string() +
                   ") : " + texte_d_erreur(errno));
    }
    struct stat etat {};
    if (::fstat(fd.get(), &etat) != 0 || !S_ISREG(etat.st_mode)) {
      return echec("« " + chemin.string() + " » n'est pas un mutex");
    }
    if (!verrouiller_en_attendant(fd.get(), 1)) {
      return echec("section de création du mutex « " + std::string(nom) + " » refusée : " + texte_d_erreur(errno));
    }
    // The file may have been removed and made anew between our open and our lock: then the
    // holders live on the other file, and we start over on the one the name now gives.
    struct stat actuel {};
    if (::stat(chemin.c_str(), &actuel) != 0 || actuel.st_ino != etat.st_ino || actuel.st_dev != etat.st_dev) {
      continue;
    }
    struct flock sonde = octet(0, F_WRLCK);
    if (::fcntl(fd.get(), F_OFD_GETLK, &sonde) != 0) {
      return echec("mutex « " + std::string(nom) + " » illisible : " + texte_d_erreur(errno));
    }
    const bool existait_deja = sonde.l_type != F_UNLCK;
    struct flock tenue = octet(0, F_RDLCK);
    if (::fcntl(fd.get(), F_OFD_SETLK, &tenue) != 0) {
      const int erreur = errno;
      deverrouiller(fd.get(), 1);
      return echec("impossible de tenir le mutex « " + std::string(nom) + " » : " + texte_d_erreur(erreur));
    }
    deverrouiller(fd.get(), 1);
    auto contenu = std::make_unique<Etat>();
    contenu->nom = std::string(nom);
    contenu->fd = std::move(fd);
    return Creation{MutexNomme(std::move(contenu)), existait_deja};
  }
  return echec("le fichier du mutex « " + std::string(nom) + " » change sans cesse : création abandonnée");
}

Presence MutexNomme::sonder(std::string_view nom) {
  auto fichier = nom_de_fichier(nom);
  if (!fichier) return Presence::Absente;
  int manquant = 0;
  auto racine = dossier(false, &manquant);
  if (!racine) return manquant == ENOENT ? Presence::Absente : Presence::AccesRefuse;
  const auto chemin = *racine / *fichier;
  Descripteur fd(::open(chemin.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK));
  if (!fd.valide()) {
    // ENXIO: a socket (an event of that name) is there; ELOOP: a link put in its place.
    return errno == ENOENT ? Presence::Absente : Presence::AccesRefuse;
  }
  struct stat etat {};
  if (::fstat(fd.get(), &etat) != 0 || !S_ISREG(etat.st_mode)) return Presence::AccesRefuse;
  struct flock sonde = octet(0, F_WRLCK);
  if (::fcntl(fd.get(), F_OFD_GETLK, &sonde) != 0) return Presence::AccesRefuse;
  return sonde.l_type == F_UNLCK ? Presence::Absente : Presence::Presente;
}

MutexNomme::MutexNomme(std::unique_ptr<Etat> etat) : etat_(std::move(etat)) {}
MutexNomme::MutexNomme(MutexNomme&&) noexcept = default;
MutexNomme& MutexNomme::operator=(MutexNomme&&) noexcept = default;
MutexNomme::~MutexNomme() = default;
const std::string& MutexNomme::nom() const { return etat_->nom; }

// ---------------------------------------------------------------------------------------
// Event

struct EvenementNomme::Etat {
  std::string nom;
  // The bound socket of the creator; absent for a handle to an event another process made.
  Descripteur socket;
  std::filesystem::path dossier;
  std::string fichier;
  // The socket file we bound, so that closing never removes another creator's.
  dev_t peripherique = 0;
  ino_t inode = 0;

  ~Etat() {
    if (!socket.valide()) return;
    // Removing the file ends the event for those who would set it later: under the
    // creation lock, and only if the file is still the one this handle bound.
    auto creation = prendre_la_creation(dossier);
    const auto chemin = dossier / fichier;
    struct stat actuel {};
    if (::lstat(chemin.c_str(), &actuel) == 0 && actuel.st_dev == peripherique && actuel.st_ino == inode) {
      ::unlink(chemin.c_str());
    }
    socket.fermer();
  }
};

Resultat<EvenementNomme::Creation> EvenementNomme::creer(std::string_view nom) {
  auto fichier = nom_de_fichier(nom);
  if (!fichier) return echec(fichier.error());
  auto racine = dossier(true);
  if (!racine) return echec(racine.error());
  auto adresse = adresse_de(*racine, *fichier);
  if (!adresse) return echec(adresse.error());
  auto creation = prendre_la_creation(*racine);
  if (!creation) return echec(creation.error());

  const auto chemin = *racine / *fichier;
  auto contenu = std::make_unique<Etat>();
  contenu->nom = std::string(nom);
  contenu->dossier = *racine;
  contenu->fichier = *fichier;

  struct stat existant {};
  if (::lstat(chemin.c_str(), &existant) == 0) {
    if (!S_ISSOCK(existant.st_mode)) return echec("« " + chemin.string() + " » n'est pas un événement");
    if (socket_vivant(*adresse)) return Creation{EvenementNomme(std::move(contenu)), true};
    // The socket of a creator that died without closing: the event no longer exists.
    if (::unlink(chemin.c_str()) != 0 && errno != ENOENT) {
      return echec("impossible de retirer l'ancien événement « " + chemin.string() + " » : " + texte_d_erreur(errno));
    }
  }

  Descripteur fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valide()) return echec("impossible de créer l'événement « " + std::string(nom) + " » : " + texte_d_erreur(errno));
  // The folder (0700) keeps other users from setting the event, whatever the socket's mode.
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&adresse->adresse), adresse->longueur) != 0) {
    return echec("impossible de créer l'événement « " + std::string(nom) + " » (" + chemin.string() +
                 ") : " + texte_d_erreur(errno));
  }
  struct stat lie {};
  if (::lstat(chemin.c_str(), &lie) == 0) {
    contenu->peripherique = lie.st_dev;
    contenu->inode = lie.st_ino;
  }
  contenu->socket = std::move(fd);
  return Creation{EvenementNomme(std::move(contenu)), false};
}

bool EvenementNomme::signaler(std::string_view nom) {
  auto fichier = nom_de_fichier(nom);
  if (!fichier) return false;
  auto racine = dossier(false);
  if (!racine) return false;
  auto adresse = adresse_de(*racine, *fichier);
  if (!adresse) return false;
  Descripteur fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.valide()) return false;
  const char octet_signal = 1;
  for (;;) {
    if (::sendto(fd.get(), &octet_signal, 1, MSG_DONTWAIT | MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&adresse->adresse), adresse->longueur) == 1) {
      return true;
    }
    if (errno == EINTR) continue;
    // A full queue: it holds earlier signals, so the event is set already.
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

Attente EvenementNomme::attendre(std::chrono::milliseconds delai) const {
  if (!etat_ || !etat_->socket.valide()) return Attente::Echec;
  using Horloge = std::chrono::steady_clock;
  const auto fin = Horloge::now() + delai;
  for (;;) {
    const auto reste = std::chrono::ceil<std::chrono::milliseconds>(fin - Horloge::now());
    pollfd attente{etat_->socket.get(), POLLIN, 0};
    const int prets = ::poll(&attente, 1, static_cast<int>(std::max<std::int64_t>(0, reste.count())));
    if (prets > 0) return (attente.revents & POLLIN) != 0 ? Attente::Signale : Attente::Echec;
    if (prets == 0) return Attente::Expiree;
    if (errno != EINTR) return Attente::Echec;
  }
}

bool EvenementNomme::est_signale() const { return attendre(std::chrono::milliseconds(0)) == Attente::Signale; }

EvenementNomme::EvenementNomme(std::unique_ptr<Etat> etat) : etat_(std::move(etat)) {}
EvenementNomme::EvenementNomme(EvenementNomme&&) noexcept = default;
EvenementNomme& EvenementNomme::operator=(EvenementNomme&&) noexcept = default;

EvenementNomme::~EvenementNomme() = default;

const std::string& EvenementNomme::nom() const { return etat_->nom; }

}  // namespace pelmorane::plateforme
