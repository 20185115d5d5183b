/*
 * Serves one WebSocket connection from its handshake to its journaled end. The caller constructs
 * the object, answers the upgrade with `accepter`, then blocks in `executer` until nothing is left
 * to run. Reads, writes and ticks are handlers that start one another again and meet in shared
 * state: the fault in force, the outgoing queue, the close code and the finished flag. What the
 * service sends goes through the queue, and `pomper` alone writes from it.
 */
#include "connexion_websocket.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/error.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "etat_du_moteur.h"

namespace pelmorane::moteur_simule {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using nlohmann::json;

namespace {

constexpr auto kRelectureDuControle = std::chrono::milliseconds(50);
constexpr std::size_t kTailleMaximaleRecue = 64 * 1024;
// A JSON object cut short: what a page gets from an engine that broke while writing.
constexpr std::string_view kTexteNonJson = R"({"type":"status","status":"strea)";

// The server accepted the connection on its own (never run) I/O context; the connection
// moves to this one, which its thread runs.
tcp::socket reprendre(asio::io_context& contexte, tcp::socket socket) {
  // The protocol has to be read first: once `release` has given the descriptor up, the old socket
  // has no endpoint to ask. When `release` fails, the result is an unopened socket and the
  // handshake reports the error.
  beast::error_code erreur;
  const auto protocole = socket.local_endpoint(erreur).protocol();
  tcp::socket repris(contexte);
  const auto descripteur = socket.release(erreur);
  if (!erreur) repris.assign(protocole, descripteur, erreur);
  return repris;
}

std::string_view nom_de_la_panne(PanneWebSocket panne) {
  switch (panne) {
    case PanneWebSocket::Aucune: return "aucune";
    case PanneWebSocket::Coupee: return "coupee";
    case PanneWebSocket::Figee: return "figee";
    case PanneWebSocket::JpegCorrompu: return "jpeg_corrompu";
    case PanneWebSocket::NonJson: return "non_json";
  }
  return "?";
}

// A received text as the journal keeps it: JSON when it parses, else the text.
json pour_le_journal(const std::string& message) {
  // Parsing without exceptions gives a discarded value on bad input: `12` is kept as a number,
  // `bonjour` as a string.
  auto lu = json::parse(message, nullptr, false);
  return lu.is_discarded() ? json(message) : lu;
}

}  // namespace

// The I/O context is declared before the stream and the timer, so it exists when they are built on
// it. The connection's age, which delayed faults are measured against, counts from here and not
// from the handshake.
ConnexionWebSocket::ConnexionWebSocket(Moteur& moteur, tcp::socket socket, std::string chemin)
    : moteur_(moteur),
      chemin_(std::move(chemin)),
      numero_(moteur.numero_de_connexion()),
      flux_(reprendre(contexte_, std::move(socket))),
      minuterie_(contexte_) {}

ConnexionWebSocket::~ConnexionWebSocket() = default;

// Blocks until the handshake is over. The options come before `accept` because the decorator has
// to be in place when the 101 answer is built.
Statut ConnexionWebSocket::accepter(const http::request<http::string_body>& requete) {
  flux_.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& reponse) { reponse.set(http::field::server, "pelmorane-moteur-simule"); }));
  // A quiet events socket is normal: no idle limit, only the handshakes are bounded.
  websocket::stream_base::timeout delais{};
  delais.handshake_timeout = std::chrono::seconds(5);
  delais.idle_timeout = websocket::stream_base::none();
  delais.keep_alive_pings = false;
  flux_.set_option(delais);
  flux_.read_message_max(kTailleMaximaleRecue);
  // One frame per message: a JPEG frame leaves in one write.
  flux_.auto_fragment(false);
  beast::error_code erreur;
  beast::get_lowest_layer(flux_).socket().set_option(tcp::no_delay(true), erreur);
  flux_.accept(requete, erreur);
  if (erreur) return echec("poignee de main WebSocket : " + erreur.message());
  return {};
}

void ConnexionWebSocket::noter(std::string_view evenement, json champs) const {
  champs["chemin"] = chemin_;
  champs["connexion"] = numero_;
  moteur_.journal().noter(evenement, std::move(champs));
}

// The service is kept by pointer, so it must outlive this call. `ouverte` runs before the first
// read and the first tick: whatever it sends is queued ahead of any reply.
void ConnexionWebSocket::executer(ServiceWebSocket& service) {
  service_ = &service;
  controle_ = moteur_.controle_du_moment();
  commutateurs_ = controle_.is_null() ? moteur_.configuration().commutateurs
                                      : appliquer_le_controle(moteur_.configuration().commutateurs, controle_);
  controle_lu_le_ = std::chrono::steady_clock::now();
  noter("ws_ouverte");
  service.ouverte(controle_);
  lire();
  prochain_pas_ = std::chrono::steady_clock::now();
  pas();
  contexte_.run();

  json fin = service.bilan();
  fin["par"] = fin_par_;
  fin["code"] = nullptr;
  fin["raison"] = nullptr;
  // The client's code and reason come from its close frame. Otherwise the code is the one given to
  // `fermer`, noted as soon as the close is queued, so a connection cut afterwards shows "coupure"
  // along with that code.
  if (fin_par_ == "client") {
    fin["code"] = flux_.reason().code;
    fin["raison"] = std::string(flux_.reason().reason.c_str());
  } else if (code_envoye_) {
    fin["code"] = *code_envoye_;
  }
  noter("ws_fermee", std::move(fin));
}

void ConnexionWebSocket::lire() {
  flux_.async_read(lu_, [this](beast::error_code erreur, std::size_t) {
    if (erreur) {
      // A cause already recorded wins: after `fermer` or `couper` this read also ends in error,
      // and must not be put down to the client.
      if (fin_par_.empty()) fin_par_ = erreur == websocket::error::closed ? "client" : "erreur : " + erreur.message();
      return terminer();
    }
    std::string message = beast::buffers_to_string(lu_.data());
    // `async_read` appends to the buffer, so without this the next message would begin with this
    // one's bytes.
    lu_.consume(lu_.size());
    const bool binaire = flux_.got_binary();
    json note = {{"message", binaire ? json(std::to_string(message.size()) + " octets") : pour_le_journal(message)}};
    if (binaire) note["binaire"] = true;
    if (panne_ == PanneWebSocket::Figee) note["retenu"] = true;
    noter("ws_recu", std::move(note));
    if (panne_ == PanneWebSocket::Figee) en_attente_.emplace_back(std::move(message), binaire);
    else service_->recu(message, binaire);
    if (!fini_) lire();
  });
}

PanneWebSocket ConnexionWebSocket::panne_en_vigueur(const Commutateurs& c) const {
  if (c.panne_ws == PanneWebSocket::Aucune) return PanneWebSocket::Aucune;
  if (c.panne_ws_chemin && *c.panne_ws_chemin != chemin_) return PanneWebSocket::Aucune;
  // With a delay of 500 ms, a connection 200 ms old is still healthy; from 500 ms on the fault
  // applies.
  if (std::chrono::steady_clock::now() - ouverte_le_ < c.panne_ws_apres) return PanneWebSocket::Aucune;
  return c.panne_ws;
}

void ConnexionWebSocket::pas() {
  if (fini_) return;
  const auto maintenant = std::chrono::steady_clock::now();
  // With a 20 ms period, the ticks at 20 and 40 ms keep the switches they have and the one at 60
  // ms reads the file again.
  if (maintenant - controle_lu_le_ >= kRelectureDuControle) {
    controle_ = moteur_.controle_du_moment();
    commutateurs_ = controle_.is_null() ? moteur_.configuration().commutateurs
                                        : appliquer_le_controle(moteur_.configuration().commutateurs, controle_);
    controle_lu_le_ = maintenant;
  }
  // Acts on a change only: a fault that lasts is journaled once and sends its broken text once,
  // and again only if it is lifted and set anew.
  if (const auto panne = panne_en_vigueur(commutateurs_); panne != panne_) {
    panne_ = panne;
    noter("ws_panne", {{"panne", nom_de_la_panne(panne)}});
    if (panne == PanneWebSocket::Coupee) return couper();
    if (panne == PanneWebSocket::NonJson && !code_envoye_) {
      // Queued directly because `envoyer` takes a JSON value and could only produce valid text.
      file_.push_back({Sortant::Genre::Texte, std::string(kTexteNonJson), {}, 0});
      noter("ws_envoye", {{"texte", kTexteNonJson}});
    }
  }
  if (panne_ != PanneWebSocket::Figee) {
    // Held messages go first, before the service's own tick. No read handler can run in between,
    // so the order of arrival is kept.
    while (!en_attente_.empty() && !fini_) {
      auto [message, binaire] = std::move(en_attente_.front());
      en_attente_.pop_front();
      service_->recu(message, binaire);
    }
    if (!fini_) service_->pas(commutateurs_, controle_, panne_);
  }
  // Restarts the queue after a stall, during which `pomper` returned without writing.
  pomper();
  if (!fini_) armer();
}

void ConnexionWebSocket::armer() {
  // Counted from the previous due time, not from now, so that handling time does not add up: due
  // at 100 ms with a 66 ms period and done at 120, the next tick is at 166.
  prochain_pas_ += service_->periode();
  // Late (a slow encoder, a loaded machine): the next tick comes at once, without a burst
  // to catch up.
  if (const auto maintenant = std::chrono::steady_clock::now(); prochain_pas_ < maintenant) prochain_pas_ = maintenant;
  minuterie_.expires_at(prochain_pas_);
  minuterie_.async_wait([this](beast::error_code erreur) {
    if (!erreur) pas();
  });
}

void ConnexionWebSocket::envoyer(const json& message) {
  if (fini_ || code_envoye_) return;
  // Invalid UTF-8 is replaced; by default `dump` would throw on it.
  file_.push_back({Sortant::Genre::Texte, message.dump(-1, ' ', false, json::error_handler_t::replace), {}, 0});
  noter("ws_envoye", {{"message", message}});
  pomper();
}

void ConnexionWebSocket::envoyer_binaire(std::span<const unsigned char> octets) {
  if (fini_ || code_envoye_) return;
  file_.push_back({Sortant::Genre::Binaire, {}, octets, 0});
  pomper();
}

void ConnexionWebSocket::fermer(std::uint16_t code, std::string raison) {
  if (fini_ || code_envoye_) return;
  // Set at once, so nothing can be queued behind the close, while messages already waiting still
  // leave before it.
  code_envoye_ = code;
  noter("ws_fermeture", {{"code", code}, {"raison", raison}});
  file_.push_back({Sortant::Genre::Fermeture, std::move(raison), {}, code});
  pomper();
}

void ConnexionWebSocket::pomper() {
  if (fini_ || ecriture_impossible_ || ecriture_en_cours_ || file_.empty() || panne_ == PanneWebSocket::Figee) return;
  // The write uses this element's own bytes. Adding to the back of a deque leaves references
  // valid, so the service may queue more meanwhile, but the element may be removed only on
  // completion.
  auto& sortant = file_.front();
  ecriture_en_cours_ = true;
  auto ecrit = [this](beast::error_code erreur, std::size_t = 0) {
    ecriture_en_cours_ = false;
    file_.pop_front();
    // A failed write leaves the ending to the read loop: it fails too, or it is finishing
    // a closing handshake (a client that broke the protocol), and closing the socket under
    // it would reset the connection before the client reads the close frame.
    if (erreur) return void(ecriture_impossible_ = true);
    pomper();
  };
  switch (sortant.genre) {
    case Sortant::Genre::Texte:
      flux_.text(true);
      flux_.async_write(asio::buffer(sortant.texte), ecrit);
      break;
    case Sortant::Genre::Binaire:
      flux_.binary(true);
      flux_.async_write(asio::buffer(sortant.octets.data(), sortant.octets.size()), ecrit);
      break;
    case Sortant::Genre::Fermeture:
      // The read loop goes on until the client answers (or the handshake limit passes).
      fin_par_ = "moteur";
      flux_.async_close(websocket::close_reason(static_cast<websocket::close_code>(sortant.code), sortant.texte),
                        [ecrit](beast::error_code erreur) { ecrit(erreur); });
      break;
  }
}

void ConnexionWebSocket::couper() {
  // Set before closing, so that the aborted read finds a cause and keeps it.
  fin_par_ = "coupure";
  terminer();
}

void ConnexionWebSocket::terminer() {
  if (fini_) return;
  // Makes a second call harmless: after a cut, the aborted read comes here again. Closing the
  // socket makes the pending operations complete with an error, which lets `executer` get past its
  // `run`.
  fini_ = true;
  minuterie_.cancel();
  beast::error_code ignoree;
  beast::get_lowest_layer(flux_).socket().close(ignoree);
}

}  // namespace pelmorane::moteur_simule
