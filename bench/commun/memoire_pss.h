#pragma once
// A process's proportional set size as the kernel sums it (/proc/<pid>/smaps_rollup).
#include <sys/types.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace pelmorane::banc {

struct MemoirePss {
  // Every mapping, the shared libraries' pages counted in proportion.
  double pss_mio = 0;
  // Anonymous and shared-memory mappings: the process's own data, not its mapped files.
  double hors_fichiers_mio = 0;
};

inline std::optional<MemoirePss> memoire_pss(pid_t pid) {
  std::ifstream flux("/proc/" + std::to_string(pid) + "/smaps_rollup");
  MemoirePss memoire;
  bool lue = false;
  for (std::string ligne; std::getline(flux, ligne);) {
    const auto deux_points = ligne.find(':');
    if (deux_points == std::string::npos) continue;
    const auto nom = ligne.substr(0, deux_points);
    std::istringstream valeur(ligne.substr(deux_points + 1));
    double kio = 0;
    valeur >> kio;
    if (nom == "Pss") {
      memoire.pss_mio = kio / 1024.0;
      lue = true;
    } else if (nom == "Pss_Anon" || nom == "Pss_Shmem") {
      memoire.hors_fichiers_mio += kio / 1024.0;
    }
  }
  if (!lue) return std::nullopt;
  return memoire;
}

}  // namespace pelmorane::banc
