#pragma once
// A small client of the DevTools protocol, for tests, benchmarks and the development
// scripts: find a page of a web view started with a DevTools port (Qt WebEngine's
// QTWEBENGINE_REMOTE_DEBUGGING, Chromium's --remote-debugging-port) and evaluate script in
// it. Not part of the program.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "plateforme/resultat.h"

namespace pelmorane::devtools {

// The WebSocket address of the first page whose address starts with `prefixe`, asked at
// http://127.0.0.1:<port>/json/list until one shows up or `patience` has passed.
Resultat<std::string> adresse_de_la_page(std::uint16_t port, std::string_view prefixe,
                                         std::chrono::milliseconds patience);

class Session {
 public:
  static Resultat<Session> ouvrir(const std::string& adresse_websocket);
  Session(Session&&) noexcept;
  Session& operator=(Session&&) noexcept;
  ~Session();

  // Sends one protocol command and gives its result, or the error's text.
  Resultat<nlohmann::json> commander(const std::string& methode, const nlohmann::json& parametres,
                                     std::chrono::milliseconds delai = std::chrono::seconds(15));

  // Evaluates the expression in the page (a promise is awaited) and gives its value, or
  // the exception's text.
  Resultat<nlohmann::json> evaluer(const std::string& expression,
                                   std::chrono::milliseconds delai = std::chrono::seconds(15));

  struct Interne;

 private:
  explicit Session(std::unique_ptr<Interne> interne);
  std::unique_ptr<Interne> interne_;
};

// Evaluates `condition` every 100 ms until it gives true; false after `patience`.
bool attendre(Session& session, const std::string& condition, std::chrono::milliseconds patience);

// The page's first paint as an instant of the wall clock, in milliseconds since the epoch
// (the page's time origin plus its "first-paint" entry); none before it painted.
std::optional<double> premier_affichage_ms(Session& session);

}  // namespace pelmorane::devtools
