#pragma once
// A helper program of tests/aides run as another process, started with plain posix_spawn so
// that the tests of the platform layer do not depend on the launcher they test. Its
// standard input stays open until `fermer_l_entree` (helpers hold their object until
// then); its output is read line by line. Destruction kills it and collects it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace pelmorane::test {

class ProcessusAide {
 public:
  ProcessusAide(const std::string& aide, const std::vector<std::string>& arguments) {
    const std::string chemin = std::string(PELMORANE_DOSSIER_AIDES) + "/" + aide;
    int entree[2];
    int sortie[2];
    if (::pipe2(entree, O_CLOEXEC) != 0 || ::pipe2(sortie, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, entree[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, sortie[1], STDOUT_FILENO);
    std::vector<std::string> mots{chemin};
    mots.insert(mots.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& mot : mots) argv.push_back(mot.data());
    argv.push_back(nullptr);
    const int erreur = ::posix_spawn(&pid_, chemin.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(entree[0]);
    ::close(sortie[1]);
    entree_ = entree[1];
    sortie_ = sortie[0];
    if (erreur != 0) throw std::runtime_error("posix_spawn " + chemin);
  }
  ProcessusAide(const ProcessusAide&) = delete;
  ProcessusAide& operator=(const ProcessusAide&) = delete;

  ~ProcessusAide() {
    fermer_l_entree();
    if (pid_ > 0 && !recolte_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (sortie_ >= 0) ::close(sortie_);
  }

  pid_t pid() const { return pid_; }

  // The next line of its output, without the line feed; none at the end or after the delay.
  std::optional<std::string> lire_une_ligne(std::chrono::milliseconds delai = std::chrono::seconds(20)) {
    const auto fin = std::chrono::steady_clock::now() + delai;
    for (;;) {
      if (const auto position = tampon_.find('\n'); position != std::string::npos) {
        std::string ligne = tampon_.substr(0, position);
        tampon_.erase(0, position + 1);
        return ligne;
      }
      const auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
      if (reste.count() <= 0) return std::nullopt;
      pollfd attente{sortie_, POLLIN, 0};
      if (::poll(&attente, 1, static_cast<int>(reste.count())) <= 0) continue;
      char morceau[256];
      const ssize_t lus = ::read(sortie_, morceau, sizeof morceau);
      if (lus <= 0) return std::nullopt;
      tampon_.append(morceau, static_cast<std::size_t>(lus));
    }
  }

  // Writes a line to its input (helpers that take orders read them line by line).
  bool ecrire_une_ligne(const std::string& ligne) {
    const std::string texte = ligne + "\n";
    for (std::size_t ecrits = 0; ecrits < texte.size();) {
      const ssize_t n = ::write(entree_, texte.data() + ecrits, texte.size() - ecrits);
      if (n <= 0) return false;
      ecrits += static_cast<std::size_t>(n);
    }
    return true;
  }

  void fermer_l_entree() {
    if (entree_ >= 0) ::close(entree_);
    entree_ = -1;
  }

  void tuer() {
    ::kill(pid_, SIGKILL);
    attendre_la_fin();
  }

  // The raw wait status.
  int attendre_la_fin() {
    int statut = 0;
    if (!recolte_) {
      ::waitpid(pid_, &statut, 0);
      recolte_ = true;
      statut_ = statut;
    }
    return statut_;
  }

 private:
  pid_t pid_ = -1;
  int entree_ = -1;
  int sortie_ = -1;
  bool recolte_ = false;
  int statut_ = 0;
  std::string tampon_;
};

}  // namespace pelmorane::test
