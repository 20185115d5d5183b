/*
 * Starts a separate engine process for a test and gives the test three ways to deal with it: HTTP
 * requests, a control file to steer it and a journal to observe it. The constructor prepares the
 * environment, starts the program and polls its health route, so requests normally follow once it
 * answers. Requests built by appeler go through echanger, the same call that does the polling. The
 * journal is read from disk again at each look, so waiting for an event is a loop over that
 * reading.
 */
#pragma once
// The simulated engine as the kiosk page meets it, for the tests of its page routes and
// WebSockets: a process on a free port with its own data folder, journal and control file
// (the file does not exist until a test writes it), killed at the end of the test.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "backend/requete_locale.h"
#include "outils.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace pelmorane::test {

// Owns the process, hence no copies: two objects with the same pid would both kill it and wait for
// it. The folder is a member, so it is destroyed after the destructor's body has ended the process
// that writes in it.
class MoteurDeLaPage {
 public:
  // `environnement`: "NOM=valeur" entries added to the engine's environment.
  explicit MoteurDeLaPage(const std::vector<std::string>& environnement = {}) : port_(port_libre()) {
    std::vector<std::string> variables;
    for (char** e = environ; *e; ++e) variables.emplace_back(*e);
    variables.push_back("PELMORANE_DATA_DIR=" + dossier_.chemin().string());
    variables.push_back("FAUX_MOTEUR_PORT=" + std::to_string(port_));
    variables.push_back("FAUX_MOTEUR_JOURNAL=" + (dossier_ / "journal.jsonl").string());
    variables.push_back("FAUX_MOTEUR_CONTROLE=" + controle().string());
    variables.insert(variables.end(), environnement.begin(), environnement.end());
    // Holds pointers into the strings of `variables`, so it is filled once that list is complete:
    // a later push_back could move the strings and leave the pointers dangling.
    std::vector<char*> env;
    for (auto& v : variables) env.push_back(v.data());
    // posix_spawn finds the end of the list by this null pointer.
    env.push_back(nullptr);
    // A local copy, because argv needs modifiable characters and a literal has none.
    std::string chemin = PELMORANE_MOTEUR_SIMULE;
    char* argv[] = {chemin.data(), nullptr};
    const std::string erreurs = (dossier_ / "stderr.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Sends the engine's error output to a file, which erreurs() reads back to explain a failed
    // test.
    posix_spawn_file_actions_addopen(&actions, 2, erreurs.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int erreur = posix_spawn(&pid_, chemin.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number directly, and the pid is not meaningful after a
    // failure. The value -1 makes the polling loop and the destructor skip their work.
    if (erreur != 0) pid_ = -1;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Asks every 25 ms, for about 30 seconds, and returns at the first 200. Reaching the limit
    // throws nothing: demarre() says that the process was started, not that it answered.
    while (pid_ > 0 && std::chrono::steady_clock::now() < limite) {
      if (const auto r = echanger("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
          r && r->statut == 200)
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }

  ~MoteurDeLaPage() {
    // More than a shortcut: kill() with -1 or 0 would signal many processes instead of one.
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    // Collects the dead process, so no zombie remains, and waits until it has really stopped
    // writing in the folder.
    waitpid(pid_, nullptr, 0);
  }

  MoteurDeLaPage(const MoteurDeLaPage&) = delete;
  MoteurDeLaPage& operator=(const MoteurDeLaPage&) = delete;

  bool demarre() const { return pid_ > 0; }
  std::uint16_t port() const { return port_; }
  const DossierTemporaire& dossier() const { return dossier_; }
  std::filesystem::path controle() const { return dossier_ / "controle.json"; }
  std::string erreurs() const { return lire_le_fichier(dossier_ / "stderr.txt"); }

  // Empty when no answer could be obtained; one exchange is given 2 seconds.
  std::optional<backend::Reponse> echanger(const std::string& requete) const {
    return backend::requete_locale(backend::AdresseDuMoteur{"127.0.0.1", port_}, requete, std::chrono::seconds(2));
  }

  // A request from the kiosk page's origin.
  std::optional<backend::Reponse> appeler(const std::string& methode, const std::string& chemin,
                                          const std::string& corps = {}) const {
    std::ostringstream requete;
    requete << methode << " " << chemin << " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
            << "Origin: vantor://localhost\r\n";
    // The type is announced only with a body, while the length is sent in each case, as 0 for an
    // empty one.
    if (!corps.empty()) requete << "Content-Type: application/json\r\n";
    requete << "Content-Length: " << corps.size() << "\r\n\r\n" << corps;
    return echanger(requete.str());
  }

  // Written whole under another name, then renamed, as the engine expects.
  void ecrire_le_controle(const nlohmann::json& controle_) const {
    // The temporary file is in the same folder, so the rename replaces the target in one step: the
    // engine finds the old content or the new one, not half a file.
    const auto provisoire = controle().string() + ".tmp";
    ecrire_le_fichier(provisoire, controle_.dump());
    std::filesystem::rename(provisoire, controle());
  }

  std::vector<nlohmann::json> journal(const std::string& evenement) const {
    std::vector<nlohmann::json> notes;
    std::istringstream lignes(lire_le_fichier(dossier_ / "journal.jsonl"));
    for (std::string ligne; std::getline(lignes, ligne);) {
      // The `false` turns a parsing error into a discarded value instead of an exception. A line
      // still being written is thus skipped, and found by a later reading once complete.
      auto note = nlohmann::json::parse(ligne, nullptr, false);
      if (!note.is_discarded() && note.value("evenement", "") == evenement) notes.push_back(note);
    }
    return notes;
  }

  // The first journal line of that event that fits, waited for up to `limite`.
  std::optional<nlohmann::json> attendre_dans_le_journal(
      const std::string& evenement, const std::function<bool(const nlohmann::json&)>& convient = {},
      std::chrono::milliseconds limite = std::chrono::seconds(30)) const {
    const auto fin = std::chrono::steady_clock::now() + limite;
    for (;;) {
      // The journal is read before the time is checked, so even a limit of zero gives one look.
      // Each search starts from the top, so an event noted before the call also counts; without a
      // filter, the first of that name is returned.
      for (const auto& note : journal(evenement))
        if (!convient || convient(note)) return note;
      if (std::chrono::steady_clock::now() >= fin) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

 private:
  DossierTemporaire dossier_;
  std::uint16_t port_;
  pid_t pid_ = -1;
};

// Does not throw: no answer gives a JSON null, and a body that is not JSON gives a discarded
// value, so a test can tell the two apart.
inline nlohmann::json corps_json(const std::optional<backend::Reponse>& reponse) {
  return reponse ? nlohmann::json::parse(reponse->corps, nullptr, false) : nlohmann::json();
}

}  // namespace pelmorane::test
