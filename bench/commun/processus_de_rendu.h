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

struct Processus {
  pid_t pid = 0;
  pid_t parent = 0;
  std::string commande;
};

// Every process of the machine, with its parent and its command line (arguments joined by blanks).
inline std::vector<Processus> lire_les_processus() {
  std::vector<Processus> processus;
  for (const auto& entree : std::filesystem::directory_iterator("/proc")) {
    const auto nom = entree.path().filename().string();
    if (nom.empty() || !std::all_of(nom.begin(), nom.end(), ::isdigit)) continue;
    std::ifstream stat(entree.path() / "stat");
    std::string contenu((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto fin_du_nom = contenu.rfind(')');
    if (fin_du_nom == std::string::npos) continue;
    std::istringstream champs(contenu.substr(fin_du_nom + 2));
    std::string etat;
    Processus p{std::stoi(nom), 0, {}};
    champs >> etat >> p.parent;
    std::ifstream ligne(entree.path() / "cmdline");
    p.commande.assign(std::istreambuf_iterator<char>(ligne), std::istreambuf_iterator<char>());
    std::replace(p.commande.begin(), p.commande.end(), '\0', ' ');
    processus.push_back(std::move(p));
  }
  return processus;
}

// The processes of the machine whose command line holds `motif`, inside the tree of `racine`
// or outside it.
inline std::vector<pid_t> processus_qui_lancent(const std::string& motif, pid_t racine, bool dans_l_arbre) {
  const auto tous = lire_les_processus();
  std::map<pid_t, pid_t> parents;
  for (const auto& p : tous) parents[p.pid] = p.parent;
  const auto descend_de_la_racine = [&](pid_t pid) {
    for (pid_t p = pid; p > 1 && parents.contains(p); p = parents[p])
      if (p == racine) return true;
    return false;
  };
  std::vector<pid_t> trouves;
  for (const auto& p : tous)
    if (p.commande.find(motif) != std::string::npos && descend_de_la_racine(p.pid) == dans_l_arbre)
      trouves.push_back(p.pid);
  return trouves;
}

// The processes of the program's tree whose command line holds `--type=renderer`.
inline std::vector<pid_t> processus_de_rendu(pid_t racine) { return processus_qui_lancent("--type=renderer", racine, true); }

// The web engine's processes that run outside the program's tree. They map the same
// libraries, so each one lowers the share of those pages counted in the program's PSS: a
// kiosk measured while another starts or stops seems to shrink or grow by tens of MiB.
inline std::size_t processus_du_moteur_web_hors_de(pid_t racine) {
  return processus_qui_lancent("QtWebEngineProcess", racine, false).size();
}

}  // namespace pelmorane::banc
