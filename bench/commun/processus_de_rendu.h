#pragma once
// What the benches that run the kiosk program read of its process tree.
#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace pelmorane::banc {

// The processes of the program's tree whose command line holds `--type=renderer`.
inline std::vector<pid_t> processus_de_rendu(pid_t racine) {
  std::map<pid_t, pid_t> parents;
  std::vector<std::pair<pid_t, std::string>> lignes;
  for (const auto& entree : std::filesystem::directory_iterator("/proc")) {
    const auto nom = entree.path().filename().string();
    if (nom.empty() || !std::all_of(nom.begin(), nom.end(), ::isdigit)) continue;
    const pid_t pid = std::stoi(nom);
    std::ifstream stat(entree.path() / "stat");
    std::string contenu((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto fin_du_nom = contenu.rfind(')');
    if (fin_du_nom == std::string::npos) continue;
    std::istringstream champs(contenu.substr(fin_du_nom + 2));
    std::string etat;
    pid_t parent = 0;
    champs >> etat >> parent;
    parents[pid] = parent;
    std::ifstream ligne(entree.path() / "cmdline");
    std::string commande((std::istreambuf_iterator<char>(ligne)), std::istreambuf_iterator<char>());
    std::replace(commande.begin(), commande.end(), '\0', ' ');
    lignes.emplace_back(pid, commande);
  }
  std::vector<pid_t> rendus;
  for (const auto& [pid, commande] : lignes) {
    if (commande.find("--type=renderer") == std::string::npos) continue;
    for (pid_t p = pid; p > 1 && parents.contains(p); p = parents[p])
      if (p == racine) {
        rendus.push_back(pid);
        break;
      }
  }
  return rendus;
}

}  // namespace pelmorane::banc
