#include "services/backoffice/serveur_backoffice.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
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
#include <list>
#include <mutex>
#include <optional>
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
// Out of descriptors, accepting stops for this long: the pending connections stay in the
// kernel's queue, and retrying at once would only spin on the same error.
constexpr auto kPauseDAcceptation = std::chrono::milliseconds(100);
// A shortage ends once none was met for this long; only then can a new one be logged.
constexpr auto kCalmeDeFinDEpisode = std::chrono::seconds(5);
// The server keeps at most this share of the process's descriptor limit, read again at
// each wake-up since it may be lowered while the program runs: the rest of the program
// (engine client, log file, web view) needs its own.
constexpr rlim_t kPartDeLaLimite = 4;

using Horloge = std::chrono::steady_clock;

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

// Errors of accept that concern one connection only: the next one may be accepted at once.
bool erreur_d_une_seule_connexion(int erreur) {
  switch (erreur) {
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
      return true;
    default:
      return false;
  }
}

// A run of refusals of one kind, logged once when it begins and once when it is over.
class Episode {
 public:
  // True when this refusal begins the episode.
  bool commencer(Horloge::time_point maintenant) {
    ++refus_;
    dernier_ = maintenant;
    return !std::exchange(en_cours_, true);
  }
  // The refusals of an episode that has been calm long enough; none while it lasts.
  std::optional<std::size_t> finir(Horloge::time_point maintenant) {
    if (!en_cours_ || maintenant - dernier_ < kCalmeDeFinDEpisode) return std::nullopt;
    en_cours_ = false;
    return std::exchange(refus_, 0);
  }

 private:
  bool en_cours_ = false;
  std::size_t refus_ = 0;
  Horloge::time_point dernier_{};
};

class Session;

// The open connections, shared by the threads that run them and the one that accepts:
// how many there are, and which one to close when room is needed.
struct RegistreDesConnexions {
  std::mutex mutex;
  std::list<std::weak_ptr<Session>> sessions;
  std::atomic<std::size_t> ouvertes{0};
  // Asked to close, not closed yet: their places already count as free.
  std::atomic<std::size_t> condamnees{0};

  std::size_t occupees() const { return ouvertes.load() - std::min(ouvertes.load(), condamnees.load()); }
  std::vector<std::weak_ptr<Session>> copie() {
    std::lock_guard verrou(mutex);
    return {sessions.begin(), sessions.end()};
  }
};

// One client connection: requests are read one by one, each answered before the next.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, const ContexteBackoffice& contexte, std::chrono::milliseconds delai_d_inactivite,
          std::shared_ptr<RegistreDesConnexions> registre)
      : flux_(std::move(socket)),
        minuteur_(flux_.get_executor()),
        contexte_(contexte),
        delai_d_inactivite_(delai_d_inactivite),
        registre_(std::move(registre)) {}

  ~Session() {
    {
      std::lock_guard verrou(registre_->mutex);
      if (inscrite_) registre_->sessions.erase(place_);
    }
    if (condamnee_.load()) --registre_->condamnees;
    --registre_->ouvertes;
  }

  void demarrer() {
    {
      std::lock_guard verrou(registre_->mutex);
      place_ = registre_->sessions.insert(registre_->sessions.end(), weak_from_this());
      inscrite_ = true;
    }
    surveiller();
    lire_l_entete();
  }

  // What makes a connection one to close for room: only one that waits for a request
  // (never one being answered), the longest without activity first.
  bool attend_une_requete() const { return attend_une_requete_.load(std::memory_order_relaxed); }
  Horloge::rep derniere_activite() const { return derniere_activite_.load(std::memory_order_relaxed); }
  bool condamnee() const { return condamnee_.load(); }

  // Closes the connection from any thread; its place counts as free from now on.
  void condamner() {
    if (condamnee_.exchange(true)) return;
    ++registre_->condamnees;
    asio::post(flux_.get_executor(), [soi = shared_from_this()] { soi->fermer(); });
  }

 private:
  void noter_l_activite(bool attend_une_requete) {
    ++activite_;
    attend_une_requete_.store(attend_une_requete, std::memory_order_relaxed);
    derniere_activite_.store(Horloge::now().time_since_epoch().count(), std::memory_order_relaxed);
  }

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
    noter_l_activite(false);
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
      soi->noter_l_activite(false);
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
      soi->noter_l_activite(true);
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
  const std::shared_ptr<RegistreDesConnexions> registre_;
  std::list<std::weak_ptr<Session>>::iterator place_;
  bool inscrite_ = false;
  std::atomic<bool> attend_une_requete_{true};
  std::atomic<Horloge::rep> derniere_activite_{Horloge::now().time_since_epoch().count()};
  std::atomic<bool> condamnee_{false};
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
  std::size_t connexions_au_plus = 0;
  std::shared_ptr<RegistreDesConnexions> registre = std::make_shared<RegistreDesConnexions>();
  std::vector<std::unique_ptr<asio::io_context>> contextes;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> gardes;
  std::unique_ptr<tcp::acceptor> accepteur;
  // On the accepting thread (the first I/O context) only, like everything below.
  std::unique_ptr<asio::steady_timer> pause;
  Episode penurie_de_descripteurs;
  Episode connexions_pleines;
  std::vector<std::thread> fils;
  std::size_t prochain = 0;

  void attendre_les_connexions() {
    accepteur->async_wait(tcp::acceptor::wait_read, [this](beast::error_code erreur) {
      if (erreur == asio::error::operation_aborted) return;
      accepter();
    });
  }

  // The connections the server may keep: its setting, within its share of the descriptor
  // limit as it stands now.
  std::size_t plafond() const {
    rlimit limite{};
    if (::getrlimit(RLIMIT_NOFILE, &limite) != 0 || limite.rlim_cur == RLIM_INFINITY) return connexions_au_plus;
    return std::clamp<std::size_t>(limite.rlim_cur / kPartDeLaLimite, 1, connexions_au_plus);
  }

  // Asks up to `nombre` connections that wait for a request to close, the longest idle
  // first; a connection being answered is left alone. How many were asked.
  std::size_t faire_de_la_place(std::size_t nombre) {
    std::vector<std::shared_ptr<Session>> inactives;
    for (const auto& faible : registre->copie()) {
      auto session = faible.lock();
      if (session && !session->condamnee() && session->attend_une_requete()) inactives.push_back(std::move(session));
    }
    nombre = std::min(nombre, inactives.size());
    std::partial_sort(inactives.begin(), inactives.begin() + static_cast<std::ptrdiff_t>(nombre), inactives.end(),
                      [](const auto& a, const auto& b) { return a->derniere_activite() < b->derniere_activite(); });
    for (std::size_t i = 0; i < nombre; ++i) inactives[i]->condamner();
    return nombre;
  }

  // Stops accepting for a moment; the kernel keeps the new connections queued meanwhile.
  void suspendre() {
    pause->expires_after(kPauseDAcceptation);
    pause->async_wait([this](beast::error_code erreur) {
      if (!erreur) attendre_les_connexions();
    });
  }

  // Accepts the pending connections, each on the next I/O context in turn. A wake-up takes
  // a bounded batch, so that the connections it closed for room are closed before the next.
  void accepter() {
    constexpr std::size_t kLot = 32;
    const auto maintenant = Horloge::now();
    const std::size_t limite = plafond();
    if (registre->occupees() < limite) {
      if (const auto fois = connexions_pleines.finir(maintenant)) {
        journal::info(kModule, "[backoffice-server] connexions de nouveau sous le plafond (" + std::to_string(*fois) +
                                   " fois au plafond)");
      }
    }
    for (std::size_t lot = 0; lot < kLot; ++lot) {
      // Those asked to close still hold their descriptor until their thread closes them.
      if (registre->ouvertes.load() >= limite + kLot) return suspendre();
      // Still over the cap after the last one: every connection is being answered.
      if (registre->occupees() > limite && faire_de_la_place(registre->occupees() - limite) == 0) return suspendre();
      const int client = ::accept4(accepteur->native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (client < 0) {
        const int erreur = errno;
        if (erreur == EAGAIN || erreur == EWOULDBLOCK) break;
        if (erreur_d_une_seule_connexion(erreur)) continue;
        // Out of descriptors (or kernel memory). Connections that only wait give theirs
        // back, to the rest of the program as to the connections queued behind: accepting
        // goes on once they are closed. With none to give back, the same error would come
        // back at once: accepting pauses instead.
        if (penurie_de_descripteurs.commencer(maintenant)) {
          journal::avertissement(kModule, std::string("[backoffice-server] plus de descripteurs de fichiers (") +
                                              std::strerror(erreur) +
                                              ") : connexions suspendues un moment, les inactives fermées d'abord");
        }
        if (faire_de_la_place(std::max<std::size_t>(1, registre->occupees() / 4)) > 0) {
          return asio::post(accepteur->get_executor(), [this] { attendre_les_connexions(); });
        }
        return suspendre();
      }
      ++registre->ouvertes;
      if (const auto refus = penurie_de_descripteurs.finir(maintenant)) {
        journal::info(kModule, "[backoffice-server] descripteurs de nouveau disponibles (" + std::to_string(*refus) +
                                   " refus)");
      }
      const int un = 1;
      ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &un, sizeof un);
      if (registre->occupees() > limite) {
        if (connexions_pleines.commencer(maintenant)) {
          journal::avertissement(kModule, "[backoffice-server] " + std::to_string(limite) +
                                              " connexions ouvertes : les inactives sont fermées pour faire place");
        }
        faire_de_la_place(registre->occupees() - limite);
      }
      asio::io_context& cible = *contextes[prochain++ % contextes.size()];
      try {
        tcp::socket socket(cible);
        beast::error_code ignoree;
        socket.assign(tcp::v4(), client, ignoree);
        if (ignoree) {
          ::close(client);
          --registre->ouvertes;
          continue;
        }
        asio::post(cible, [this, s = std::make_shared<tcp::socket>(std::move(socket))]() mutable {
          std::make_shared<Session>(std::move(*s), contexte, delai_d_inactivite, registre)->demarrer();
        });
      } catch (const std::exception&) {
        // Out of memory: the connection goes, the accepting goes on after a pause.
        ::close(client);
        --registre->ouvertes;
        return suspendre();
      }
    }
    attendre_les_connexions();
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
  etat->connexions_au_plus = std::max<std::size_t>(1, reglages.connexions_au_plus);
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
  etat->pause = std::make_unique<asio::steady_timer>(*etat->contextes.front());
  // Each I/O context makes its reactor (descriptors of its own) on its first socket: made
  // now, while descriptors are there, and not at the first connection after they ran out.
  for (auto& contexte_io : etat->contextes) tcp::socket amorce(*contexte_io);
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
