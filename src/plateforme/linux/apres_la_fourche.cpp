#include "plateforme/linux/apres_la_fourche.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <initializer_list>

namespace pelmorane::plateforme::linux_ {

namespace {

[[noreturn]] void echouer(int canal, Etape etape) {
  const EchecDeLEnfant message{etape, errno};
  ssize_t ecrits;
  do {
    ecrits = ::write(canal, &message, sizeof message);
  } while (ecrits < 0 && errno == EINTR);
  ::_exit(127);
}

// Dispositions and mask come from the launcher thread: start from the defaults.
void signaux_par_defaut() {
  struct sigaction defaut {};
  defaut.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) ::sigaction(signal, &defaut, nullptr);
  }
  sigset_t vide;
  ::sigemptyset(&vide);
  ::sigprocmask(SIG_SETMASK, &vide, nullptr);
}

void ignorer(int signal) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(signal, &ignore, nullptr);
}

void envoyer(int lien, MessageDuGardien message) {
  while (::send(lien, &message, sizeof message, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

// The child and its group, while the child is not collected (its pid, and so its group's
// id, cannot have gone to another process yet).
void tuer_l_enfant(pid_t enfant) {
  ::kill(enfant, SIGKILL);
  ::killpg(enfant, SIGKILL);
}

// Every process the guard holds: the child, and the orphans of the tree, which come to the
// guard as the subreaper. A process killed here leaves its own children to the guard, and
// the next round reaches them. Without /proc only the child and its group are reached.
void tuer_les_enfants_du_gardien(pid_t enfant, bool enfant_recolte) {
  if (!enfant_recolte) tuer_l_enfant(enfant);
  const int liste = ::open("/proc/thread-self/children", O_RDONLY | O_CLOEXEC);
  if (liste < 0) return;
  char tampon[512];
  long pid = 0;
  bool dans_un_nombre = false;
  for (;;) {
    const ssize_t lus = ::read(liste, tampon, sizeof tampon);
    if (lus < 0 && errno == EINTR) continue;
    if (lus <= 0) break;
    for (ssize_t i = 0; i < lus; ++i) {
      const char c = tampon[i];
      if (c >= '0' && c <= '9') {
        pid = pid * 10 + (c - '0');
        dans_un_nombre = true;
      } else if (dans_un_nombre) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        pid = 0;
        dans_un_nombre = false;
      }
    }
  }
  if (dans_un_nombre) ::kill(static_cast<pid_t>(pid), SIGKILL);
  ::close(liste);
}

// A descriptor above the standard ones: the guard moves its own onto 0 and 1.
int au_dessus_des_flux_standard(int fd, int canal) {
  if (fd > STDERR_FILENO) return fd;
  const int copie = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (copie < 0) echouer(canal, Etape::Gardien);
  return copie;
}

}  // namespace

void dans_l_enfant(PreparationDeLEnfant p) {
  signaux_par_defaut();

  // A session of its own: its own process group and no controlling terminal, so neither
  // the terminal's signals (Ctrl-C, hang-up) nor its input reach it, as for a program
  // started without a console.
  if (::setsid() < 0) echouer(p.canal, Etape::Session);
  // Killed when the process that forked it ends. A parent that died before this line
  // would never send the signal: then end now.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) echouer(p.canal, Etape::SignalDeMort);
  if (::getppid() != p.parent) ::_exit(127);

  if (::dup2(p.entree, STDIN_FILENO) < 0 || ::dup2(p.sortie, STDOUT_FILENO) < 0 ||
      ::dup2(p.erreurs, STDERR_FILENO) < 0) {
    echouer(p.canal, Etape::Flux);
  }
  if (p.priorite != INT32_MIN && ::setpriority(PRIO_PROCESS, 0, p.priorite) != 0) echouer(p.canal, Etape::Priorite);
  if (p.dossier != nullptr && ::chdir(p.dossier) != 0) echouer(p.canal, Etape::Dossier);
  // Whatever the program opened without close-on-exec (a library's descriptor, a held
  // named mutex) must not live on in the child.
  ::syscall(SYS_close_range, STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execve(p.executable, p.argv, p.envp);
  echouer(p.canal, Etape::Execution);
}

void dans_le_gardien(int lien, PreparationDeLEnfant enfant) {
  const pid_t programme = enfant.parent;
  signaux_par_defaut();
  // Only the program ends the job: not a terminal's or a session's signal aimed at the
  // program's group, nor a write to a program that is gone.
  for (const int signal : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU}) ignorer(signal);
  ::setsid();
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) echouer(enfant.canal, Etape::Gardien);

  // Read from a descriptor: the end of a process it holds, and the end of the launcher
  // thread that started it (the program's end, or the launcher's).
  sigset_t guettes;
  ::sigemptyset(&guettes);
  ::sigaddset(&guettes, SIGCHLD);
  ::sigaddset(&guettes, SIGUSR1);
  ::sigprocmask(SIG_BLOCK, &guettes, nullptr);
  if (::prctl(PR_SET_PDEATHSIG, SIGUSR1) != 0) echouer(enfant.canal, Etape::Gardien);
  if (::getppid() != programme) ::_exit(0);
  const int signaux = ::signalfd(-1, &guettes, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signaux < 0) echouer(enfant.canal, Etape::Gardien);
  const int signaux_hauts = au_dessus_des_flux_standard(signaux, enfant.canal);

  enfant.parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) echouer(enfant.canal, Etape::Fourche);
  if (pid == 0) dans_l_enfant(enfant);
  envoyer(lien, {MessageDuGardien::Genre::Pid, pid});

  // Only the link (0) and the signals (1) stay: the child's streams and failure pipe, and
  // whatever the program had open, are not the guard's to hold.
  if (::dup2(lien, 0) < 0 || ::dup2(signaux_hauts, 1) < 0) {
    tuer_l_enfant(pid);
    ::_exit(1);
  }
  ::syscall(SYS_close_range, 2, ~0U, 0);

  bool fermeture = false;
  bool ordres_ouverts = true;
  bool enfant_recolte = false;
  for (;;) {
    pollfd attentes[2] = {{0, static_cast<short>(ordres_ouverts ? POLLIN : 0), 0}, {1, POLLIN, 0}};
    // While closing, rounds until nothing is left: a process being killed may still
    // leave children to the guard.
    if (::poll(attentes, 2, fermeture ? 20 : -1) < 0 && errno != EINTR) fermeture = true;
    if (ordres_ouverts && attentes[0].revents != 0) {
      char ordres[64];
      const ssize_t lus = ::recv(0, ordres, sizeof ordres, MSG_DONTWAIT);
      if (lus > 0) {
        for (ssize_t i = 0; i < lus; ++i) {
          if (ordres[i] == kOrdreDeTuer && !enfant_recolte) tuer_l_enfant(pid);
        }
      } else if (lus == 0 || (errno != EINTR && errno != EAGAIN)) {
        ordres_ouverts = false;
        fermeture = true;
      }
    }
    signalfd_siginfo recu;
    while (::read(1, &recu, sizeof recu) == static_cast<ssize_t>(sizeof recu)) {
      if (recu.ssi_signo == SIGUSR1) fermeture = true;
    }
    if (fermeture) tuer_les_enfants_du_gardien(pid, enfant_recolte);

    for (;;) {
      siginfo_t fin{};
      if (::waitid(P_ALL, 0, &fin, WEXITED | WNOHANG) != 0) {
        if (errno == EINTR) continue;
        // Nothing left to hold: once the job is closed, the guard's work is done.
        if (errno == ECHILD && fermeture) ::_exit(0);
        break;
      }
      if (fin.si_pid == 0) break;
      if (fin.si_pid == pid) {
        enfant_recolte = true;
        envoyer(0, {fin.si_code == CLD_EXITED ? MessageDuGardien::Genre::FinParCode
                                              : MessageDuGardien::Genre::FinParSignal,
                    fin.si_status});
      }
    }
  }
}

}  // namespace pelmorane::plateforme::linux_
