/*
 * Finds a page through the browser's local HTTP list, then talks to it over a WebSocket with
 * numbered JSON commands. The address from `adresse_de_la_page` goes to `Session::ouvrir`, and the
 * session it gives carries `commander`, on which `evaluer` and the two helpers at the end are
 * built. All calls block, and a session handles one command at a time. Network exceptions raised
 * while listing, opening or commanding are turned into error results.
 */
#include "devtools.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <sys/socket.h>
#include <sys/time.h>

#include <thread>

namespace pelmorane::devtools {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// `timeval` wants whole seconds and the remainder in microseconds: 1500 ms becomes 1 s and 500000
// µs. The socket must already be open, so callers connect first.
void delai_du_socket(tcp::socket& socket, std::chrono::milliseconds delai) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(delai.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((delai.count() % 1000) * 1000);
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

Resultat<nlohmann::json> liste_des_pages(std::uint16_t port) {
  try {
    asio::io_context contexte;
    tcp::socket socket(contexte);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    delai_du_socket(socket, std::chrono::seconds(5));
    http::request<http::empty_body> requete(http::verb::get, "/json/list", 11);
    requete.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    http::write(socket, requete);
    beast::flat_buffer tampon;
    http::response<http::string_body> reponse;
    http::read(socket, tampon, reponse);
    // With exceptions turned off, malformed JSON gives a discarded value, which is not an array
    // and so ends in the same error as a wrong shape.
    auto liste = nlohmann::json::parse(reponse.body(), nullptr, false);
    if (!liste.is_array()) return echec("liste des pages illisible");
    return liste;
  } catch (const std::exception& erreur) {
    return echec(erreur.what());
  }
}

}  // namespace

Resultat<std::string> adresse_de_la_page(std::uint16_t port, std::string_view prefixe,
                                         std::chrono::milliseconds patience) {
  // The deadline is compared after a try, so the list is asked for at least once even with a
  // patience of zero.
  const auto limite = std::chrono::steady_clock::now() + patience;
  std::string derniere_erreur = "aucune page";
  while (true) {
    if (auto liste = liste_des_pages(port)) {
      for (const auto& page : *liste) {
        if (page.value("type", "") != "page") continue;
        if (!page.value("url", "").starts_with(prefixe)) continue;
        // A matching page that offers no debugger address is passed over, and the search goes on
        // with the next page, then with the next round.
        if (page.contains("webSocketDebuggerUrl")) return page["webSocketDebuggerUrl"].get<std::string>();
      }
      derniere_erreur = "aucune page sur " + std::string(prefixe);
    } else {
      // Only the latest reason is kept, so the final error tells a browser that did not answer
      // from one that showed no matching page.
      derniere_erreur = liste.error();
    }
    if (std::chrono::steady_clock::now() > limite) return echec(derniere_erreur);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// `contexte` is declared before `flux` because the stream is built on it and must be destroyed
// first.
struct Session::Interne {
  asio::io_context contexte;
  websocket::stream<tcp::socket> flux{contexte};
  std::int64_t prochain = 1;
};

Session::Session(std::unique_ptr<Interne> interne) : interne_(std::move(interne)) {}
// The moves and the destructor are defined here because `unique_ptr` needs the complete `Interne`
// to delete it.
Session::Session(Session&&) noexcept = default;
Session& Session::operator=(Session&&) noexcept = default;
Session::~Session() {
  // A moved-from session holds nothing and has no connection to close.
  if (!interne_) return;
  beast::error_code erreur;
  // The error goes into a variable that is not read: a destructor must not throw if the page has
  // already gone.
  interne_->flux.close(websocket::close_code::normal, erreur);
}

Resultat<Session> Session::ouvrir(const std::string& adresse_websocket) {
  // ws://127.0.0.1:PORT/devtools/page/ID
  constexpr std::string_view kDebut = "ws://";
  if (!adresse_websocket.starts_with(kDebut)) return echec("adresse WebSocket inattendue : " + adresse_websocket);
  const auto reste = adresse_websocket.substr(kDebut.size());
  const auto barre = reste.find('/');
  const auto hote_port = reste.substr(0, barre);
  const auto chemin = barre == std::string::npos ? "/" : reste.substr(barre);
  const auto deux_points = hote_port.rfind(':');
  if (deux_points == std::string::npos) return echec("port absent : " + adresse_websocket);
  try {
    auto interne = std::make_unique<Interne>();
    auto& socket = interne->flux.next_layer();
    // Only a numeric address is accepted, since no name is resolved; a host name or a port that is
    // not a number throws and becomes the error below.
    socket.connect(tcp::endpoint(asio::ip::make_address(hote_port.substr(0, deux_points)),
                                 static_cast<std::uint16_t>(std::stoi(hote_port.substr(deux_points + 1)))));
    delai_du_socket(socket, std::chrono::seconds(20));
    interne->flux.handshake(hote_port, chemin);
    return Session(std::move(interne));
  } catch (const std::exception& erreur) {
    return echec(std::string("session DevTools impossible : ") + erreur.what());
  }
}

Resultat<nlohmann::json> Session::commander(const std::string& methode, const nlohmann::json& parametres,
                                            std::chrono::milliseconds delai) {
  auto& interne = *interne_;
  // The number is used up even if sending fails, so a late answer can never be taken for that of a
  // later command. Numbers start at 1, which keeps them apart from the -1 given to messages
  // without an id.
  const auto id = interne.prochain++;
  nlohmann::json message{{"id", id}, {"method", methode}, {"params", parametres}};
  try {
    interne.flux.text(true);
    interne.flux.write(asio::buffer(message.dump()));
    // Five seconds beyond the caller's delay let the page's own timeout, which `evaluer` sets to
    // that same delay, come back as an answer.
    const auto limite = std::chrono::steady_clock::now() + delai + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < limite) {
      // A fresh buffer for each message, because a read appends to what the buffer already holds.
      beast::flat_buffer tampon;
      interne.flux.read(tampon);
      auto reponse = nlohmann::json::parse(beast::buffers_to_string(tampon.data()), nullptr, false);
      // Events and answers to earlier commands that gave up waiting are not this one's.
      if (!reponse.is_object() || reponse.value("id", std::int64_t{-1}) != id) continue;
      if (reponse.contains("error")) return echec(reponse["error"].dump());
      return reponse.value("result", nlohmann::json::object());
    }
    return echec("pas de réponse de la page");
  } catch (const std::exception& erreur) {
    return echec(std::string("commande ") + methode + " impossible : " + erreur.what());
  }
}

Resultat<nlohmann::json> Session::evaluer(const std::string& expression, std::chrono::milliseconds delai) {
  auto resultat = commander("Runtime.evaluate",
                            {{"expression", expression},
                             {"awaitPromise", true},
                             {"returnByValue", true},
                             {"timeout", delai.count()}},
                            delai);
  if (!resultat) return echec(resultat.error());
  // A script that throws is still a successful command for the protocol; the exception travels
  // inside the result and has to be looked for here.
  if (resultat->contains("exceptionDetails")) return echec((*resultat)["exceptionDetails"].dump());
  // An expression without a value, such as `undefined`, gives JSON null.
  return (*resultat)["result"].value("value", nlohmann::json());
}

bool attendre(Session& session, const std::string& condition, std::chrono::milliseconds patience) {
  const auto limite = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < limite) {
    auto valeur = session.evaluer(condition);
    // An evaluation error counts as "not yet", and only a real boolean ends the wait: a condition
    // that gives 1 is never met. With no patience at all, nothing is evaluated.
    if (valeur && valeur->is_boolean() && valeur->get<bool>()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

std::optional<double> premier_affichage_ms(Session& session) {
  auto valeur = session.evaluer(
      "(() => { const p = performance.getEntriesByName('first-paint')[0]; "
      "return p ? performance.timeOrigin + p.startTime : null; })()");
  // The script gives null before the first paint, so an unpainted page and a failed evaluation
  // both end as no value.
  if (!valeur || !valeur->is_number()) return std::nullopt;
  return valeur->get<double>();
}

}  // namespace pelmorane::devtools
