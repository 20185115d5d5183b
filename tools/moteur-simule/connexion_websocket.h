#pragma once
// One WebSocket connection of the engine, served on the thread that accepted it: its own
// I/O context runs a read loop, an ordered queue of outgoing messages (one write at a
// time) and a steady tick, all on that one thread, so nothing here needs a lock.
//
// The tick re-reads the control file (at most every 50 ms) and applies the WebSocket
// fault switches before the service's own work: a cut connection, a stall (nothing
// written, received messages held until the stall ends, then handled in order), a text
// message that is not JSON. Everything is journaled with the path and the connection's
// number.
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <nlohmann/json.hpp>

#include "configuration.h"
#include "plateforme/resultat.h"

namespace pelmorane::moteur_simule {

class Moteur;
class ConnexionWebSocket;

// What a WebSocket service does with its connection.
class ServiceWebSocket {
 public:
  virtual ~ServiceWebSocket() = default;
  // Once the handshake is done, with the control file as read then (null without one).
  virtual void ouverte(const nlohmann::json& controle) = 0;
  // A message from the client (never while the connection stalls).
  virtual void recu(const std::string& message, bool binaire) = 0;
  // Each tick, with the switches and the control file of the moment and the fault in
  // force (never while the connection stalls).
  virtual void pas(const Commutateurs& commutateurs, const nlohmann::json& controle, PanneWebSocket panne) = 0;
  virtual std::chrono::nanoseconds periode() const = 0;
  // Added to the journal's line when the connection ends.
  virtual nlohmann::json bilan() const { return nlohmann::json::object(); }
};

class ConnexionWebSocket {
 public:
  // Takes over a connection whose upgrade request was read on the server's thread.
  ConnexionWebSocket(Moteur& moteur, boost::asio::ip::tcp::socket socket, std::string chemin);
  ~ConnexionWebSocket();
  ConnexionWebSocket(const ConnexionWebSocket&) = delete;
  ConnexionWebSocket& operator=(const ConnexionWebSocket&) = delete;

  // Answers the upgrade (101).
  Statut accepter(const boost::beast::http::request<boost::beast::http::string_body>& requete);

  // Serves the connection until it ends, however it ends.
  void executer(ServiceWebSocket& service);

  const std::string& chemin() const { return chemin_; }
  std::uint64_t numero() const { return numero_; }

  // Queues a JSON text message (journaled as sent).
  void envoyer(const nlohmann::json& message);
  // Nothing is being written nor waits: a binary frame may go now.
  bool libre() const { return !ecriture_en_cours_ && !ecriture_impossible_ && file_.empty(); }
  // Sends a binary message; its bytes must stay untouched until the connection is free
  // again (the live view encodes the next frame only then).
  void envoyer_binaire(std::span<const unsigned char> octets);
  // Starts the closing handshake with this code once what is queued has gone.
  void fermer(std::uint16_t code, std::string raison);

  // A journal line with the path and the connection's number.
  void noter(std::string_view evenement, nlohmann::json champs = nlohmann::json::object()) const;

 private:
  struct Sortant {
    enum class Genre { Texte, Binaire, Fermeture } genre;
    std::string texte;  // the text, or the close reason
    std::span<const unsigned char> octets;
    std::uint16_t code = 0;
  };

  void lire();
  void armer();
  void pas();
  void pomper();
  void couper();
  void terminer();
  PanneWebSocket panne_en_vigueur(const Commutateurs& commutateurs) const;

  Moteur& moteur_;
  std::string chemin_;
  std::uint64_t numero_;
  boost::asio::io_context contexte_{1};
  boost::beast::websocket::stream<boost::beast::tcp_stream> flux_;
  boost::asio::steady_timer minuterie_;
  boost::beast::flat_buffer lu_;
  ServiceWebSocket* service_ = nullptr;

  std::deque<Sortant> file_;
  bool ecriture_en_cours_ = false;
  bool ecriture_impossible_ = false;
  bool fini_ = false;
  // Who ended it: "client", "moteur" (closing handshake) or "coupure".
  std::string fin_par_;
  std::optional<std::uint16_t> code_envoye_;

  const std::chrono::steady_clock::time_point ouverte_le_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point prochain_pas_;
  std::chrono::steady_clock::time_point controle_lu_le_{};
  nlohmann::json controle_;
  Commutateurs commutateurs_;
  PanneWebSocket panne_ = PanneWebSocket::Aucune;
  // Messages received during a stall, handled once it ends.
  std::deque<std::pair<std::string, bool>> en_attente_;
};

}  // namespace pelmorane::moteur_simule
