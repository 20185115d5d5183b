// Restart: the same executable again, with this process's own arguments, in its folder
// and with its environment.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <spawn.h>
#include <unistd.h>

#include "plateforme/journal.h"
#include "vantor/interne.h"

extern char** environ;

namespace vantor {

Statut relancer_le_programme() {
  std::vector<std::string> arguments;
  {
    std::ifstream flux("/proc/self/cmdline", std::ios::binary);
    std::string argument;
    while (std::getline(flux, argument, '\0')) arguments.push_back(argument);
  }
  if (arguments.empty()) return pelmorane::echec("arguments du processus illisibles");
  std::error_code erreur;
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", erreur);
  if (erreur) return pelmorane::echec("chemin du programme illisible : " + erreur.message());
  // An executable replaced on disk (an update) shows as "... (deleted)": the new file at the
  // same path is the one to start.
  std::string chemin = executable.string();
  constexpr std::string_view kEfface = " (deleted)";
  if (chemin.ends_with(kEfface)) chemin.resize(chemin.size() - kEfface.size());

  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int resultat = ::posix_spawn(&pid, chemin.c_str(), nullptr, nullptr, argv.data(), environ);
  if (resultat != 0) return pelmorane::echec(chemin + " : " + std::strerror(resultat));
  pelmorane::journal::info("vantor", "programme relancé (pid " + std::to_string(pid) + ")");
  return {};
}

}  // namespace vantor
