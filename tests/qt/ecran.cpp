/*
 * Gives the tests a private X display and a way to run a program under a time limit. The
 * constructor starts Xvfb and learns its display number through a pipe, and the destructor stops
 * and reaps it. A failed start throws nothing and leaves affichage_ unset, so callers check it
 * before use.
 */
#include "outils.h"
#include "ecran.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace pelmorane::test {

EcranVirtuel::EcranVirtuel() {
  int tuyau[2];
  if (::pipe2(tuyau, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both pipe ends close on exec; the copy on descriptor 3 does not, and it is the one -displayfd
  // names.
  posix_spawn_file_actions_adddup2(&actions, tuyau[1], 3);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The server goes with the test's process, even when a time-out kills the test.
  std::vector<std::string> arguments{"setpriv", "--pdeathsig", "KILL", "--", "Xvfb", "-displayfd", "3",
                                     "-nolisten", "tcp", "-screen", "0", "1600x1000x24"};
  std::vector<char*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int erreur = ::posix_spawnp(&pid_, "setpriv", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(tuyau[1]);
  if (erreur != 0) {
    // Keeps the destructor from signalling: kill with -1 would reach every process the user may
    // signal.
    pid_ = -1;
    ::close(tuyau[0]);
    return;
  }
  std::string numero;
  pollfd attente{tuyau[0], POLLIN, 0};
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The number may arrive in pieces, so only the newline marks it complete: "99\n" becomes ":99".
  while (std::chrono::steady_clock::now() < limite && numero.find('\n') == std::string::npos) {
    if (::poll(&attente, 1, 200) <= 0) continue;
    char tampon[16];
    const auto n = ::read(tuyau[0], tampon, sizeof tampon);
    // End of file means the server has gone; it can be seen because the parent closed its own
    // write end above.
    if (n <= 0) break;
    numero.append(tampon, static_cast<std::size_t>(n));
  }
  ::close(tuyau[0]);
  if (const auto fin = numero.find('\n'); fin != std::string::npos) affichage_ = ":" + numero.substr(0, fin);
}

EcranVirtuel::~EcranVirtuel() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int statut = 0;
  ::waitpid(pid_, &statut, 0);
}

// Returns the exit code, 128 plus the signal number if a signal ended the program (SIGTERM, 15,
// gives 143), -1 on time-out and -2 if it could not be started.
int executer(const std::vector<std::string>& arguments, const std::vector<std::string>& environnement,
             const std::string& sortie, int secondes) {
  const pid_t pid = lancer_un_programme({arguments, environnement, sortie});
  if (pid < 0) return -2;
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(secondes);
  int statut = 0;
  while (true) {
    // WNOHANG returns 0 while the program runs, which lets the loop check the deadline every 50
    // ms.
    const pid_t fini = ::waitpid(pid, &statut, WNOHANG);
    if (fini == pid) break;
    if (std::chrono::steady_clock::now() > limite) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &statut, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return WIFEXITED(statut) ? WEXITSTATUS(statut) : 128 + WTERMSIG(statut);
}

}  // namespace pelmorane::test
