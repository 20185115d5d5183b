#include "services/backoffice/serveur_backoffice.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "plateforme/journal.h"

namespace pelmorane::backoffice {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::string_view kModule = "serveur_backoffice";
constexpr std::string_view kNomDuServeur = "pelmorane-backoffice";
// Request bodies are read and dropped (a POST to "/api/" is answered with the redirect,
// which the browser follows with the same body); past this size the connection is closed.
constexpr std::uint64_t kTailleMaximaleDeCorps = 256ull * 1024 * 1024;
constexpr unsigned kFilsAuPlus = 8;

// "Sun, 06 Nov 1994 08:49:37 GMT", whatever the process's locale; made once a second per
// thread.
const std::string& date_http() {
  thread_local std::time_t seconde = -1;
  thread_local std::string texte_de_la_seconde;
  const std::time_t maintenant = std::time(nullptr);
  if (maintenant == seconde) return texte_de_la_seconde;
  static constexpr std::array<const char*, 7> kJours{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMois{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm t{};
  gmtime_r(&maintenant, &t);
  char texte[40];
  std::snprintf(texte, sizeof texte, "%s, %02d %s %04d %02d:%02d:%02d GMT", kJours[t.tm_wday % 7], t.tm_mday,
                kMois[t.tm_mon % 12], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  seconde = maintenant;
  texte_de_la_seconde = texte;
  return texte_de_la_seconde;
}

bool est_une_erreur_de_lecture_http(const beast::error_code& erreur) {
  return erreur.category() == http::make_error_code(http::error::bad_target).category() &&
         erreur != http::error::end_of_stream && erreur != http::error::partial_message &&
         erreur != http::error::short_read;
}

// One client connection: requests are read one by one, each answered before the next.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, const ContexteBackoffice& contexte, std::chrono::milliseconds delai_d_inactivite)
      : flux_(std::move(socket)),
        minuteur_(flux_.get_executor()),
        contexte_(contexte),
        delai_d_inactivite_(delai_d_inactivite) {}

  void demarrer() {
    surveiller();
    lire_l_entete();
  }

 private:
  // Checked by one timer per connection that looks at a counter, rather than a deadline
  // moved at every request, which would cost system calls.
  void surveiller() {
    minuteur_.expires_after(delai_d_inactivite_);
    minuteur_.async_wait([soi = shared_from_this(), vue = activite_](beast::error_code erreur) {
      if (erreur) return;
      if (soi->activite_ == vue) return soi->fermer();
      soi->surveiller();
    });
  }

  void lire_l_entete() {
    analyseur_.emplace();
    analyseur_->header_limit(static_cast<std::uint32_t>(kTailleMaximaleDEntete));
    analyseur_->body_limit(kTailleMaximaleDeCorps);
    http::async_read_header(flux_, tampon_, *analyseur_,
                            [soi = shared_from_this()](beast::error_code erreur, std::size_t) {
                              soi->sur_l_entete(erreur);
                            });
  }

  void sur_l_entete(beast::error_code erreur) {
    ++activite_;
    if (erreur) {
      if (est_une_erreur_de_lecture_http(erreur)) return refuser();
      return fermer();
    }
    const auto& requete = analyseur_->get();
    const auto methode = requete.method_string();
    const auto cible = requete.target();
    preparer(repondre_a_la_requete(std::string_view(methode.data(), methode.size()),
                                   std::string_view(cible.data(), cible.size()), contexte_),
             requete.keep_alive(), requete.method() == http::verb::head);
    vider_le_corps();
  }

  void refuser() {
    preparer(reponse_requete_invalide(), false, false);
    ecrire();
  }

  void preparer(ReponseBackoffice reponse, bool garder_la_connexion, bool sans_corps) {
    garder_la_connexion_ = garder_la_connexion && reponse.statut != 400;
    reponse_ = {};
    reponse_.version(analyseur_ && analyseur_->is_header_done() ? analyseur_->get().version() : 11);
    reponse_.result(reponse.statut);
    for (auto& [nom, valeur] : reponse.champs) {
      reponse_.insert(beast::string_view(nom.data(), nom.size()), valeur);
    }
    reponse_.set(http::field::date, date_http());
    reponse_.set(http::field::server, beast::string_view(kNomDuServeur.data(), kNomDuServeur.size()));
    reponse_.keep_alive(garder_la_connexion_);
    const std::size_t longueur = reponse.corps.size();
    reponse_.body() = std::move(reponse.corps);
    // A 204 carries no length field at all.
    if (reponse.statut != 204) reponse_.content_length(longueur);
    // A HEAD answer announces the length of the body it leaves out.
    if (sans_corps) reponse_.body().clear();
  }

  // The body, if any, is read and dropped before the answer goes out, so that the next
  // request on the connection starts where it should.
  void vider_le_corps() {
    if (analyseur_->is_done()) return ecrire();
    analyseur_->get().body().data = poubelle_.data();
    analyseur_->get().body().size = poubelle_.size();
    http::async_read(flux_, tampon_, *analyseur_, [soi = shared_from_this()](beast::error_code erreur, std::size_t) {
      ++soi->activite_;
      if (erreur == http::error::need_buffer) erreur = {};
      if (erreur) {
        if (est_une_erreur_de_lecture_http(erreur)) return soi->refuser();
        return soi->fermer();
      }
      soi->vider_le_corps();
    });
  }

  void ecrire() {
    http::async_write(flux_, reponse_, [soi = shared_from_this()](beast::error_code erreur, std::size_t) {
      ++soi->activite_;
      // A client gone before its answer is not an error of the server.
      if (erreur || !soi->garder_la_connexion_) return soi->fermer();
      soi->lire_l_entete();
    });
  }

  void fermer() {
    minuteur_.cancel();
    beast::error_code ignoree;
    flux_.shutdown(tcp::socket::shutdown_send, ignoree);
    flux_.close(ignoree);
  }

  tcp::socket flux_;
  asio::steady_timer minuteur_;
  std::uint64_t activite_ = 0;
  const ContexteBackoffice& contexte_;
  const std::chrono::milliseconds delai_d_inactivite_;
  beast::flat_buffer tampon_;
  std::optional<http::request_parser<http::buffer_body>> analyseur_;
  http::response<http::string_body> reponse_;
  bool garder_la_connexion_ = false;
  std::array<char, 8192> poubelle_{};
};

}  // namespace

// Everything the server's threads use. The context is declared first so that it outlives
// the I/O contexts, whose pending handlers still refer to it when they are destroyed.
struct ServeurBackoffice::Etat {
  ContexteBackoffice contexte;
  std::chrono::milliseconds delai_d_inactivite{};
  std::vector<std::unique_ptr<asio::io_context>> contextes;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> gardes;
  std::unique_ptr<tcp::acceptor> accepteur;
  std::vector<std::thread> fils;
  std::size_t prochain = 0;

  // Accepts every pending connection, each on the next I/O context in turn.
  void attendre_les_connexions() {
    accepteur->async_wait(tcp::acceptor::wait_read, [this](beast::error_code erreur) {
      if (erreur == asio::error::operation_aborted) return;
      for (;;) {
        const int client = ::accept4(accepteur->native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) {
          if (errno == EINTR) continue;
          if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED) {
            journal::avertissement(kModule, std::string("[backoffice-server] connexion refusée : ") +
                                                std::strerror(errno));
          }
          break;
        }
        const int un = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &un, sizeof un);
        asio::io_context& cible = *contextes[prochain++ % contextes.size()];
        tcp::socket socket(cible);
        beast::error_code ignoree;
        socket.assign(tcp::v4(), client, ignoree);
        if (ignoree) {
          ::close(client);
          continue;
        }
        asio::post(cible, [this, s = std::make_shared<tcp::socket>(std::move(socket))]() mutable {
          std::make_shared<Session>(std::move(*s), contexte, delai_d_inactivite)->demarrer();
        });
      }
      attendre_les_connexions();
    });
  }

  void arreter() {
    for (auto& contexte_io : contextes) contexte_io->stop();
    for (auto& f : fils) {
      if (f.joinable() && f.get_id() != std::this_thread::get_id()) f.join();
    }
    fils.clear();
  }
};

EcouteBackoffice::EcouteBackoffice(EcouteBackoffice&& autre) noexcept
    : descripteur_(std::exchange(autre.descripteur_, -1)), port_(autre.port_) {}

EcouteBackoffice& EcouteBackoffice::operator=(EcouteBackoffice&& autre) noexcept {
  if (this != &autre) {
    if (descripteur_ >= 0) ::close(descripteur_);
    descripteur_ = std::exchange(autre.descripteur_, -1);
    port_ = autre.port_;
  }
  return *this;
}

EcouteBackoffice::~EcouteBackoffice() {
  if (descripteur_ >= 0) ::close(descripteur_);
}

std::string EcouteBackoffice::adresse() const { return "127.0.0.1:" + std::to_string(port_); }

Resultat<EcouteBackoffice> lier_le_serveur_backoffice() {
  const auto echec_systeme = [](const char* etape) {
    return echec(std::string("Impossible de démarrer le serveur backoffice : ") + etape + " : " +
                 std::strerror(errno));
  };
  // Close-on-exec: the engine and other children must not keep the port open after us.
  const int descripteur = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (descripteur < 0) return echec_systeme("socket");
  EcouteBackoffice ecoute(descripteur, 0);
  sockaddr_in adresse{};
  adresse.sin_family = AF_INET;
  adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  adresse.sin_port = 0;
  if (::bind(descripteur, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) != 0) return echec_systeme("bind");
  if (::listen(descripteur, SOMAXCONN) != 0) return echec_systeme("listen");
  socklen_t longueur = sizeof adresse;
  if (::getsockname(descripteur, reinterpret_cast<sockaddr*>(&adresse), &longueur) != 0) {
    return echec_systeme("getsockname");
  }
  ecoute.port_ = ntohs(adresse.sin_port);
  return ecoute;
}

ServeurBackoffice::ServeurBackoffice(ServeurBackoffice&&) noexcept = default;

ServeurBackoffice& ServeurBackoffice::operator=(ServeurBackoffice&& autre) noexcept {
  if (this != &autre) {
    arreter();
    etat_ = std::move(autre.etat_);
    port_ = autre.port_;
  }
  return *this;
}

ServeurBackoffice::~ServeurBackoffice() { arreter(); }

void ServeurBackoffice::arreter() {
  if (!etat_) return;
  etat_->arreter();
  etat_.reset();
}

void ServeurBackoffice::detacher() {
  if (!etat_) return;
  for (auto& f : etat_->fils) f.detach();
  etat_->fils.clear();
  etat_.reset();
}

Resultat<ServeurBackoffice> lancer_le_serveur_backoffice(EcouteBackoffice ecoute, std::filesystem::path dossier,
                                                         ReglagesDuServeurBackoffice reglages) {
  unsigned nombre = reglages.nombre_de_fils;
  if (nombre == 0) nombre = std::clamp(std::thread::hardware_concurrency(), 1u, kFilsAuPlus);

  auto etat = std::make_shared<ServeurBackoffice::Etat>();
  etat->contexte.dossier = std::move(dossier);
  etat->contexte.origine_du_moteur = std::move(reglages.origine_du_moteur);
  etat->delai_d_inactivite = reglages.delai_d_inactivite;
  for (unsigned i = 0; i < nombre; ++i) {
    // One I/O context per thread, each running its own connections: no strand is needed.
    etat->contextes.push_back(std::make_unique<asio::io_context>(1));
    etat->gardes.push_back(asio::make_work_guard(*etat->contextes.back()));
  }
  etat->accepteur = std::make_unique<tcp::acceptor>(*etat->contextes.front());
  beast::error_code erreur;
  etat->accepteur->assign(tcp::v4(), ecoute.descripteur_, erreur);
  if (erreur) return echec("Impossible de démarrer le serveur backoffice : " + erreur.message());
  ecoute.descripteur_ = -1;
  etat->attendre_les_connexions();

  ServeurBackoffice serveur;
  serveur.port_ = ecoute.port();
  try {
    for (auto& contexte_io : etat->contextes) {
      etat->fils.emplace_back([etat, io = contexte_io.get()] {
        try {
          io->run();
        } catch (const std::exception& e) {
          journal::erreur(kModule, std::string("[backoffice-server] arrêt sur erreur : ") + e.what());
        }
      });
    }
  } catch (const std::system_error&) {
    etat->arreter();
    return echec("failed to spawn thread");
  }
  serveur.etat_ = std::move(etat);
  return serveur;
}

}  // namespace pelmorane::backoffice
