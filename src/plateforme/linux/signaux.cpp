/*
 * Turns SIGTERM, SIGHUP and SIGINT into bytes in a pipe, so that ordinary code can deal with them
 * outside the handler. The handler writes the signal's number, descripteur() gives the end to wait
 * on, and lire() drains it into typed values. The write end sits in a process-wide atomic, which
 * limits the process to one open receiver at a time.
 */
#include "plateforme/signaux.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

namespace pelmorane::plateforme {

namespace {

constexpr std::array kSignaux{SIGTERM, SIGHUP, SIGINT};

// The pipe's write end, for the handler: the kernel hands a handler no context of its own.
// -1 while no receiver is open. A lock-free atomic, which a handler may read.
std::atomic<int> extremite_d_ecriture{-1};
static_assert(std::atomic<int>::is_always_lock_free);

void noter_le_signal(int numero) {
  // write() may change errno, and the interrupted code may be about to read its own.
  const int erreur_sauvee = errno;
  const int fd = extremite_d_ecriture.load();
  if (fd >= 0) {
    const unsigned char octet = static_cast<unsigned char>(numero);
    // A full pipe already holds signals to read: nothing is lost that matters.
    [[maybe_unused]] const ssize_t ecrit = ::write(fd, &octet, 1);
  }
  errno = erreur_sauvee;
}

std::optional<SignalDArret> signal_du_numero(int numero) {
  switch (numero) {
    case SIGTERM: return SignalDArret::Terminaison;
    case SIGHUP: return SignalDArret::Raccrochage;
    case SIGINT: return SignalDArret::Interruption;
    default: return std::nullopt;
  }
}

}  // namespace

struct RecepteurDeSignaux::Interne {
  int lecture = -1;
  int ecriture = -1;
  std::array<struct sigaction, kSignaux.size()> precedentes{};
  // Marks the signals whose handler was replaced; the others are left alone when restoring.
  std::array<bool, kSignaux.size()> interceptes{};
  void rendre_les_signaux() {
    for (std::size_t i = 0; i < kSignaux.size(); ++i) {
      if (interceptes[i]) ::sigaction(kSignaux[i], &precedentes[i], nullptr);
      interceptes[i] = false;
    }
  }
};

std::string_view nom_du_signal(SignalDArret signal) {
  switch (signal) {
    case SignalDArret::Terminaison: return "SIGTERM";
    case SignalDArret::Raccrochage: return "SIGHUP";
    case SignalDArret::Interruption: return "SIGINT";
  }
  return "?";
}

Resultat<std::unique_ptr<RecepteurDeSignaux>> RecepteurDeSignaux::ouvrir() {
  auto interne = std::make_unique<Interne>();
  int tube[2];
  // Non-blocking at both ends: the handler cannot hang on a full pipe, and lire() stops once it is
  // empty.
  if (::pipe2(tube, O_CLOEXEC | O_NONBLOCK) != 0)
    return echec(std::string("tube des signaux impossible : ") + std::strerror(errno));
  interne->lecture = tube[0];
  interne->ecriture = tube[1];
  int aucune = -1;
  // Claims the single slot before any handler is installed; if it is taken, the open receiver's
  // descriptor stays in place.
  if (!extremite_d_ecriture.compare_exchange_strong(aucune, interne->ecriture)) {
    ::close(tube[0]);
    ::close(tube[1]);
    return echec("un récepteur de signaux est déjà ouvert");
  }

  struct sigaction action {};
  action.sa_handler = noter_le_signal;
  // Interrupted system calls start again: the other threads need not know of signals.
  action.sa_flags = SA_RESTART;
  sigfillset(&action.sa_mask);
  for (std::size_t i = 0; i < kSignaux.size(); ++i) {
    // A signal already ignored stays ignored, such as SIGHUP under nohup.
    if (::sigaction(kSignaux[i], nullptr, &interne->precedentes[i]) == 0 &&
        (interne->precedentes[i].sa_flags & SA_SIGINFO) == 0 && interne->precedentes[i].sa_handler == SIG_IGN)
      continue;
    if (::sigaction(kSignaux[i], &action, &interne->precedentes[i]) == 0) {
      interne->interceptes[i] = true;
    } else {
      // Taken before the cleanup, whose calls may overwrite errno.
      const std::string cause = std::strerror(errno);
      interne->rendre_les_signaux();
      extremite_d_ecriture.store(-1);
      ::close(tube[0]);
      ::close(tube[1]);
      return echec("signal " + std::to_string(kSignaux[i]) + " impossible à intercepter : " + cause);
    }
  }
  return std::unique_ptr<RecepteurDeSignaux>(new RecepteurDeSignaux(std::move(interne)));
}

RecepteurDeSignaux::RecepteurDeSignaux(std::unique_ptr<Interne> interne) : interne_(std::move(interne)) {}

RecepteurDeSignaux::~RecepteurDeSignaux() {
  // Handlers go first and the descriptors last: closed earlier, the number could be reused and
  // receive a signal's byte.
  interne_->rendre_les_signaux();
  extremite_d_ecriture.store(-1);
  ::close(interne_->ecriture);
  ::close(interne_->lecture);
}

int RecepteurDeSignaux::descripteur() const { return interne_->lecture; }

std::vector<SignalDArret> RecepteurDeSignaux::lire() {
  std::vector<SignalDArret> signaux;
  unsigned char octets[64];
  for (;;) {
    const ssize_t lus = ::read(interne_->lecture, octets, sizeof octets);
    if (lus < 0 && errno == EINTR) continue;
    // An empty pipe gives -1 with EAGAIN, the usual way out. Repeats are kept in order: bytes 15,
    // 15, 2 give Terminaison twice, then Interruption.
    if (lus <= 0) break;
    for (ssize_t i = 0; i < lus; ++i) {
      if (auto signal = signal_du_numero(octets[i])) signaux.push_back(*signal);
    }
  }
  return signaux;
}

}  // namespace pelmorane::plateforme
