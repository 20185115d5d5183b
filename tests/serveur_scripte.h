#pragma once
// A loopback TCP server that answers every connection with scripted bytes, for tests of
// the shell's HTTP readers against answers no real server would send.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include <mutex>
#include <atomic>

namespace pelmorane::test {

struct Script {
  // Bytes sent after the request's head was read; sent in pieces of `morceau` bytes
  // with `pause` between them when `morceau` is not 0.
  std::string reponse;
  std::size_t morceau = 0;
  std::chrono::milliseconds pause{0};
  // Keep the connection open this long after the answer instead of closing it.
  std::chrono::milliseconds garder_ouvert{0};
  // Wait this long before answering.
  std::chrono::milliseconds attente{0};
};

class ServeurScripte {
 public:
  // Listens on `hote` ("127.0.0.1" or "::1") at `port`, a free one when 0.
  explicit ServeurScripte(Script script, const std::string& hote = "127.0.0.1", std::uint16_t port = 0);
  ~ServeurScripte();
  std::uint16_t port() const { return port_; }
  // The requests received so far, head and body as read.
  std::vector<std::string> requetes() const;

 private:
  void servir();
  Script script_;
  int ecoute_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> arret_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requetes_;
  std::thread fil_;
};

}  // namespace pelmorane::test
