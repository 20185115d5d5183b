/*
 * Gives the tests what they need from the system: a temporary folder, a loopback port, whole-file
 * reads and writes, and child programs with a chosen environment and output. A launch first merges
 * the environment, then passes it with the arguments and redirections to posix_spawnp. The tray
 * fixture starts its child through that same function and ends it in its destructor.
 */
#include "outils.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <spawn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

extern char** environ;

namespace pelmorane::test {

DossierTemporaire::DossierTemporaire() {
  std::string modele = (std::filesystem::temp_directory_path() / "pelmorane-test-XXXXXX").string();
  // mkdtemp rewrites the X characters in place and creates the folder, hence the writable buffer;
  // modele holds the real name only after this call.
  if (mkdtemp(modele.data()) == nullptr) throw std::runtime_error("mkdtemp");
  chemin_ = modele;
}

DossierTemporaire::~DossierTemporaire() {
  // The overload taking an error code does not throw for a failed removal, which matters in a
  // destructor that may run during unwinding.
  std::error_code ignoree;
  std::filesystem::remove_all(chemin_, ignoree);
}

std::uint16_t port_libre() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in adresse{};
  adresse.sin_family = AF_INET;
  adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname then reads back. The socket is
  // closed before returning, so the port is not reserved for the caller.
  adresse.sin_port = 0;
  bind(s, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse);
  socklen_t longueur = sizeof adresse;
  getsockname(s, reinterpret_cast<sockaddr*>(&adresse), &longueur);
  close(s);
  return ntohs(adresse.sin_port);
}

void ecrire_le_fichier(const std::filesystem::path& chemin, const std::string& contenu) {
  if (chemin.has_parent_path()) std::filesystem::create_directories(chemin.parent_path());
  std::ofstream flux(chemin, std::ios::binary | std::ios::trunc);
  flux << contenu;
}

std::string lire_le_fichier(const std::filesystem::path& chemin) {
  std::ifstream flux(chemin, std::ios::binary);
  std::stringstream tampon;
  tampon << flux.rdbuf();
  return tampon.str();
}

std::vector<std::string> environnement_avec(const std::vector<std::string>& ajouts) {
  std::vector<std::string> variables;
  for (char** v = environ; *v != nullptr; ++v) variables.emplace_back(*v);
  for (const auto& ajout : ajouts) {
    // The "=" stays in the prefix so that only the exact name matches: "CI=1" removes "CI=0" but
    // not "CIBLE=x".
    const auto nom = ajout.substr(0, ajout.find('=') + 1);
    std::erase_if(variables, [&](const std::string& v) { return v.starts_with(nom); });
    variables.push_back(ajout);
  }
  return variables;
}

pid_t lancer_un_programme(const ProgrammeALancer& programme) {
  auto variables = environnement_avec(programme.environnement);
  auto mots = programme.arguments;
  if (mots.empty()) return -1;
  // These arrays point into variables and mots, which must not change until the spawn is done.
  // Both end with a null pointer, as the exec family requires.
  std::vector<char*> envp, argv;
  for (auto& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  for (auto& m : mots) argv.push_back(m.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string sortie = programme.sortie ? programme.sortie->string() : "/dev/null";
  posix_spawn_file_actions_addopen(&actions, 1, sortie.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Must come after the open: descriptor 2 copies whatever 1 is at that moment, and both then
  // share one file offset.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attributs;
  posix_spawnattr_init(&attributs);
  if (programme.groupe_a_part) {
    posix_spawnattr_setflags(&attributs, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose id is the child's own pid.
    posix_spawnattr_setpgroup(&attributs, 0);
  }
  pid_t pid = -1;
  if (::posix_spawnp(&pid, argv[0], &actions, &attributs, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributs);
  return pid;
}

bool programme_present(const std::string& nom) {
  const char* chemin = std::getenv("PATH");
  if (chemin == nullptr) return false;
  const std::string reste = chemin;
  for (std::size_t debut = 0; debut <= reste.size();) {
    // Without a further colon, the end falls back to the string's size. For "/bin:/usr" the pieces
    // are 0 to 4 and 5 to 9, then debut becomes 10 and the loop stops.
    const auto fin = std::min(reste.find(':', debut), reste.size());
    if (::access((reste.substr(debut, fin - debut) + "/" + nom).c_str(), X_OK) == 0) return true;
    debut = fin + 1;
  }
  return false;
}

bool sous_integration_continue() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci).find_first_not_of(" \t") != std::string_view::npos;
}

ZoneDuBureau::ZoneDuBureau(const std::string& affichage, const std::vector<std::string>& placement) {
  std::vector<std::string> arguments{"trayer"};
  arguments.insert(arguments.end(), placement.begin(), placement.end());
  pid_ = lancer_un_programme({.arguments = arguments, .environnement = {"DISPLAY=" + affichage}});
}

ZoneDuBureau::~ZoneDuBureau() {
  // A failed start leaves -1, and kill with -1 would signal all the processes this user may
  // signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

}  // namespace pelmorane::test
