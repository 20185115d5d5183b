// A child for the launcher's tests.
//   enfant sortir N              ends with code N
//   enfant dormir                waits until killed
//   enfant ecrire                writes lines on its output and error, then ends with 0
//   enfant petit_enfant FICHIER [quitter]
//                                starts a grandchild that waits until killed and writes
//                                its pid into FICHIER; then waits until killed, or ends
//                                with 0 ("quitter")
//   enfant descendants FICHIER [quitter]
//                                starts four descendants that wait until killed: one in
//                                its group, one in a group of its own, one in a session
//                                of its own, a daemon (double fork, its parent gone);
//                                writes their pids into FICHIER, one a line; then as
//                                petit_enfant
//   enfant decrire VARIABLE...   prints what it was started with, one "key=value" a line
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

[[noreturn]] void dormir() {
  for (;;) ::pause();
}

// Written whole, then renamed: the test reads it only complete.
void ecrire_les_pids(const std::string& fichier, const std::string& pids) {
  std::ofstream(fichier + ".tmp") << pids;
  std::filesystem::rename(fichier + ".tmp", fichier);
}

// The pid of a descendant that runs `preparer` then waits until killed; a daemon is left
// by a short-lived parent.
pid_t descendant(void (*preparer)(), bool demon) {
  int tube[2];
  if (::pipe(tube) != 0) std::exit(1);
  const pid_t enfant = ::fork();
  if (enfant == 0) {
    ::close(tube[0]);
    preparer();
    if (demon && ::fork() > 0) ::_exit(0);
    const pid_t moi = ::getpid();
    (void)!::write(tube[1], &moi, sizeof moi);
    dormir();
  }
  ::close(tube[1]);
  pid_t pid = -1;
  (void)!::read(tube[0], &pid, sizeof pid);
  ::close(tube[0]);
  if (demon) ::waitpid(enfant, nullptr, 0);
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string quoi = argc > 1 ? argv[1] : "";
  if (quoi == "sortir" && argc == 3) return std::atoi(argv[2]);
  if (quoi == "dormir") dormir();
  if (quoi == "ecrire") {
    std::printf("premiere ligne\n");
    std::fflush(stdout);
    std::fprintf(stderr, "une erreur\r\n");
    std::printf("%s\n", std::string(20000, 'x').c_str());
    std::printf("fin sans retour a la ligne");
    return 0;
  }
  if (quoi == "petit_enfant" && argc >= 3) {
    const pid_t pid = ::fork();
    if (pid == 0) dormir();
    std::ofstream(std::string(argv[2]) + ".tmp") << pid;
    std::filesystem::rename(std::string(argv[2]) + ".tmp", argv[2]);
    if (argc == 4 && std::string(argv[3]) == "quitter") return 0;
    dormir();
  }
  if (quoi == "descendants" && argc >= 3) {
    const pid_t meme_groupe = descendant([] {}, false);
    const pid_t groupe = descendant([] { ::setpgid(0, 0); }, false);
    const pid_t session = descendant([] { ::setsid(); }, false);
    const pid_t demon = descendant([] { ::setsid(); }, true);
    ecrire_les_pids(argv[2], std::to_string(meme_groupe) + "\n" + std::to_string(groupe) + "\n" +
                                 std::to_string(session) + "\n" + std::to_string(demon) + "\n");
    if (argc == 4 && std::string(argv[3]) == "quitter") return 0;
    dormir();
  }
  if (quoi == "decrire") {
    for (int i = 2; i < argc; ++i) {
      const char* valeur = std::getenv(argv[i]);
      std::printf("%s=%s\n", argv[i], valeur != nullptr ? valeur : "(absente)");
    }
    std::printf("dossier=%s\n", std::filesystem::current_path().c_str());
    errno = 0;
    std::printf("nice=%d\n", ::getpriority(PRIO_PROCESS, 0));
    std::printf("groupe_propre=%d\n", ::getpgrp() == ::getpid() ? 1 : 0);
    std::printf("session_propre=%d\n", ::getsid(0) == ::getpid() ? 1 : 0);
    const int terminal = ::open("/dev/tty", O_RDONLY | O_NOCTTY);
    std::printf("terminal=%d\n", terminal >= 0 ? 1 : 0);
    char octet;
    std::printf("entree_vide=%d\n", ::read(STDIN_FILENO, &octet, 1) == 0 ? 1 : 0);
    int ouverts = 0;
    for (const auto& entree : std::filesystem::directory_iterator("/proc/self/fd")) {
      if (std::atoi(entree.path().filename().c_str()) > 2) ++ouverts;
    }
    // The iterator holds one descriptor of its own.
    std::printf("descripteurs_en_plus=%d\n", ouverts - 1);
    return 0;
  }
  std::fprintf(stderr,
               "usage: enfant sortir N | dormir | ecrire | petit_enfant FICHIER [quitter] | descendants FICHIER "
               "[quitter] | decrire VAR...\n");
  return 2;
}
