/*
 * Answers every client with the same scripted bytes, sent as they are, whatever the request says.
 * One thread serves clients one after the other: it reads and records the request, waits, sends
 * the reply whole or in pieces, holds the connection open for the scripted time, then closes it.
 * The destructor sets arret_, which the loops check, and joins the thread before closing the
 * listening socket.
 */
#include "serveur_scripte.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace pelmorane::test {

ServeurScripte::ServeurScripte(Script script, const std::string& hote, std::uint16_t port)
    : script_(std::move(script)) {
  // A colon occurs only in IPv6 addresses, so it picks the family.
  const bool v6 = hote.find(':') != std::string::npos;
  ecoute_ = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int un = 1;
  setsockopt(ecoute_, SOL_SOCKET, SO_REUSEADDR, &un, sizeof un);
  sockaddr_storage stockage{};
  socklen_t longueur;
  if (v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&stockage);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(port);
    inet_pton(AF_INET6, hote.c_str(), &a->sin6_addr);
    longueur = sizeof(sockaddr_in6);
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&stockage);
    a->sin_family = AF_INET;
    a->sin_port = htons(port);
    inet_pton(AF_INET, hote.c_str(), &a->sin_addr);
    longueur = sizeof(sockaddr_in);
  }
  if (bind(ecoute_, reinterpret_cast<sockaddr*>(&stockage), longueur) != 0 || listen(ecoute_, 64) != 0) {
    // Saved first, because close may change errno. The socket is closed here since the destructor
    // doesn't run when a constructor throws.
    const int erreur = errno;
    close(ecoute_);
    throw std::runtime_error("serveur scripté : écoute impossible sur " + hote + " port " + std::to_string(port) +
                             " (" + std::strerror(erreur) + ")");
  }
  // Gives the port really bound, which differs from the argument when that is 0.
  getsockname(ecoute_, reinterpret_cast<sockaddr*>(&stockage), &longueur);
  port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&stockage)->sin6_port
                   : reinterpret_cast<sockaddr_in*>(&stockage)->sin_port);
  fil_ = std::thread([this] { servir(); });
}

ServeurScripte::~ServeurScripte() {
  arret_ = true;
  shutdown(ecoute_, SHUT_RDWR);
  // Joined before the close, so the thread never polls a descriptor number that has been given to
  // another file.
  fil_.join();
  close(ecoute_);
}

std::vector<std::string> ServeurScripte::requetes() const {
  std::lock_guard verrou(mutex_);
  return requetes_;
}

void ServeurScripte::servir() {
  while (!arret_) {
    pollfd p{ecoute_, POLLIN, 0};
    // The 50 ms limit brings the loop back to arret_ even when no client comes.
    if (poll(&p, 1, 50) <= 0) continue;
    const int client = accept4(ecoute_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::string requete;
    char tampon[4096];
    while (requete.find("\r\n\r\n") == std::string::npos) {
      pollfd q{client, POLLIN, 0};
      // A client silent for a second ends the reading; what has arrived is still recorded and
      // answered.
      if (poll(&q, 1, 1000) <= 0) break;
      const ssize_t n = recv(client, tampon, sizeof tampon, 0);
      if (n <= 0) break;
      requete.append(tampon, static_cast<std::size_t>(n));
    }
    // A body announced by Content-Length is read too, so tests can check what was sent.
    const auto tete = requete.find("\r\n\r\n");
    const auto cl = requete.find("Content-Length: ");
    if (tete != std::string::npos && cl != std::string::npos && cl < tete) {
      // "Content-Length: " is 16 characters long. With the blank line at 60 and a length of 10,
      // reading goes on up to 60 + 4 + 10 = 74 bytes.
      const std::size_t attendu = std::stoul(requete.substr(cl + 16));
      while (requete.size() < tete + 4 + attendu) {
        pollfd q{client, POLLIN, 0};
        if (poll(&q, 1, 1000) <= 0) break;
        const ssize_t n = recv(client, tampon, sizeof tampon, 0);
        if (n <= 0) break;
        requete.append(tampon, static_cast<std::size_t>(n));
      }
    }
    {
      std::lock_guard verrou(mutex_);
      requetes_.push_back(requete);
    }
    std::this_thread::sleep_for(script_.attente);
    const std::string& r = script_.reponse;
    // Zero means the whole reply in one piece; a reply of 10 bytes with morceau at 4 goes as 4, 4
    // and 2.
    const std::size_t pas = script_.morceau == 0 ? r.size() : script_.morceau;
    for (std::size_t i = 0; i < r.size() && !arret_; i += pas) {
      // MSG_NOSIGNAL keeps a client that has left from killing the process with SIGPIPE.
      send(client, r.data() + i, std::min(pas, r.size() - i), MSG_NOSIGNAL);
      if (script_.morceau != 0) std::this_thread::sleep_for(script_.pause);
    }
    // Waited out in steps of 10 ms, so stopping the server cuts a long hold short.
    const auto fin = std::chrono::steady_clock::now() + script_.garder_ouvert;
    while (!arret_ && std::chrono::steady_clock::now() < fin) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    close(client);
  }
}

}  // namespace pelmorane::test
