/*
 * Stops the engine by escalation: an HTTP request written by hand on a fresh socket, a bounded
 * wait for the process to end, a kill, then the closing of its job. The engine, its token and its
 * job sit in the supervisor's record, which is reached through `avec_l_etat`; the engine and the
 * job are moved out of it before being ended, so a second caller finds nothing left to end. The
 * stop flags go into the record before the engine is contacted, and `basculer_en_fond` clears them
 * only once no supervision is running. Deadlines are measured on the supervisor's monotonic clock.
 */
#include "backend/arret.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "plateforme/journal.h"
#include "commun/utf8.h"

namespace pelmorane::backend {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMorceauDeLecture = 256;
// Reading goes on while at most this many bytes are held. With full 256-byte pieces it stops at
// the fourth, 1024 bytes; the buffer can never exceed 1023 + 256.
constexpr std::size_t kLectureMaximale = 1023;
constexpr auto kPasDeConfirmation = 100ms;
constexpr auto kPasApresLeKill = 50ms;
constexpr auto kPasDeBascule = 50ms;

// The body is built first because Content-Length needs its size: 21 bytes for
// {"motif":"fermeture"}. The motif is inserted unescaped, so it must hold nothing JSON would
// escape, which is true of those from `motif_de_l_arret`.
std::string requete_d_arret(std::string_view jeton, std::string_view motif) {
  const std::string corps = "{\"motif\":\"" + std::string(motif) + "\"}";
  std::string requete = "POST /api/v1/system/shutdown HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  requete += "X-Pelmorane-Launcher-Token: ";
  requete += jeton;
  requete += "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(corps.size());
  requete += "\r\nConnection: close\r\n\r\n" + corps;
  return requete;
}

// Closes the socket when it goes.
class Prise {
 public:
  explicit Prise(int fd) : fd_(fd) {}
  ~Prise() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor twice, and the second close could hit a socket opened
  // in between.
  Prise(const Prise&) = delete;
  Prise& operator=(const Prise&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

timeval en_timeval(std::chrono::nanoseconds duree) {
  // A zero timeval would mean no time-out at all, hence the rounding up and the 1 ms floor. 1.75 s
  // becomes 1 s and 750000 us.
  const auto micro = std::max<std::int64_t>(std::chrono::ceil<std::chrono::microseconds>(duree).count(), 1000);
  return timeval{static_cast<time_t>(micro / 1'000'000), static_cast<suseconds_t>(micro % 1'000'000)};
}

bool regler_le_delai(int fd, int option, std::chrono::nanoseconds duree) {
  const timeval tv = en_timeval(duree);
  return setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

// A non-blocking connect bounded by `delai`; the socket is blocking again afterwards.
bool connecter(int fd, const sockaddr* adresse, socklen_t longueur, std::chrono::nanoseconds delai) {
  const int drapeaux = fcntl(fd, F_GETFL);
  if (drapeaux < 0 || fcntl(fd, F_SETFL, drapeaux | O_NONBLOCK) < 0) return false;
  if (::connect(fd, adresse, longueur) != 0) {
    // EINPROGRESS means the connection is under way; an immediate success skips the poll
    // altogether.
    if (errno != EINPROGRESS) return false;
    pollfd attente{fd, POLLOUT, 0};
    // Rounded up and at least 1, since poll returns at once on 0 and waits for ever on a negative
    // value.
    const int ms = static_cast<int>(std::max<std::int64_t>(std::chrono::ceil<std::chrono::milliseconds>(delai).count(), 1));
    int pret;
    do {
      pret = ::poll(&attente, 1, ms);
    } while (pret < 0 && errno == EINTR);
    if (pret <= 0) return false;
    // A refused connection also makes the socket writable, so only SO_ERROR tells success from
    // failure.
    int erreur = 0;
    socklen_t taille = sizeof erreur;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &erreur, &taille) != 0 || erreur != 0) return false;
  }
  // Blocking mode must come back, or the send and receive time-outs set later would have no
  // effect. The failure paths skip this because the caller closes the socket.
  return fcntl(fd, F_SETFL, drapeaux) == 0;
}

// Opens a connection to the engine within `delai`; -1 on failure.
int ouvrir_la_connexion(const AdresseDuMoteur& adresse, std::chrono::nanoseconds delai) {
  sockaddr_in v4{};
  sockaddr_in6 v6{};
  // Only literal addresses are accepted, IPv4 tried first; a host name fails both conversions and
  // gives -1 without any lookup.
  if (inet_pton(AF_INET, adresse.hote.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(adresse.port);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (!connecter(fd, reinterpret_cast<const sockaddr*>(&v4), sizeof v4, delai)) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  if (inet_pton(AF_INET6, adresse.hote.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(adresse.port);
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (!connecter(fd, reinterpret_cast<const sockaddr*>(&v6), sizeof v6, delai)) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  return -1;
}

// The exit state of the engine held in the record: true once it has ended, or once none is
// held any more; an unreadable state counts as still running.
bool moteur_parti(const Supervisor& superviseur) {
  return superviseur.avec_l_etat([](EtatDuSuperviseur& e) {
    if (!e.moteur) return true;
    auto fin = e.moteur->essayer_de_lire_la_sortie();
    // The outer level says whether the state could be read, the inner one whether the process has
    // ended.
    return fin.has_value() && fin->has_value();
  });
}

void fermer_le_job(const Supervisor& superviseur) {
  // Taken out of the record first, so the closing runs outside the state callback and happens
  // once.
  auto job = superviseur.avec_l_etat([](EtatDuSuperviseur& e) { return std::exchange(e.job, std::nullopt); });
  if (job && !job->fermer()) {
    journal::avertissement(kModuleDuJournal,
                           "[backend-supervisor] des processus du Job Object sont encore la apres " +
                               std::to_string(plateforme::kDelaiDeFermetureDuJob.count()) +
                               " ms : ils seront recoltes plus tard");
  }
}

}  // namespace

std::string forme_de_debogage(const IssueDeLArretPoli& issue) {
  switch (issue.genre) {
    case IssueDeLArretPoli::Genre::Acceptee: return "Acceptee";
    case IssueDeLArretPoli::Genre::PartieSansReponse: return "PartieSansReponse";
    case IssueDeLArretPoli::Genre::NonEnvoyee: return "NonEnvoyee";
    case IssueDeLArretPoli::Genre::Refusee:
      return issue.statut ? "Refusee(Some(" + std::to_string(*issue.statut) + "))" : std::string("Refusee(None)");
  }
  // Reached only if `genre` holds none of the enumerators.
  return "NonEnvoyee";
}

IssueDeLArretPoli demander_l_arret_poli(const AdresseDuMoteur& adresse, std::string_view jeton,
                                        std::string_view motif, std::chrono::nanoseconds budget,
                                        plateforme::Horloge& horloge) {
  using G = IssueDeLArretPoli::Genre;
  const auto echeance = horloge.monotone() + budget;
  // One deadline serves every step: with a 2 s budget, a connection that took 0.5 s leaves 1.5 s
  // for the send time-out. The 1 ms floor keeps the value positive once the deadline has passed.
  const auto reste = [&] { return std::max<std::chrono::nanoseconds>(echeance - horloge.monotone(), 1ms); };

  Prise prise(ouvrir_la_connexion(adresse, reste()));
  if (prise.fd() < 0) return {G::NonEnvoyee, {}};
  if (!regler_le_delai(prise.fd(), SO_SNDTIMEO, reste())) return {G::NonEnvoyee, {}};
  const std::string requete = requete_d_arret(jeton, motif);
  for (std::size_t envoye = 0; envoye < requete.size();) {
    // MSG_NOSIGNAL turns a connection closed by the engine into an error instead of a SIGPIPE that
    // would end this process. A short write is resumed from `envoye`.
    const ssize_t n = ::send(prise.fd(), requete.data() + envoye, requete.size() - envoye, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {G::NonEnvoyee, {}};
    envoye += static_cast<std::size_t>(n);
  }

  std::string recu;
  // The status line may arrive in several pieces, so reading continues to the first newline, the
  // size limit or the deadline.
  while (recu.find('\n') == std::string::npos && recu.size() <= kLectureMaximale &&
         horloge.monotone() < echeance) {
    if (!regler_le_delai(prise.fd(), SO_RCVTIMEO, reste())) break;
    char morceau[kMorceauDeLecture];
    const ssize_t n = ::recv(prise.fd(), morceau, sizeof morceau, 0);
    if (n < 0 && errno == EINTR) continue;
    // End of stream, time-out and error all end the reading, but bytes already received are still
    // judged below.
    if (n <= 0) break;
    recu.append(morceau, static_cast<std::size_t>(n));
  }
  if (recu.empty()) return {G::PartieSansReponse, {}};
  const std::string texte = utf8::remplacer_l_invalide(recu);
  const auto fin_de_ligne = texte.find('\n');
  std::string_view ligne(texte);
  if (fin_de_ligne != std::string::npos) ligne = ligne.substr(0, fin_de_ligne);
  if (!ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
  const auto statut = lire_la_ligne_de_statut(ligne);
  if (statut == 202) return {G::Acceptee, statut};
  if (statut) return {G::Refusee, statut};
  // A complete first line that is no status line counts as a refusal; an unreadable one without
  // its newline counts as no answer, so the engine still gets its time to leave.
  if (fin_de_ligne != std::string::npos) return {G::Refusee, {}};
  return {G::PartieSansReponse, {}};
}

void arreter_le_moteur(const Supervisor& superviseur, const CauseDArret& cause) {
  struct Instantane {
    std::optional<std::string> jeton;
    bool adopte;
    std::optional<plateforme::GuetteurDeFin> guetteur;
    std::string motif;
  };
  // Set before the engine is contacted, so whoever reads the record when it ends already sees a
  // requested stop. The update flag is left alone for an adopted engine, which will not be
  // stopped.
  superviseur.avec_l_etat([&](EtatDuSuperviseur& e) {
    e.arret_demande = true;
    if (arret_de_fin_du_programme(cause)) {
      e.sortie_engagee = true;
    } else if (!est_adopte(e.statut)) {
      e.arrete_pour_la_mise_a_jour = true;
    }
  });
  // Copied out in one access so that the request and the waits below run without holding the
  // record.
  const Instantane vu = superviseur.avec_l_etat([&](EtatDuSuperviseur& e) {
    return Instantane{e.jeton, est_adopte(e.statut),
                      e.moteur ? std::optional(e.moteur->guetteur()) : std::nullopt,
                      std::string(motif_de_l_arret(cause, e.fin_de_session_annoncee))};
  });
  if (vu.adopte) {
    journal::info(kModuleDuJournal, "[backend-supervisor] backend reutilise : on ne l'eteint pas");
    return;
  }
  if (!vu.guetteur) return;

  auto& horloge = superviseur.horloge();
  const BudgetsDArret& budgets = superviseur.configuration().durees.arret.pour(vu.motif);
  if (vu.jeton) {
    journal::info(kModuleDuJournal, "[backend-supervisor] arret poli demande au moteur (motif " + vu.motif + ")");
    const auto issue =
        demander_l_arret_poli(superviseur.configuration().adresse, *vu.jeton, vu.motif, budgets.requete, horloge);
    // In both cases the whole request was sent, so the engine may be leaving and is worth waiting
    // for. Otherwise, or without a token, the kill follows directly.
    if (issue.genre == IssueDeLArretPoli::Genre::Acceptee ||
        issue.genre == IssueDeLArretPoli::Genre::PartieSansReponse) {
      const auto debut = horloge.monotone();
      while (true) {
        if (moteur_parti(superviseur)) {
          journal::info(kModuleDuJournal, "[backend-supervisor] arret poli confirme");
          break;
        }
        const auto ecoule = horloge.monotone() - debut;
        if (ecoule >= budgets.attente) break;
        // The last slice is cut to the time left: a 1750 ms budget allows 17 full slices of 100
        // ms, then 50 ms.
        dormir_en_guettant(superviseur, vu.guetteur,
                           std::min<std::chrono::nanoseconds>(kPasDeConfirmation, budgets.attente - ecoule));
      }
    } else {
      journal::avertissement(kModuleDuJournal, "[backend-supervisor] arret poli sans suite (" +
                                                   forme_de_debogage(issue) + ") : le moteur sera tue");
    }
  }
  // Runs even after a confirmed polite stop, because this is also what takes the engine and its
  // token out of the record.
  tuer_le_moteur(superviseur, budgets.apres_le_kill);
  fermer_le_job(superviseur);
}

void tuer_le_moteur(const Supervisor& superviseur, std::chrono::nanoseconds budget) {
  auto moteur = superviseur.avec_l_etat([](EtatDuSuperviseur& e) {
    e.jeton.reset();
    return std::exchange(e.moteur, std::nullopt);
  });
  if (!moteur) return;
  // An engine that already ended is no failure, and nothing else can be done about others.
  (void)moteur->tuer();
  const std::optional<plateforme::GuetteurDeFin> guetteur = moteur->guetteur();
  auto& horloge = superviseur.horloge();
  const auto debut = horloge.monotone();
  while (true) {
    auto fin = moteur->essayer_de_lire_la_sortie();
    // An unreadable state ends the wait too, unlike in `moteur_parti`: the kill has been sent and
    // nothing more would be learnt.
    if (!fin || fin->has_value()) break;
    const auto ecoule = horloge.monotone() - debut;
    // Checked after the exit state, so a zero budget still gets one look at the process.
    if (ecoule >= budget) {
      journal::avertissement(kModuleDuJournal,
                             "[backend-supervisor] le moteur n'a pas fini " +
                                 std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(budget).count()) +
                                 " ms apres le kill : laisse au Job Object");
      break;
    }
    dormir_en_guettant(superviseur, guetteur, std::min<std::chrono::nanoseconds>(kPasApresLeKill, budget - ecoule));
  }
}

void achever_le_moteur(const Supervisor& superviseur) {
  tuer_le_moteur(superviseur, superviseur.configuration().durees.attente_apres_le_kill_d_une_relance);
  fermer_le_job(superviseur);
}

bool basculer_en_fond(const Supervisor& superviseur, const CauseDArret& cause, std::chrono::nanoseconds limite) {
  arreter_le_moteur(superviseur, cause);
  auto& horloge = superviseur.horloge();
  const auto debut = horloge.monotone();
  // The flags may be cleared only after the supervision has ended; one still running would no
  // longer see that a stop was requested. A zero `limite` succeeds only if none is running
  // already.
  while (superviseur.supervisions_en_cours() != 0) {
    const auto ecoule = horloge.monotone() - debut;
    // The stop flags stay set on this path.
    if (ecoule >= limite) return false;
    horloge.dormir(std::min<std::chrono::nanoseconds>(kPasDeBascule, limite - ecoule));
  }
  superviseur.avec_l_etat([](EtatDuSuperviseur& e) {
    e.mode_fond = true;
    e.arret_demande = false;
    e.sortie_engagee = false;
    e.arrete_pour_la_mise_a_jour = false;
    e.morts_recentes.clear();
  });
  return true;
}

void shutdown_backend_for_update(const Supervisor& superviseur) {
  arreter_le_moteur(superviseur, CauseDArret::mise_a_jour());
}

}  // namespace pelmorane::backend
