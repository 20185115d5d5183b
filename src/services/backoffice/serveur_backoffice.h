#pragma once
// The back-office file server: static files of the back-office folder over plain HTTP on
// 127.0.0.1, the "/api/" redirect to the engine and the preflight (reponse_backoffice.h).
//
// The port is bound once, by `lier_le_serveur_backoffice`, and the bound listener is handed
// whole to the server, so no other program can take the port between the choice and the
// serving. The caller learns the port from the listener before it starts the server.
//
// Any local user can open connections to it. It keeps a bounded number of them and, out of
// descriptors, pauses accepting instead of retrying at once; either way the connections
// that only wait are closed first, and each shortage is logged once.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "services/backoffice/reponse_backoffice.h"
#include "plateforme/resultat.h"

namespace pelmorane::backoffice {

class EcouteBackoffice;
class ServeurBackoffice;
struct ReglagesDuServeurBackoffice;
Resultat<ServeurBackoffice> lancer_le_serveur_backoffice(EcouteBackoffice ecoute, std::filesystem::path dossier,
                                                         ReglagesDuServeurBackoffice reglages);

// A TCP socket bound to 127.0.0.1 at a port that the system chose, already listening.
// Closed with the object unless a server took it.
class EcouteBackoffice {
 public:
  EcouteBackoffice(EcouteBackoffice&& autre) noexcept;
  EcouteBackoffice& operator=(EcouteBackoffice&& autre) noexcept;
  EcouteBackoffice(const EcouteBackoffice&) = delete;
  EcouteBackoffice& operator=(const EcouteBackoffice&) = delete;
  ~EcouteBackoffice();

  std::uint16_t port() const { return port_; }
  // "127.0.0.1:" and the port.
  std::string adresse() const;

 private:
  friend Resultat<EcouteBackoffice> lier_le_serveur_backoffice();
  friend Resultat<ServeurBackoffice> lancer_le_serveur_backoffice(EcouteBackoffice, std::filesystem::path,
                                                                 ReglagesDuServeurBackoffice);
  EcouteBackoffice(int descripteur, std::uint16_t port) : descripteur_(descripteur), port_(port) {}
  int descripteur_ = -1;
  std::uint16_t port_ = 0;
};

// Error: "Impossible de démarrer le serveur backoffice : " and the system's reason.
Resultat<EcouteBackoffice> lier_le_serveur_backoffice();

struct ReglagesDuServeurBackoffice {
  std::string origine_du_moteur{kOrigineDuMoteur};
  // Threads that answer; 0 chooses from the number of processors.
  unsigned nombre_de_fils = 0;
  // A connection without activity for this long (up to twice as long) is closed, so that
  // the keep-alive connections of closed windows do not pile up.
  std::chrono::milliseconds delai_d_inactivite{30'000};
  // Connections kept open at once, and never more than a quarter of the process's
  // descriptor limit: past it, the connections that wait for a request are closed first,
  // the longest idle first; a browser window needs six.
  std::size_t connexions_au_plus = 128;
};

// A running server. Dropping it, or `arreter`, stops answering and waits for its threads;
// after `detacher` it runs for the life of the process.
class ServeurBackoffice {
 public:
  ServeurBackoffice(ServeurBackoffice&&) noexcept;
  ServeurBackoffice& operator=(ServeurBackoffice&&) noexcept;
  ~ServeurBackoffice();

  std::uint16_t port() const { return port_; }
  void arreter();
  void detacher();

  struct Etat;

 private:
  friend Resultat<ServeurBackoffice> lancer_le_serveur_backoffice(EcouteBackoffice, std::filesystem::path,
                                                                 ReglagesDuServeurBackoffice);
  ServeurBackoffice() = default;
  std::shared_ptr<Etat> etat_;
  std::uint16_t port_ = 0;
};

// Starts answering on the listener with the files of `dossier` (read-only for the server's
// life). Error "failed to spawn thread" when its threads cannot be started.
Resultat<ServeurBackoffice> lancer_le_serveur_backoffice(EcouteBackoffice ecoute, std::filesystem::path dossier,
                                                         ReglagesDuServeurBackoffice reglages = {});

}  // namespace pelmorane::backoffice
