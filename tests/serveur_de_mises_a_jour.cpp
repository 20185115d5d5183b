/*
 * Plays an update server on the loopback address, in threads of the test process, and makes the
 * certificates it needs for HTTPS. The constructor binds a port and starts one accepting thread,
 * which gives each client a thread of its own to read one request head, look its path up among the
 * routes and play the answer back. Routes and recorded heads are shared with the test under
 * mutex_. The destructor raises arret_, then joins the accepting thread before the connection
 * threads.
 */
#include "serveur_de_mises_a_jour.h"

#include <sys/wait.h>

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include <stdexcept>

#include "outils.h"

namespace pelmorane::test {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Waits for the program to end, so each step of the constructor below finds the files of the step
// before. A failed start, a death by signal and a nonzero exit code all throw, with the journal's
// text in the message.
void openssl(std::vector<std::string> arguments, const fs::path& journal) {
  arguments.insert(arguments.begin(), "openssl");
  const pid_t pid = lancer_un_programme({arguments, {}, journal});
  int statut = 0;
  if (pid < 0 || ::waitpid(pid, &statut, 0) != pid || !WIFEXITED(statut) || WEXITSTATUS(statut) != 0)
    throw std::runtime_error("openssl a échoué : " + lire_le_fichier(journal));
}

std::string raison(int statut) {
  switch (statut) {
    case 200: return "OK";
    case 204: return "No Content";
    case 302: return "Found";
    case 404: return "Not Found";
    default: return "Statut";
  }
}

}  // namespace

// The order matters: the authority's key and self-signed certificate, then the server's key and
// request, and last the signature, which reads the files of both.
AutoriteDEssai::AutoriteDEssai(const fs::path& dossier)
    : autorite_(dossier / "autorite.pem"), certificat_(dossier / "serveur.pem"), cle_(dossier / "serveur.cle") {
  fs::create_directories(dossier);
  const auto journal = dossier / "openssl.journal";
  openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
           (dossier / "autorite.cle").string(), "-out", autorite_.string(), "-days", "2", "-subj",
           "/CN=Autorite d'essai de Pelmorane"},
          journal);
  openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", cle_.string(),
           "-out", (dossier / "serveur.csr").string(), "-subj", "/CN=localhost"},
          journal);
  // Clients compare the host they connect to with subjectAltName, so both the IP address and the
  // name are listed; adresse() uses localhost under TLS.
  ecrire_le_fichier(dossier / "serveur.ext",
                    "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                    "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n");
  openssl({"x509", "-req", "-in", (dossier / "serveur.csr").string(), "-CA", autorite_.string(), "-CAkey",
           (dossier / "autorite.cle").string(), "-CAcreateserial", "-out", certificat_.string(), "-days", "2",
           "-extfile", (dossier / "serveur.ext").string()},
          journal);
}

struct ServeurDeMisesAJour::Interne {
  asio::io_context contexte;
  tcp::acceptor accepteur{contexte};
  std::optional<asio::ssl::context> tls;
};

ServeurDeMisesAJour::ServeurDeMisesAJour(const AutoriteDEssai* autorite)
    : interne_(std::make_unique<Interne>()), tls_(autorite != nullptr) {
  if (autorite != nullptr) {
    interne_->tls.emplace(asio::ssl::context::tls_server);
    interne_->tls->use_certificate_chain_file(autorite->certificat_du_serveur().string());
    interne_->tls->use_private_key_file(autorite->cle_du_serveur().string(), asio::ssl::context::pem);
  }
  // Port 0 lets the system pick a free port, so several servers can run at once; the real number
  // is known only after bind and is read back below.
  const tcp::endpoint point(asio::ip::make_address("127.0.0.1"), 0);
  interne_->accepteur.open(point.protocol());
  interne_->accepteur.set_option(tcp::acceptor::reuse_address(true));
  interne_->accepteur.bind(point);
  interne_->accepteur.listen();
  port_ = interne_->accepteur.local_endpoint().port();
  // Started last, because the thread uses the acceptor and the TLS context at once.
  fil_ = std::thread([this] { accepter(); });
}

ServeurDeMisesAJour::~ServeurDeMisesAJour() {
  // Set before the wake-up connection, so that accepter() sees it when accept returns and leaves
  // without serving that socket.
  arret_ = true;
  // Wakes the accept up with a connection of its own.
  try {
    asio::io_context contexte;
    tcp::socket reveil(contexte);
    reveil.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
  } catch (const std::exception&) {
  }
  // With this thread gone, nothing adds to connexions_ any more and the swap below takes them all.
  fil_.join();
  std::vector<std::thread> connexions;
  {
    std::lock_guard verrou(mutex_);
    connexions.swap(connexions_);
  }
  // Joined outside the lock: a connection thread may still need mutex_ to record its request, and
  // waiting for it with the mutex held would deadlock.
  for (auto& connexion : connexions) connexion.join();
}

void ServeurDeMisesAJour::definir(const std::string& chemin, Route route) {
  std::lock_guard verrou(mutex_);
  routes_[chemin] = std::move(route);
}

std::string ServeurDeMisesAJour::adresse() const {
  return (tls_ ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(port_);
}

std::vector<std::string> ServeurDeMisesAJour::requetes() const {
  std::lock_guard verrou(mutex_);
  return requetes_;
}

void ServeurDeMisesAJour::accepter() {
  while (!arret_) {
    tcp::socket socket(interne_->contexte);
    boost::system::error_code erreur;
    interne_->accepteur.accept(socket, erreur);
    if (erreur || arret_) break;
    // Generic over the stream, so a plain socket and a TLS stream get the same scripted answer.
    auto servir = [this](auto& flux) {
      asio::streambuf tampon;
      boost::system::error_code e;
      asio::read_until(flux, tampon, "\r\n\r\n", e);
      if (e) return;
      std::string tete(asio::buffers_begin(tampon.data()), asio::buffers_end(tampon.data()));
      // read_until may have buffered bytes beyond the blank line; only the head is kept.
      tete = tete.substr(0, tete.find("\r\n\r\n"));
      const auto premier_espace = tete.find(' ');
      // For "GET /a?v=2 HTTP/1.1" the spaces are at 3 and 10, so 6 characters from 4 give
      // "/a?v=2", and the path is "/a".
      std::string cible = tete.substr(premier_espace + 1, tete.find(' ', premier_espace + 1) - premier_espace - 1);
      const std::string chemin = cible.substr(0, cible.find('?'));
      Route route;
      route.statut = 404;
      {
        std::lock_guard verrou(mutex_);
        requetes_.push_back(tete);
        // Copied under the lock, so definir() can replace the route while this answer is being
        // sent.
        if (const auto trouvee = routes_.find(chemin); trouvee != routes_.end()) route = trouvee->second;
      }
      // The wait comes after the lock is released, so a slow route holds up neither the other
      // connections nor the test.
      std::this_thread::sleep_for(route.attente);
      std::string entete = "HTTP/1.1 " + std::to_string(route.statut) + " " + raison(route.statut) + "\r\n";
      for (const auto& ligne : route.entetes) entete += ligne + "\r\n";
      if (route.statut != 204 && !route.sans_fin)
        entete += "Content-Length: " + std::to_string(route.longueur_annoncee.value_or(route.corps.size())) + "\r\n";
      entete += "Connection: close\r\n\r\n";
      asio::write(flux, asio::buffer(entete), e);
      while (route.sans_fin && !route.corps.empty() && !e && !arret_) asio::write(flux, asio::buffer(route.corps), e);
      if (route.sans_fin) return;
      // With a body of 10 bytes and couper_apres at 4, the head still announces 10 but 4 are sent.
      // Uncut, with morceau at 4, the pieces are 4, 4 and 2 bytes, with two pauses.
      const std::size_t a_envoyer = std::min(route.corps.size(), route.couper_apres.value_or(route.corps.size()));
      for (std::size_t envoye = 0; envoye < a_envoyer && !e;) {
        const std::size_t n = std::min(route.morceau, a_envoyer - envoye);
        asio::write(flux, asio::buffer(route.corps.data() + envoye, n), e);
        envoye += n;
        if (envoye < a_envoyer) std::this_thread::sleep_for(route.pause);
      }
    };
    std::lock_guard verrou(mutex_);
    connexions_.emplace_back([this, servir, socket = std::move(socket)]() mutable {
      // An exception leaving a thread's function would end the whole test process, so it ends only
      // this connection.
      try {
        if (interne_->tls) {
          asio::ssl::stream<tcp::socket> flux(std::move(socket), *interne_->tls);
          boost::system::error_code e;
          flux.handshake(asio::ssl::stream_base::server, e);
          if (e) return;
          servir(flux);
          flux.shutdown(e);
        } else {
          servir(socket);
          boost::system::error_code e;
          socket.shutdown(tcp::socket::shutdown_both, e);
        }
      } catch (const std::exception&) {
      }
    });
  }
}

}  // namespace pelmorane::test
