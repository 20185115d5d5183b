#pragma once
// A local update server for tests: HTTP, or HTTPS with a certificate of a test authority
// made at test time with Debian's openssl. Each path has a scripted answer: a check's JSON,
// a package, or an answer no honest server sends (cut short, longer than announced, late).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pelmorane::test {

// A certificate authority and a server certificate for 127.0.0.1 and localhost, in
// `dossier`.
class AutoriteDEssai {
 public:
  explicit AutoriteDEssai(const std::filesystem::path& dossier);
  const std::filesystem::path& certificat_de_l_autorite() const { return autorite_; }
  const std::filesystem::path& certificat_du_serveur() const { return certificat_; }
  const std::filesystem::path& cle_du_serveur() const { return cle_; }

 private:
  std::filesystem::path autorite_, certificat_, cle_;
};

struct Route {
  int statut = 200;
  std::string corps;
  std::vector<std::string> entetes;  // "Nom: valeur"
  // Announced in Content-Length in place of the body's size; none: the body's size.
  std::optional<std::size_t> longueur_annoncee;
  // Only this many bytes of the body are sent, then the connection closes.
  std::optional<std::size_t> couper_apres;
  // The body goes in pieces of this size with a pause between them.
  std::size_t morceau = 64 * 1024;
  std::chrono::milliseconds pause{0};
  // Before the answer.
  std::chrono::milliseconds attente{0};
  // No Content-Length, and the body (which must not be empty) sent again and again until
  // the client goes away or the server stops.
  bool sans_fin = false;
};

class ServeurDeMisesAJour {
 public:
  // Plain HTTP without an authority, HTTPS with it.
  explicit ServeurDeMisesAJour(const AutoriteDEssai* autorite = nullptr);
  ~ServeurDeMisesAJour();
  ServeurDeMisesAJour(const ServeurDeMisesAJour&) = delete;
  ServeurDeMisesAJour& operator=(const ServeurDeMisesAJour&) = delete;

  // The answer for a path (the query left out); other paths get 404.
  void definir(const std::string& chemin, Route route);
  // "http://127.0.0.1:PORT" or "https://localhost:PORT", without a final "/".
  std::string adresse() const;
  std::uint16_t port() const { return port_; }
  // The request heads received so far.
  std::vector<std::string> requetes() const;

  struct Interne;

 private:
  void accepter();
  std::unique_ptr<Interne> interne_;
  bool tls_ = false;
  std::uint16_t port_ = 0;
  std::atomic<bool> arret_{false};
  mutable std::mutex mutex_;
  std::map<std::string, Route> routes_;
  std::vector<std::string> requetes_;
  std::vector<std::thread> connexions_;
  std::thread fil_;
};

}  // namespace pelmorane::test
