#pragma once
// One kiosk for the tests of the program under a private X server: its folders, ports and
// environment, the running program against the simulated engine, a DevTools session on the
// kiosk page, the engine's control file and journal, and screenshots kept in build/artefacts.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "devtools.h"
#include "ecran.h"
#include "outils.h"

extern char** environ;

namespace pelmorane::test {

inline std::string lire_si_present(const std::filesystem::path& chemin) {
  std::ifstream flux(chemin, std::ios::binary);
  return {std::istreambuf_iterator<char>(flux), std::istreambuf_iterator<char>()};
}

// Checks `condition` every 100 ms until it holds; its last answer after `patience`.
inline bool attendre(const std::function<bool()>& condition, std::chrono::milliseconds patience) {
  const auto limite = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < limite) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return condition();
}

class Borne {
 public:
  // `controle`: the simulated engine's control file at start. `port_du_moteur`: where the
  // supervisor and the engine meet, a free one unless a test needs the real port.
  explicit Borne(const EcranVirtuel& ecran, nlohmann::json controle = nlohmann::json::object(),
                 std::uint16_t port_du_moteur = port_libre())
      : port_du_moteur_(port_du_moteur), port_devtools_(port_libre()), affichage_(ecran.affichage()) {
    namespace fs = std::filesystem;
    fs::create_directories(dossier_ / "objets");
    fs::permissions(dossier_ / "objets", fs::perms::owner_all, fs::perm_options::replace);
    ecrire_le_controle(controle);
    environnement_ = {
        "DISPLAY=" + ecran.affichage(),
        "LOCALAPPDATA=" + (dossier_ / "donnees").string(),
        "PELMORANE_OBJETS_NOMMES=" + (dossier_ / "objets").string(),
        "QTWEBENGINE_DISABLE_SANDBOX=1",
        "QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:" + std::to_string(port_devtools_),
        "PELMORANE_PORT_DU_MOTEUR=" + std::to_string(port_du_moteur_),
        "FAUX_MOTEUR_PORT=" + std::to_string(port_du_moteur_),
        "FAUX_MOTEUR_JOURNAL=" + (dossier_ / "journal-du-moteur").string(),
        "FAUX_MOTEUR_CONTROLE=" + (dossier_ / "controle.json").string(),
        "PELMORANE_RESSOURCES=" + fs::path(PELMORANE_MOTEUR_SIMULE).parent_path().parent_path().string(),
    };
  }
  ~Borne() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    // The engine dies with the program (parent-death signal); one that outlived it anyway
    // must not hold the port for the next test.
    for (const pid_t moteur : pids_du_moteur()) {
      std::error_code ignoree;
      const auto executable = std::filesystem::read_symlink("/proc/" + std::to_string(moteur) + "/exe", ignoree);
      if (!ignoree && executable == std::filesystem::path(PELMORANE_MOTEUR_SIMULE)) ::kill(moteur, SIGKILL);
    }
  }
  Borne(const Borne&) = delete;
  Borne& operator=(const Borne&) = delete;

  // An environment variable of the program (NAME=value), replacing one of the same name.
  void ajouter(std::string variable) {
    const auto nom = variable.substr(0, variable.find('=') + 1);
    std::erase_if(environnement_, [&](const std::string& v) { return v.starts_with(nom); });
    environnement_.push_back(std::move(variable));
  }

  // A variable the program must not have, whether the test's process has it or not.
  void retirer(const std::string& nom) {
    std::erase_if(environnement_, [&](const std::string& v) { return v.starts_with(nom + "="); });
    retirees_.push_back(nom + "=");
  }

  void lancer(std::vector<std::string> arguments = {}) {
    pid_ = demarrer(dossier_ / "sortie-du-programme", std::move(arguments));
  }
  // Another build of the program (the test program), in place of the shipped one.
  void utiliser_le_programme(std::string programme) { programme_ = std::move(programme); }

  // Starts the program with this kiosk's environment; its output in `sortie`.
  pid_t demarrer(const std::filesystem::path& sortie, std::vector<std::string> arguments = {}) {
    std::vector<std::string> variables;
    for (char** v = environ; *v != nullptr; ++v) variables.emplace_back(*v);
    for (const auto& nom : retirees_) std::erase_if(variables, [&](const std::string& v) { return v.starts_with(nom); });
    for (const auto& ajout : environnement_) {
      const auto nom = ajout.substr(0, ajout.find('=') + 1);
      std::erase_if(variables, [&](const std::string& v) { return v.starts_with(nom); });
      variables.push_back(ajout);
    }
    std::vector<char*> envp;
    for (auto& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string programme = programme_;
    // The kiosk goes with the test's process, even when a time-out kills the test: a
    // kiosk left behind would outlive its display and hold its folders and ports.
    std::string setpriv = "setpriv", pdeathsig = "--pdeathsig", kill = "KILL", fin = "--";
    std::vector<char*> argv{setpriv.data(), pdeathsig.data(), kill.data(), fin.data(), programme.data()};
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, sortie.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The stop signals as a session gives them, whatever the test runner ignores (a run in
    // the background of a shell ignores SIGINT).
    posix_spawnattr_t attributs;
    posix_spawnattr_init(&attributs);
    sigset_t par_defaut;
    sigemptyset(&par_defaut);
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&par_defaut, signal);
    posix_spawnattr_setsigdefault(&attributs, &par_defaut);
    posix_spawnattr_setflags(&attributs, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], &actions, &attributs, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawnattr_destroy(&attributs);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  // Sends a signal to the running program.
  void signaler(int signal) const {
    if (pid_ > 0) ::kill(pid_, signal);
  }

  // The program's exit code, or none when it still runs after `patience`.
  static std::optional<int> attendre_la_fin(pid_t& pid, std::chrono::milliseconds patience) {
    const auto limite = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < limite) {
      int statut = 0;
      if (::waitpid(pid, &statut, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(statut) ? WEXITSTATUS(statut) : 128 + WTERMSIG(statut);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }
  std::optional<int> attendre_la_fin(std::chrono::milliseconds patience) { return attendre_la_fin(pid_, patience); }

  devtools::Session& page() {
    using namespace std::chrono_literals;
    if (!session_) {
      auto adresse = devtools::adresse_de_la_page(port_devtools_, "vantor://localhost", 30s);
      if (!adresse) throw std::runtime_error("page de la borne introuvable : " + adresse.error());
      auto session = devtools::Session::ouvrir(*adresse);
      if (!session) throw std::runtime_error(session.error());
      session_ = std::move(*session);
      // The page may be found before its document has the bridge.
      if (!devtools::attendre(*session_, "typeof window.__VANTOR__ === 'object'", 30s))
        throw std::runtime_error("pont absent de la page de la borne");
    }
    return *session_;
  }

  // A command of the program, called from the kiosk page: {"ok": ..., "valeur": ...}.
  nlohmann::json invoquer(const std::string& commande, const nlohmann::json& arguments = nlohmann::json::object()) {
    auto reponse = page().evaluer("window.__VANTOR_INTERNALS__.invoke(" + nlohmann::json(commande).dump() + ", " +
                                  arguments.dump() +
                                  ").then(v => ({ok: true, valeur: v}), e => ({ok: false, valeur: String(e)}))");
    if (!reponse) return nlohmann::json{{"ok", false}, {"valeur", reponse.error()}};
    return *reponse;
  }

  // The engine statuses the page receives from now on, in `window.__etats`.
  void ecouter_le_statut() {
    auto ecoute = page().evaluer(
        "window.__etats = []; window.__VANTOR__.event.listen('backend-status', m => "
        "window.__etats.push(m.payload.state)).then(() => true)");
    if (!ecoute) throw std::runtime_error(ecoute.error());
  }

  // Polls the status through the page until the engine is ready.
  bool attendre_le_moteur_pret(std::chrono::milliseconds patience) {
    return attendre([&] { return invoquer("backend_status")["valeur"].value("state", "") == "ready"; }, patience);
  }

  // Replaces the simulated engine's control file at once (it re-reads it on every request).
  void ecrire_le_controle(const nlohmann::json& controle) {
    ecrire_le_fichier(dossier_ / "controle.json.nouveau", controle.dump());
    std::filesystem::rename(dossier_ / "controle.json.nouveau", dossier_ / "controle.json");
  }

  // The engines started so far, oldest first, as their journal tells.
  std::vector<pid_t> pids_du_moteur() const {
    std::vector<pid_t> pids;
    std::istringstream lignes(journal_du_moteur());
    for (std::string ligne; std::getline(lignes, ligne);) {
      const auto note = nlohmann::json::parse(ligne, nullptr, false);
      if (note.is_object() && note.value("evenement", "") == "demarrage") pids.push_back(note.value("pid", -1));
    }
    return pids;
  }

  // A screenshot of the display as it shows now, kept as build/artefacts/<nom>.
  ::testing::AssertionResult capturer(const std::string& nom) {
    namespace fs = std::filesystem;
    fs::create_directories(PELMORANE_ARTEFACTS);
    const auto capture = fs::path(PELMORANE_ARTEFACTS) / nom;
    const auto sortie = dossier_ / ("sortie-de-la-capture-" + nom);
    const int code = executer({PELMORANE_CAPTURE, std::to_string(port_devtools_), capture.string(), "30"},
                              {"DISPLAY=" + affichage_}, sortie.string(), 60);
    if (code != 0) {
      return ::testing::AssertionFailure() << "capture " << nom << " : code " << code << "\n"
                                           << lire_si_present(sortie);
    }
    if (fs::file_size(capture) <= 1000u) return ::testing::AssertionFailure() << "capture " << nom << " presque vide";
    return ::testing::AssertionSuccess();
  }

  std::filesystem::path chemin_du_journal_du_programme() const {
    return dossier_ / "donnees" / "com.pelmorane.desktop" / "logs" / "pelmorane.log";
  }
  std::string journal_du_programme() const { return lire_si_present(chemin_du_journal_du_programme()); }
  std::string journal_du_moteur() const { return lire_si_present(dossier_ / "journal-du-moteur"); }
  std::string sortie() const { return lire_si_present(dossier_ / "sortie-du-programme"); }
  std::uint16_t port_devtools() const { return port_devtools_; }
  std::uint16_t port_du_moteur() const { return port_du_moteur_; }
  // The running program, or -1 once it was collected: never a pid to signal unchecked.
  pid_t pid() const { return pid_; }
  const std::vector<std::string>& environnement() const { return environnement_; }
  const std::filesystem::path& dossier() const { return dossier_.chemin(); }

 private:
  DossierTemporaire dossier_;
  std::uint16_t port_du_moteur_;
  std::uint16_t port_devtools_;
  std::string affichage_;
  std::vector<std::string> environnement_;
  pid_t pid_ = -1;
  std::string programme_ = PELMORANE_PROGRAMME;
  std::vector<std::string> retirees_;
  std::optional<devtools::Session> session_;
};

// xdotool on the kiosk's display; its output, empty when it failed.
inline std::string xdotool(const Borne& borne, const std::string& affichage, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "xdotool");
  const auto sortie = borne.dossier() / "sortie-de-xdotool";
  if (executer(arguments, {"DISPLAY=" + affichage}, sortie.string(), 30) != 0) return {};
  return lire_si_present(sortie);
}

// Whether `pid` is a descendant of `ancetre` (the engine comes through a launching process).
inline bool descend_de(pid_t pid, pid_t ancetre) {
  for (int profondeur = 0; pid > 1 && profondeur < 8; ++profondeur) {
    const auto statut = lire_si_present("/proc/" + std::to_string(pid) + "/status");
    const auto debut = statut.find("PPid:\t");
    if (debut == std::string::npos) return false;
    pid = static_cast<pid_t>(std::strtol(statut.c_str() + debut + 6, nullptr, 10));
    if (pid == ancetre) return true;
  }
  return false;
}

}  // namespace pelmorane::test
