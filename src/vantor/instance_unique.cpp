/*
 * Keeps one running process per application identifier and passes the arguments and folder of
 * later launches to it. A file lock decides which process is first: a launch that finds it taken
 * sends a JSON message over a Unix socket and exits, while the holder listens on that socket from
 * a thread of its own. The thread reads each message until the sender closes its side, then posts
 * the callback to the main thread. Both hooks share one EtatDeLInstance: construction fills it,
 * and exit stops the thread, closes the socket and releases the lock, in that order.
 */
#include "vantor/instance_unique.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "plateforme/fils.h"
#include "plateforme/linux/descripteur.h"
#include "plateforme/systeme.h"
#include "plateforme/journal.h"
#include "plateforme/objets_nommes.h"
#include "plateforme/verrou_de_fichier.h"

namespace vantor {

namespace {

using pelmorane::plateforme::linux_::Descripteur;

// Bytes kept from one launch, 1 MiB; a longer message is dropped whole, not cut.
constexpr std::size_t kTailleMaximale = 1 << 20;
constexpr auto kPatience = std::chrono::seconds(2);
// A second launch sends a few hundred bytes at once; this is all the time it gets.
constexpr auto kDelaiParLancement = std::chrono::seconds(2);
// At this number the listening socket is no longer polled, and further launches wait in the
// kernel's queue.
constexpr std::size_t kLancementsAuPlus = 16;
constexpr auto kPauseSansDescripteur = std::chrono::milliseconds(100);

// Shared by the two hooks and the listening thread; ecoute is a plain descriptor that the exit
// hook closes after joining the thread.
struct EtatDeLInstance {
  std::optional<pelmorane::plateforme::VerrouTenu> verrou;
  int ecoute = -1;
  // Written once to end the listening thread.
  Descripteur reveil;
  std::filesystem::path socket;
  std::atomic<bool> arret{false};
  std::optional<pelmorane::plateforme::Fil> fil;
};

// Empty when the path does not fit with its final zero byte: sun_path has 108 bytes on Linux, so
// 107 characters pass and 108 do not.
std::optional<sockaddr_un> adresse_du_socket(const std::filesystem::path& chemin) {
  sockaddr_un adresse{};
  adresse.sun_family = AF_UNIX;
  const std::string texte = chemin.string();
  if (texte.size() >= sizeof(adresse.sun_path)) return std::nullopt;
  std::memcpy(adresse.sun_path, texte.c_str(), texte.size() + 1);
  return adresse;
}

void delai_de_lecture(int descripteur, std::chrono::seconds delai) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(delai.count());
  ::setsockopt(descripteur, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(descripteur, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// The second launch: hands its arguments and folder over. Nothing is logged yet (logging
// starts after this facility), so a failure goes to standard error.
void transmettre(const std::filesystem::path& socket) {
  Json message = Json::object();
  message["arguments"] = pelmorane::plateforme::arguments_du_processus();
  std::error_code erreur;
  message["dossier"] = std::filesystem::current_path(erreur).string();
  // Arguments and paths may hold bytes that are not UTF-8; the strict handler would throw on them.
  const std::string texte = message.dump(-1, ' ', false, Json::error_handler_t::replace);
  const auto adresse = adresse_du_socket(socket);
  const auto limite = std::chrono::steady_clock::now() + kPatience;
  while (adresse) {
    const int descripteur = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descripteur < 0) break;
    if (::connect(descripteur, reinterpret_cast<const sockaddr*>(&*adresse), sizeof *adresse) == 0) {
      delai_de_lecture(descripteur, kPatience);
      std::size_t envoye = 0;
      while (envoye < texte.size()) {
        // A stream may take only part of the data, hence the loop; without MSG_NOSIGNAL, a peer
        // that has closed would end this process with SIGPIPE.
        const auto n = ::send(descripteur, texte.data() + envoye, texte.size() - envoye, MSG_NOSIGNAL);
        if (n <= 0) break;
        envoye += static_cast<std::size_t>(n);
      }
      ::shutdown(descripteur, SHUT_WR);
      // The half-close above marks the end of the message. The first process sends nothing back:
      // this waits for it to close the connection, or for the timeout.
      char accuse[16];
      while (::recv(descripteur, accuse, sizeof accuse, 0) > 0) {
      }
      ::close(descripteur);
      return;
    }
    ::close(descripteur);
    // The first process holds the lock but may not listen yet.
    if (std::chrono::steady_clock::now() >= limite) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::fprintf(stderr, "instance unique : le programme tourne déjà mais ne répond pas (%s)\n", socket.c_str());
}

// One second launch being read: it sends its message and closes its side, all at once.
struct Lancement {
  Descripteur prise;
  std::chrono::steady_clock::time_point echeance;
  std::string texte;
};

enum class Lecture { EnCours, Fini, Abandon };

// Drains a non-blocking socket until nothing is left for now. End of stream is what completes a
// message, so Fini comes only after the sender has closed its side.
Lecture lire(Lancement& lancement) {
  char tampon[4096];
  for (;;) {
    const ssize_t n = ::recv(lancement.prise.get(), tampon, sizeof tampon, 0);
    if (n > 0) {
      if (lancement.texte.size() + static_cast<std::size_t>(n) > kTailleMaximale) return Lecture::Abandon;
      lancement.texte.append(tampon, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return Lecture::Fini;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      return Lecture::EnCours;
    } else if (errno != EINTR) {
      return Lecture::Abandon;
    }
  }
}

// Runs on the listening thread and hands the callback to the main one. Arguments that are not
// strings are skipped, and a missing folder becomes an empty string.
void remettre(const std::string& texte, Application& application, const SurSecondeInstance& rappel) {
  const auto message = Json::parse(texte, nullptr, false);
  if (message.is_discarded() || !message.is_object() || !message.contains("arguments") ||
      !message["arguments"].is_array()) {
    pelmorane::journal::avertissement("vantor", "instance unique : message illisible d'un second lancement");
    return;
  }
  std::vector<std::string> arguments;
  for (const auto& argument : message["arguments"])
    if (argument.is_string()) arguments.push_back(argument.get<std::string>());
  std::string dossier = message.contains("dossier") && message["dossier"].is_string() ? message["dossier"].get<std::string>() : "";
  (void)application.sur_le_fil_principal([&application, rappel, arguments = std::move(arguments),
                                           dossier = std::move(dossier)] { rappel(application, arguments, dossier); });
}

// Rounded up, so that poll() does not wake just before the deadline and spin: 0.4 ms left gives 1,
// a past deadline gives 0. The cap of 60 s costs at most an extra turn of the loop.
int millisecondes_jusqua(std::chrono::steady_clock::time_point echeance) {
  const auto reste = std::chrono::ceil<std::chrono::milliseconds>(echeance - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<std::int64_t>(reste.count(), 0, 60'000));
}

// Second launches are read side by side, each within its own short time, so that one
// that trickles (or never ends its message) cannot hold up the next. Out of descriptors,
// accepting pauses for a moment instead of spinning, and says so once.
void ecouter(const std::shared_ptr<EtatDeLInstance>& etat, Application& application, const SurSecondeInstance& rappel) {
  using Horloge = std::chrono::steady_clock;
  std::vector<Lancement> lancements;
  std::optional<Horloge::time_point> reprise;
  bool penurie = false;
  while (!etat->arret.load()) {
    const auto maintenant = Horloge::now();
    std::erase_if(lancements, [&](const Lancement& lancement) { return lancement.echeance <= maintenant; });
    if (reprise && *reprise <= maintenant) reprise.reset();

    const bool accepter = !reprise && lancements.size() < kLancementsAuPlus;
    // Slots 0 and 1 are fixed, so launch i sits at i + 2. poll() skips a negative descriptor,
    // which is how accepting is paused.
    std::vector<pollfd> attentes{{etat->reveil.get(), POLLIN, 0}, {accepter ? etat->ecoute : -1, POLLIN, 0}};
    // The wait ends at the nearest deadline, be it a launch's or the end of the pause; with
    // neither, it has no limit.
    std::optional<Horloge::time_point> prochaine = reprise;
    for (const auto& lancement : lancements) {
      attentes.push_back({lancement.prise.get(), POLLIN, 0});
      if (!prochaine || lancement.echeance < *prochaine) prochaine = lancement.echeance;
    }
    const int prets = ::poll(attentes.data(), attentes.size(), prochaine ? millisecondes_jusqua(*prochaine) : -1);
    if (prets < 0 && errno != EINTR) {
      pelmorane::journal::erreur("vantor", std::string("instance unique : attente impossible : ") + std::strerror(errno));
      return;
    }
    // A timeout or a signal goes back to the top, where expired launches are dropped; a wake-up
    // goes back there to find arret set.
    if (prets <= 0 || attentes[0].revents != 0) continue;

    // Backwards, so that an erase does not shift the launches still to be visited or break their
    // match with attentes.
    for (std::size_t i = lancements.size(); i-- > 0;) {
      if (attentes[i + 2].revents == 0) continue;
      const auto lu = lire(lancements[i]);
      if (lu == Lecture::EnCours) continue;
      const std::string texte = std::move(lancements[i].texte);
      // Closed first: the second launch waits for that to end.
      lancements.erase(lancements.begin() + static_cast<std::ptrdiff_t>(i));
      if (lu == Lecture::Fini) remettre(texte, application, rappel);
    }

    if ((attentes[1].revents & POLLIN) == 0) continue;
    while (lancements.size() < kLancementsAuPlus) {
      Descripteur client(::accept4(etat->ecoute, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!client.valide()) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        if (errno == EINVAL || errno == EBADF) return;
        // One warning per shortage: the flag is cleared by the next successful accept.
        if (!std::exchange(penurie, true)) {
          pelmorane::journal::avertissement("vantor", std::string("instance unique : seconds lancements suspendus un "
                                                                  "moment (") + std::strerror(errno) + ")");
        }
        reprise = Horloge::now() + kPauseSansDescripteur;
        break;
      }
      penurie = false;
      ucred identite{};
      socklen_t taille = sizeof identite;
      // The kernel names the peer's user; a connection from another user is closed unread as
      // client leaves scope.
      if (::getsockopt(client.get(), SOL_SOCKET, SO_PEERCRED, &identite, &taille) != 0 || identite.uid != ::getuid()) {
        continue;
      }
      lancements.push_back({std::move(client), Horloge::now() + kDelaiParLancement, {}});
    }
  }
}

}  // namespace

Facilite facilite_d_instance_unique(SurSecondeInstance rappel) {
  auto etat = std::make_shared<EtatDeLInstance>();
  Facilite facilite;
  facilite.nom = "single-instance";
  // Without a folder or a usable lock file the program starts anyway, just without this facility;
  // failures after the lock is taken are returned as errors.
  facilite.a_la_construction = [etat, rappel](Application& application) -> Statut {
    auto dossier = pelmorane::plateforme::dossier_des_objets_nommes();
    if (!dossier) {
      std::fprintf(stderr, "instance unique indisponible : %s\n", dossier.error().c_str());
      return {};
    }
    const auto base = *dossier / (application.contexte().identifiant + ".instance");
    auto verrou = pelmorane::plateforme::prendre_le_verrou(base.string() + ".verrou");
    if (!verrou) {
      std::fprintf(stderr, "instance unique indisponible : %s\n", verrou.error().c_str());
      return {};
    }
    etat->socket = base.string() + ".socket";
    if (!*verrou) {
      transmettre(etat->socket);
      // _Exit() runs no destructors or exit handlers and need not flush streams, so that is done
      // by hand.
      std::fflush(nullptr);
      std::_Exit(0);
    }
    etat->verrou = std::move(**verrou);
    // The lock is ours: a socket file left by a dead first process is stale.
    ::unlink(etat->socket.c_str());
    const auto adresse = adresse_du_socket(etat->socket);
    if (!adresse) return pelmorane::echec("chemin du point de rendez-vous trop long : " + etat->socket.string());
    etat->ecoute = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // The mode is set before listen(), so no connection can be made under the default one.
    if (etat->ecoute < 0 || ::bind(etat->ecoute, reinterpret_cast<const sockaddr*>(&*adresse), sizeof *adresse) != 0 ||
        ::chmod(etat->socket.c_str(), 0600) != 0 || ::listen(etat->ecoute, 16) != 0)
      return pelmorane::echec("point de rendez-vous impossible à ouvrir : " + std::string(std::strerror(errno)));
    etat->reveil = Descripteur(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!etat->reveil.valide())
      return pelmorane::echec("point de rendez-vous impossible à ouvrir : " + std::string(std::strerror(errno)));
    auto fil = pelmorane::plateforme::lancer_un_fil(
        "instance-unique", [etat, rappel, &application] { ecouter(etat, application, rappel); });
    if (!fil) return pelmorane::echec(fil.error());
    etat->fil = std::move(*fil);
    return {};
  };
  facilite.a_la_sortie = [etat](Application&) {
    // Released first, so that a restarted program becomes the first instance again.
    etat->arret = true;
    if (etat->ecoute >= 0) {
      // arret is set before the wake-up, so the thread sees it when poll() returns. The join comes
      // before the close, as the thread still uses the descriptor.
      if (etat->reveil.valide()) (void)::eventfd_write(etat->reveil.get(), 1);
      if (etat->fil && etat->fil->est_joignable()) (void)etat->fil->joindre();
      ::close(etat->ecoute);
      etat->ecoute = -1;
      ::unlink(etat->socket.c_str());
    }
    // Last of all: while the lock is held, no new first process can have its fresh socket file
    // removed by the unlink above.
    etat->verrou.reset();
  };
  return facilite;
}

}  // namespace vantor
