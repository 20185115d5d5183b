#pragma once
// The engine's real port, where the kiosk page calls the engine: each test that runs the page
// against the simulated engine has it to itself in a network namespace of its own, or, where
// it may not make one, takes it one at a time with the others, across build folders.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "borne_sous_xvfb.h"

namespace pelmorane::test {

constexpr std::uint16_t kPortDuMoteur = 17420;

// The loopback address on which something already holds `port`, or none.
std::optional<std::string> occupant_du_port(std::uint16_t port) {
  for (const bool v6 : {false, true}) {
    const int s = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) continue;
    const int un = 1;
    // Connections of a previous test left in TIME_WAIT do not count.
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &un, sizeof un);
    int resultat;
    if (v6) {
      ::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &un, sizeof un);
      sockaddr_in6 adresse{};
      adresse.sin6_family = AF_INET6;
      adresse.sin6_port = htons(port);
      adresse.sin6_addr = in6addr_loopback;
      resultat = ::bind(s, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse);
    } else {
      sockaddr_in adresse{};
      adresse.sin_family = AF_INET;
      adresse.sin_port = htons(port);
      adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      resultat = ::bind(s, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse);
    }
    const int erreur = errno;
    ::close(s);
    // A machine without IPv6 has no ::1 to hold.
    if (resultat != 0 && erreur == EADDRINUSE) return std::string(v6 ? "[::1]:" : "127.0.0.1:") + std::to_string(port);
  }
  return std::nullopt;
}

// Several build folders of one machine run these tests too, each ctest with its own resource
// lock: a file lock shared by all of them takes the port one test at a time. Released when
// the test's process ends, however it ends.
class VerrouDuPortReel {
 public:
  explicit VerrouDuPortReel(std::chrono::milliseconds patience) {
    const auto chemin = std::filesystem::temp_directory_path() /
                        ("pelmorane-essais-port-" + std::to_string(kPortDuMoteur) + ".verrou");
    descripteur_ = ::open(chemin.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (descripteur_ < 0) return;
    tenu_ = attendre([&] { return ::flock(descripteur_, LOCK_EX | LOCK_NB) == 0; }, patience);
  }
  ~VerrouDuPortReel() {
    if (descripteur_ >= 0) ::close(descripteur_);
  }
  VerrouDuPortReel(const VerrouDuPortReel&) = delete;
  VerrouDuPortReel& operator=(const VerrouDuPortReel&) = delete;
  bool tenu() const { return tenu_; }

 private:
  int descripteur_ = -1;
  bool tenu_ = false;
};

// Moves this process, and everything it starts from now on, into a network namespace of its
// own with its loopback up: there the engine's real port belongs to this test alone, and
// kiosk tests run side by side. Needs the right to make one (root): false without it, and
// nothing changed. The X server the test already started stays reachable through its socket
// file; every other server of the test must start after it, in the same namespace.
inline bool entrer_dans_un_reseau_a_soi() {
  // Once is enough: a second namespace would part the test from the servers it already
  // started in the first. The process remembers the one it made (the first process of the
  // system, whose namespace could tell, is not readable from here).
  static ino_t cree = 0;
  const auto actuel = [] {
    struct stat etat {};
    return ::stat("/proc/self/ns/net", &etat) == 0 ? etat.st_ino : ino_t{0};
  };
  if (cree != 0 && actuel() == cree) return true;
  if (::unshare(CLONE_NEWNET) != 0) return false;
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  ifreq interface{};
  std::snprintf(interface.ifr_name, sizeof interface.ifr_name, "lo");
  bool levee = ::ioctl(s, SIOCGIFFLAGS, &interface) == 0;
  if (levee) {
    interface.ifr_flags |= IFF_UP;
    levee = ::ioctl(s, SIOCSIFFLAGS, &interface) == 0;
  }
  ::close(s);
  if (levee) cree = actuel();
  return levee;
}

// The real port for one test: a network of its own, else the lock, then the port free of
// what a previous test left.
class PortReelDuMoteur {
 public:
  PortReelDuMoteur() {
    if (!entrer_dans_un_reseau_a_soi()) {
      verrou_.emplace(std::chrono::seconds(240));
      if (!verrou_->tenu()) return;
    }
    // The engine of the previous test may take a moment to let the port go.
    attendre([&] { return !(occupant_ = occupant_du_port(kPortDuMoteur)); }, std::chrono::seconds(30));
  }
  ::testing::AssertionResult libre() const {
    if (verrou_ && !verrou_->tenu())
      return ::testing::AssertionFailure()
             << "le port du moteur reste pris par les essais d'un autre dossier de construction";
    if (occupant_)
      return ::testing::AssertionFailure()
             << "le port du moteur " << *occupant_
             << " est déjà pris : ces essais y lancent le moteur simulé, là où la page de la borne "
                "l'appelle. Arrêtez ce qui l'écoute (une borne ou un moteur lancé à la main ?).";
    return ::testing::AssertionSuccess();
  }

 private:
  std::optional<VerrouDuPortReel> verrou_;
  std::optional<std::string> occupant_;
};

}  // namespace pelmorane::test
