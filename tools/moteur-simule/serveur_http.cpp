/*
 * Serves the simulated engine over loopback HTTP with blocking calls and one detached thread per
 * connection, which carries a single request. ouvrir binds the listeners, servir then accepts for
 * ever, and traiter takes a connection through reading, choosing an answer, journalling, delaying
 * and sending. Routes and WebSocket points are set at construction and only read afterwards; what
 * varies is the set of switches, copied from Moteur for each request, which can freeze, slow or
 * spoil the answer. WebSocket upgrades leave this path before the sending and stay on their thread
 * until their service function returns.
 */
#include "serveur_http.h"

#include <poll.h>
#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <algorithm>
#include <sstream>
#include <thread>

#include "connexion_websocket.h"
#include "etat_du_moteur.h"

namespace pelmorane::moteur_simule {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// 1 048 576 bytes. A larger body makes the read in traiter fail, so the connection closes with no
// answer and no journal entry.
constexpr std::size_t taille_maximale_du_corps = 1 << 20;
constexpr std::string_view entete_du_jeton = "X-Pelmorane-Launcher-Token";

// Beast 1.74 speaks boost::string_view.
std::string_view vue(beast::string_view texte) { return {texte.data(), texte.size()}; }

// In a connection's thread, never returning means the socket is never destroyed: the client sees a
// connection that neither answers nor closes. That thread is given up for good.
[[noreturn]] void tenir_ouvert() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void envoyer(tcp::socket& socket, std::string_view octets) {
  beast::error_code ignoree;
  // asio::write goes on until all bytes are sent or an error occurs. The error is dropped, since a
  // client that has left cannot be told anything.
  asio::write(socket, asio::buffer(octets.data(), octets.size()), ignoree);
}

// One byte at a time, `ecart` apart: each read of the client gets something before its
// own time-out, and the whole answer takes as long as the engine likes.
void envoyer_goutte_a_goutte(tcp::socket& socket, std::string_view octets, std::chrono::milliseconds ecart) {
  for (std::size_t i = 0; i < octets.size(); ++i) {
    // The pause comes before each byte but the first: 200 bytes at 50 ms take 199 pauses, about 10
    // s. A failed write ends the loop, so a departed client does not hold the thread through the
    // remaining pauses.
    if (i > 0) std::this_thread::sleep_for(ecart);
    beast::error_code erreur;
    asio::write(socket, asio::buffer(octets.data() + i, 1), erreur);
    if (erreur) return;
  }
}

// Closes our side, then reads what the client may still send until it closes too (at most
// a second): closing with unread bytes would reset the connection and the client could
// lose the answer.
void fermer(tcp::socket& socket) {
  beast::error_code ignoree;
  // Only the sending side is shut: the client sees the end of the answer and can close in turn,
  // while its last bytes can still be received.
  socket.shutdown(tcp::socket::shutdown_send, ignoree);
  const int descripteur = socket.native_handle();
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  char poubelle[512];
  while (std::chrono::steady_clock::now() < limite) {
    pollfd attente{descripteur, POLLIN, 0};
    // Waiting in steps of 100 ms keeps the deadline checked while the client is silent. In the
    // next line, 0 from recv is the client's own close and a negative value an error; both end the
    // wait.
    if (::poll(&attente, 1, 100) <= 0) continue;
    if (::recv(descripteur, poubelle, sizeof poubelle, MSG_DONTWAIT) <= 0) break;
  }
  socket.close(ignoree);
}

// The comparison takes the same time wherever the first difference lies.
bool egaux_en_temps_constant(std::string_view recu, std::string_view attendu) {
  if (recu.size() != attendu.size()) return false;
  // The XOR of each pair is gathered with no early exit, so one differing bit anywhere leaves a
  // non-zero result. Equal sizes, checked first, keep the index in range for both texts.
  unsigned char difference = 0;
  for (std::size_t i = 0; i < recu.size(); ++i) difference |= static_cast<unsigned char>(recu[i] ^ attendu[i]);
  return difference == 0;
}

std::string_view texte_du_jeton(JetonLu jeton) {
  switch (jeton) {
    case JetonLu::NonVerifie: return "non_verifie";
    case JetonLu::Absent: return "absent";
    case JetonLu::Invalide: return "invalide";
    case JetonLu::Valide: return "valide";
  }
  return "?";
}

// WebSockets are opened only from the kiosk page's origin, from a page served on this
// machine (the back-office server, a development server), or by a client that sends no
// origin (tests, tools): a site open in some browser of the kiosk PC cannot watch the
// camera.
bool origine_admise_en_websocket(std::string_view origine) {
  if (origine.empty() || origine == "vantor://localhost") return true;
  for (const std::string_view schema : {"http://", "https://"}) {
    if (!origine.starts_with(schema)) continue;
    auto hote = origine.substr(schema.size());
    // "[::1]" without a port ends with a bracket, and its last colon belongs to the address, so it
    // is not split. "localhost:5173" splits into host localhost and port 5173.
    if (const auto deux_points = hote.rfind(':'); deux_points != std::string_view::npos && !hote.ends_with("]")) {
      const auto port = hote.substr(deux_points + 1);
      if (port.empty() || port.find_first_not_of("0123456789") != std::string_view::npos) return false;
      hote = hote.substr(0, deux_points);
    }
    // The whole host is compared, so a longer name that merely begins with localhost is refused.
    return hote == "localhost" || hote == "127.0.0.1" || hote == "[::1]";
  }
  return false;
}

// The spoilt path given in the switches: exact, or every path it begins when it ends with "*".
bool chemin_vise(std::string_view motif, std::string_view chemin) {
  // A lone "*" leaves an empty prefix and so aims at every path. Anywhere but at the end, the star
  // is an ordinary character.
  if (motif.ends_with('*')) return chemin.starts_with(motif.substr(0, motif.size() - 1));
  return motif == chemin;
}

struct EntetesCors {
  std::string origine;
  std::string entetes_demandes;
};

// The answer as bytes, in the form its transmission asks for; `lf_seuls` ends the head's
// lines with bare line feeds.
std::string serialiser(const Reponse& reponse, const EntetesCors& cors, bool preflight, bool lf_seuls) {
  const std::string fin = lf_seuls ? "\n" : "\r\n";
  std::string raison(http::obsolete_reason(static_cast<http::status>(reponse.statut)));
  // Beast returns this placeholder for a code it does not know; a neutral word takes its place in
  // the status line.
  if (raison == "<unknown-status>") raison = "Status";
  std::string tete = "HTTP/1.1 " + std::to_string(reponse.statut) + " " + raison + fin;
  auto ligne = [&](std::string_view nom, std::string_view valeur) {
    tete += nom;
    tete += ": ";
    tete += valeur;
    tete += fin;
  };
  ligne("Server", "pelmorane-moteur-simule");
  // Without an Origin header the wildcard is enough. Otherwise the origin is echoed, and Vary
  // tells caches that the answer depends on it.
  if (cors.origine.empty()) {
    ligne("Access-Control-Allow-Origin", "*");
  } else {
    ligne("Access-Control-Allow-Origin", cors.origine);
    ligne("Vary", "Origin");
  }
  ligne("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
  // The header names announced by a preflight are echoed, so whatever the page asks to send is
  // allowed; the fixed list serves requests that announce none.
  ligne("Access-Control-Allow-Headers", cors.entetes_demandes.empty()
                                            ? "Content-Type, Authorization, X-Pelmorane-Launcher-Token"
                                            : std::string_view(cors.entetes_demandes));
  if (preflight) ligne("Access-Control-Max-Age", "600");
  // Only a 204 with an empty body goes without a Content-Type; an empty 200 still has one.
  if (!reponse.corps.empty() || reponse.statut != 204) ligne("Content-Type", reponse.type_de_contenu);

  std::string corps = reponse.corps;
  if (reponse.transmission == Transmission::Fragmentee) {
    ligne("Transfer-Encoding", "chunked");
    std::ostringstream taille;
    // The body travels as one chunk with its size in hexadecimal: 300 bytes give "12c", the data,
    // then the closing zero chunk. An empty body must be the zero chunk alone, because a size of 0
    // already ends the message. The chunk lines keep CRLF even with lf_seuls.
    taille << std::hex << corps.size();
    corps = corps.empty() ? "0\r\n\r\n" : taille.str() + "\r\n" + corps + "\r\n0\r\n\r\n";
  } else {
    ligne("Content-Length", std::to_string(corps.size()));
  }
  // Left out for GardeOuverte, whose connection traiter holds open after the answer.
  if (reponse.transmission != Transmission::GardeOuverte) ligne("Connection", "close");
  return tete + fin + corps;
}

}  // namespace

// Member order matters twice: the constructor fills the members by position, and the acceptors,
// declared last, are destroyed before the io_context they refer to.
struct ServeurHttp::Interne {
  Moteur& moteur;
  std::vector<Route> routes;
  std::vector<PointWebSocket> websockets;
  asio::io_context contexte;
  std::vector<std::unique_ptr<tcp::acceptor>> ecouteurs;

  void accepter(tcp::acceptor& ecouteur) {
    for (;;) {
      beast::error_code erreur;
      tcp::socket socket = ecouteur.accept(erreur);
      if (erreur) {
        // The pause keeps a lasting failure, such as a lack of free file descriptors, from turning
        // the loop into a busy spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      // The thread owns its socket by move but only borrows this, so Interne must outlive every
      // connection. An exception leaving a std::thread would end the whole program; caught inside,
      // it costs one connection.
      std::thread([this, s = std::move(socket)]() mutable {
        try {
          traiter(s);
        } catch (const std::exception& e) {
          moteur.console().dire_en_erreur(std::string("[moteur-simule] connexion abandonnee : ") + e.what());
        }
      }).detach();
    }
  }

  void traiter(tcp::socket& socket) {
    // Checked before reading: a frozen engine accepts the connection but leaves the request
    // unread, so nothing is journalled for it.
    if (auto c = moteur.commutateurs_du_moment(); c.figement == Figement::Tout && moteur.est_fige(c)) tenir_ouvert();

    beast::flat_buffer tampon;
    http::request_parser<http::string_body> analyseur;
    analyseur.body_limit(taille_maximale_du_corps);
    beast::error_code erreur;
    http::read(socket, tampon, analyseur, erreur);
    if (erreur) return fermer(socket);
    const auto& message = analyseur.get();

    // Read again now that the request is here: a test may have switched something
    // between the connection and the request.
    const Commutateurs c = moteur.commutateurs_du_moment();
    // From here the same copy c is handed to the freeze test, the route, the delay and the
    // sending, so that one request does not mix two states of the switches.
    if (c.figement == Figement::Tout && moteur.est_fige(c)) tenir_ouvert();

    Requete requete;
    requete.methode = message.method();
    const std::string_view cible = vue(message.target());
    const auto question = cible.find('?');
    // "/a?b=1" gives the path "/a" and the query "b=1". Without a question mark, question is npos
    // and substr takes the whole target.
    requete.chemin = std::string(cible.substr(0, question));
    if (question != std::string_view::npos) requete.requete = std::string(cible.substr(question + 1));
    requete.corps = message.body();
    const EntetesCors cors{std::string(vue(message[http::field::origin])),
                           std::string(vue(message[http::field::access_control_request_headers]))};

    const PointWebSocket* point = nullptr;
    for (const auto& p : websockets)
      if (correspond(p.modele, requete.chemin, &requete.parametres)) point = &p;

    // Stays NonVerifie unless repondre reaches a route that requires the token, so the journal
    // tells "not asked for" from "absent".
    JetonLu jeton = JetonLu::NonVerifie;
    Reponse reponse;
    // Preflights are answered ahead of everything else, for any path and without a token: a
    // browser sends them without the custom header's value, so the token check would refuse them.
    const bool preflight = requete.methode == http::verb::options;
    const bool mise_a_niveau = point && beast::websocket::is_upgrade(message);
    if (preflight) {
      reponse.statut = 204;
    } else if (mise_a_niveau && !origine_admise_en_websocket(cors.origine)) {
      reponse = Reponse::json(403, {{"code", "WS-ORIGINE-REFUSEE"}, {"error", "origine refusee pour un WebSocket"}});
    } else if (mise_a_niveau) {
      // Only a marker for the test further down; the handshake itself is left to
      // ConnexionWebSocket.
      reponse.statut = 101;
    } else if (point) {
      reponse = Reponse::json(426, {{"code", "WS-MISE-A-NIVEAU-ATTENDUE"}, {"error", "ce chemin est un WebSocket"}});
    } else {
      reponse = repondre(c, requete, message, jeton);
    }

    // The status is the one chosen above, or null when the route itself sends nothing. Spoiling
    // happens later, in transmettre, so an answer cut in half is still noted with its intended
    // status.
    nlohmann::json note = {
        {"methode", std::string(vue(message.method_string()))},
        {"chemin", requete.chemin},
        {"jeton", texte_du_jeton(jeton)},
        {"statut", reponse.transmission == Transmission::Aucune || reponse.transmission == Transmission::FermeeSansRien
                       ? nlohmann::json(nullptr)
                       : nlohmann::json(reponse.statut)},
    };
    if (!requete.requete.empty()) note["requete"] = requete.requete;
    if (!cors.origine.empty()) note["origine"] = cors.origine;
    if (!requete.corps.empty()) {
      // A body that parses is stored as JSON, so its fields can be read in the journal; any other
      // is stored as plain text.
      const auto lu = nlohmann::json::parse(requete.corps, nullptr, false);
      note["corps"] = lu.is_discarded() ? nlohmann::json(requete.corps) : lu;
    }
    // Noted before the delay and the sending, so the entry is already there when the client gets
    // its answer.
    moteur.journal().noter("requete", note);
    moteur.console().dire("[moteur-simule] " + std::string(vue(message.method_string())) + " " + requete.chemin + " -> " +
                          (note["statut"].is_null() ? std::string("sans reponse") : std::to_string(reponse.statut)));

    if (c.delai.count() > 0) std::this_thread::sleep_for(c.delai);
    if (reponse.statut == 101) return servir_en_websocket(socket, *point, message, requete.chemin);
    transmettre(socket, reponse, c, requete.chemin, cors, preflight);
    // Runs once transmettre is done, even if a switch spoilt the answer, and has to precede
    // tenir_ouvert, which never returns.
    if (reponse.apres_l_envoi) reponse.apres_l_envoi();
    if (reponse.transmission == Transmission::Aucune || reponse.transmission == Transmission::GardeOuverte)
      tenir_ouvert();
  }

  void servir_en_websocket(tcp::socket& socket, const PointWebSocket& point,
                           const http::request<http::string_body>& message, const std::string& chemin) {
    // The connection takes over the socket and lives in this stack frame, so it ends when
    // point.servir returns; nothing started by servir may use it after that.
    ConnexionWebSocket connexion(moteur, std::move(socket), chemin);
    if (const auto acceptee = connexion.accepter(message); !acceptee) {
      connexion.noter("ws_refusee", {{"erreur", acceptee.error()}});
      return;
    }
    point.servir(moteur, connexion);
  }

  Reponse repondre(const Commutateurs& c, const Requete& lue, const http::request<http::string_body>& message,
                   JetonLu& jeton) {
    // A copy, because each route tried starts with cleared parametres: what one pattern captured
    // must not reach the handler of another.
    Requete requete = lue;
    bool chemin_connu = false;
    for (const auto& route : routes) {
      requete.parametres.clear();
      if (!correspond(route.modele, requete.chemin, &requete.parametres)) continue;
      chemin_connu = true;
      // The path fits but not the method, so the search goes on. If only GET is registered, a POST
      // ends in 405; a path that fits no route ends in 404. The token is looked at only once both
      // fit.
      if (route.methode != requete.methode) continue;
      // jeton.valeur is dereferenced below, so configuration().jeton_exige() may be true only when
      // a token is set.
      if (route.jeton_exige && moteur.configuration().jeton_exige()) {
        const auto recu = message.find(beast::string_view(entete_du_jeton.data(), entete_du_jeton.size()));
        if (recu == message.end()) jeton = JetonLu::Absent;
        else if (egaux_en_temps_constant(vue(recu->value()), *moteur.configuration().jeton.valeur)) jeton = JetonLu::Valide;
        else jeton = JetonLu::Invalide;
        if (jeton != JetonLu::Valide)
          return Reponse::json(403, {{"code", "JETON-DU-LANCEUR"}, {"detail", "jeton du lanceur absent ou invalide"}});
      }
      return route.traiter(moteur, c, requete);
    }
    if (chemin_connu) return Reponse::json(405, {{"detail", "Method Not Allowed"}});
    return Reponse::json(404, {{"detail", "Not Found"}});
  }

  void transmettre(tcp::socket& socket, const Reponse& reponse, const Commutateurs& c, const std::string& chemin,
                   const EntetesCors& cors, bool preflight) {
    // A route's own choice to stay silent or to close comes before the switches, so casse has no
    // effect on it.
    if (reponse.transmission == Transmission::Aucune) return;
    if (reponse.transmission == Transmission::FermeeSansRien) return fermer(socket);

    // Without casse_chemin the fault applies to every path.
    const bool cassee = c.casse != Casse::Aucune && (!c.casse_chemin || chemin_vise(*c.casse_chemin, chemin));
    const Casse casse = cassee ? c.casse : Casse::Aucune;
    switch (casse) {
      case Casse::Vide:
        return fermer(socket);
      case Casse::PasHttp:
        envoyer(socket, "bonjour, ceci n'est pas une reponse HTTP\r\n\r\n" + reponse.corps);
        return fermer(socket);
      case Casse::Coupee: {
        // The head whole, then the first half of the body: an engine that died while answering.
        const std::string complete = serialiser(reponse, cors, preflight, false);
        // With a Content-Length answer of 300 head bytes and 101 body bytes, 401 - 101 + 50 = 350
        // bytes go out: the head still announces 101, but only 50 follow. An empty body leaves
        // nothing to cut.
        envoyer(socket, std::string_view(complete).substr(0, complete.size() - reponse.corps.size() + reponse.corps.size() / 2));
        return fermer(socket);
      }
      case Casse::LfSeuls:
        envoyer(socket, serialiser(reponse, cors, preflight, true));
        return fermer(socket);
      case Casse::Brouillee: {
        // Same status, type and length: a picture or a document that no reader makes sense of.
        Reponse brouillee = reponse;
        std::fill(brouillee.corps.begin(), brouillee.corps.end(), '#');
        envoyer(socket, serialiser(brouillee, cors, preflight, false));
        return fermer(socket);
      }
      case Casse::Aucune:
        break;
    }
    // Reached only when no fault applies, so slow sending and spoiling never combine.
    if (moteur.goutte_a_goutte(c)) envoyer_goutte_a_goutte(socket, serialiser(reponse, cors, preflight, false), c.goutte);
    else envoyer(socket, serialiser(reponse, cors, preflight, false));
    if (reponse.transmission != Transmission::GardeOuverte) fermer(socket);
  }
};

ServeurHttp::ServeurHttp(Moteur& moteur, std::vector<Route> routes, std::vector<PointWebSocket> websockets)
    : interne_(new Interne{moteur, std::move(routes), std::move(websockets), {}, {}}) {}

ServeurHttp::~ServeurHttp() = default;

Resultat<std::vector<std::string>> ServeurHttp::ouvrir(std::uint16_t port) {
  std::vector<std::string> adresses;
  auto lier = [&](const asio::ip::address& adresse) -> Statut {
    auto ecouteur = std::make_unique<tcp::acceptor>(interne_->contexte);
    beast::error_code erreur;
    const tcp::endpoint point(adresse, port);
    // Each step runs only if the earlier ones succeeded, so erreur keeps the first failure. The
    // options are set before bind, where they take effect; reuse_address lets a restarted engine
    // take the port while old connections linger.
    ecouteur->open(point.protocol(), erreur);
    if (!erreur && adresse.is_v6()) ecouteur->set_option(asio::ip::v6_only(true), erreur);
    if (!erreur) ecouteur->set_option(tcp::acceptor::reuse_address(true), erreur);
    if (!erreur) ecouteur->bind(point, erreur);
    if (!erreur) ecouteur->listen(asio::socket_base::max_listen_connections, erreur);
    if (erreur) return echec(erreur.message());
    adresses.push_back(adresse.is_v6() ? "[" + adresse.to_string() + "]:" + std::to_string(port)
                                       : adresse.to_string() + ":" + std::to_string(port));
    // Stored only once it listens. After a failure the acceptor is destroyed on return and its
    // socket closed, so servir meets only working listeners.
    interne_->ecouteurs.push_back(std::move(ecouteur));
    return {};
  };
  if (const auto v4 = lier(asio::ip::make_address("127.0.0.1")); !v4)
    return echec("ecoute impossible sur 127.0.0.1:" + std::to_string(port) + " (" + v4.error() + ")");
  // IPv4 is required, IPv6 is not: on a machine without it, the failure is only told on the
  // console and the call succeeds with a single address.
  if (const auto v6 = lier(asio::ip::make_address("::1")); !v6)
    interne_->moteur.console().dire_en_erreur("[moteur-simule] pas d'ecoute sur [::1]:" + std::to_string(port) + " (" +
                                              v6.error() + ") : IPv4 seulement");
  return adresses;
}

void ServeurHttp::servir() {
  // Index 0, the IPv4 listener, is kept for the calling thread. ouvrir must have succeeded first,
  // because front() on an empty list is undefined.
  for (std::size_t i = 1; i < interne_->ecouteurs.size(); ++i)
    std::thread([this, i] { interne_->accepter(*interne_->ecouteurs[i]); }).detach();
  interne_->accepter(*interne_->ecouteurs.front());
  tenir_ouvert();
}

}  // namespace pelmorane::moteur_simule
