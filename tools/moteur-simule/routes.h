#pragma once
// The engine's HTTP interface as a table of routes, gathered by group. A later group (the
// kiosk page's REST groups, its WebSockets) is one more function returning its routes,
// added to `toutes_les_routes`.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/beast/http/verb.hpp>

#include "configuration.h"

namespace pelmorane::moteur_simule {

class Moteur;
class ConnexionWebSocket;

// What the engine found of the launcher token on a request.
enum class JetonLu {
  NonVerifie,  // the route does not ask for it, or no token was given at launch
  Absent,
  Invalide,
  Valide,
};

struct Requete {
  boost::beast::http::verb methode;
  std::string chemin;  // without the query
  std::string requete; // the query, without "?"
  std::string corps;
  // Values of the route's "{name}" segments.
  std::map<std::string, std::string, std::less<>> parametres;
};

// How the answer leaves (or does not leave) the engine.
enum class Transmission {
  Fermee,         // plain body with Content-Length, "Connection: close", then closed
  Fragmentee,     // chunked transfer coding, then closed
  GardeOuverte,   // Content-Length, no "Connection: close", and the connection kept open
  Aucune,         // nothing is sent; the connection stays open
  FermeeSansRien, // closed without a byte
};

struct Reponse {
  unsigned statut = 200;
  std::string corps;
  std::string type_de_contenu = "application/json";
  Transmission transmission = Transmission::Fermee;
  // Run once the answer has been sent (or not sent), on the connection's thread.
  std::function<void()> apres_l_envoi;

  static Reponse json(unsigned statut, const nlohmann::json& corps);
};

using Traitement = std::function<Reponse(Moteur&, const Commutateurs&, const Requete&)>;

struct Route {
  boost::beast::http::verb methode;
  // Exact path, where a segment written "{name}" matches any one segment.
  std::string modele;
  // The launcher token must come in header X-Pelmorane-Launcher-Token when one was given
  // at launch.
  bool jeton_exige;
  Traitement traiter;
};

// A WebSocket end point. The server checks the upgrade request and its origin, completes
// the handshake, then hands the connection over for its whole life, on its own thread.
struct PointWebSocket {
  // Exact path, with "{name}" segments as for routes.
  std::string modele;
  std::function<void(Moteur&, ConnexionWebSocket&)> servir;
};

std::vector<Route> routes_de_sante();
std::vector<Route> routes_du_systeme();
std::vector<Route> routes_de_la_session();
std::vector<Route> routes_des_reglages();
// The kiosk page's screen journal and REST groups (routes_de_la_page.cpp).
std::vector<Route> routes_de_la_page();
// The guest's capture: session, camera, shots, video, assembly and generation jobs
// (routes_de_la_prise.cpp).
std::vector<Route> routes_de_la_prise();
// The photo effects group: preview record, rendered previews, confirmation (routes_effets.cpp).
std::vector<Route> routes_effets();
// The guest's delivery: format, QR codes, gallery consent, prints (routes_de_la_livraison.cpp).
std::vector<Route> routes_de_la_livraison();
// The sale, its payments, donations, souvenirs and receipts, and the e-mail delivery, with
// outcomes a test scripts (routes_commerce.cpp). It answers first; on a session reset it
// forgets the sale, then hands the request to the first of `suivantes` that answers it.
std::vector<Route> routes_commerce(const std::vector<Route>& suivantes);
// The guest's choices: masks, theme, background, question box, survey
// (routes_des_choix.cpp).
std::vector<Route> routes_des_choix();
// The exit lock's: the administrator PIN and the pending uploads (routes_du_verrou.cpp).
std::vector<Route> routes_du_verrou();
// The operators' start-up pages: events, their activation and exit settings, the hardware
// checks (routes_du_demarrage.cpp).
std::vector<Route> routes_du_demarrage();
std::vector<Route> toutes_les_routes();
// The kiosk page's WebSockets: the camera live view and the engine's events
// (websockets_de_la_page.cpp).
std::vector<PointWebSocket> websockets_de_la_page();
// The progress socket of a job, "/ws/generation/{job}" (routes_de_la_prise.cpp).
std::vector<PointWebSocket> websockets_de_la_prise();
std::vector<PointWebSocket> toutes_les_websockets();

// Whether the path fits the route's pattern; fills the named segments.
bool correspond(std::string_view modele, std::string_view chemin,
                std::map<std::string, std::string, std::less<>>* parametres);

}  // namespace pelmorane::moteur_simule
