#pragma once
// Serves the route table on 127.0.0.1 and ::1, one thread per connection and one answer
// per connection: every answer says "Connection: close" and the connection is closed
// after it (the shell's client reads until the engine closes), unless a fault switch says
// otherwise. Every answer carries the CORS headers the kiosk page needs, and preflights
// are answered for any path. An upgrade request on a WebSocket end point from a local
// origin becomes that WebSocket for the rest of the connection's life.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plateforme/resultat.h"
#include "routes.h"

namespace pelmorane::moteur_simule {

class Moteur;

class ServeurHttp {
 public:
  ServeurHttp(Moteur& moteur, std::vector<Route> routes, std::vector<PointWebSocket> websockets);
  ~ServeurHttp();

  // Binds both loopback addresses. The IPv4 one is required; the IPv6 one is skipped with
  // a line on stderr when the machine has none. Gives the addresses bound, as text.
  Resultat<std::vector<std::string>> ouvrir(std::uint16_t port);

  // Accepts connections for ever.
  [[noreturn]] void servir();

 private:
  struct Interne;
  std::unique_ptr<Interne> interne_;
};

}  // namespace pelmorane::moteur_simule
