// Runs the back-office file server alone, as the kiosk does, with its log in a file, so
// that a test can starve it of descriptors from outside and measure what it costs.
//   serveur_backoffice DOSSIER JOURNAL
// Prints "port N" once it listens, then reads orders line by line until its input ends:
//   occuper N   takes descriptors until only N are left free below its limit, as the rest
//               of the kiosk would; prints "occupe M" (M descriptors taken)
//   liberer     gives them back; prints "libere"
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "commun/journalisation/sorties.h"
#include "plateforme/journal.h"
#include "services/backoffice/serveur_backoffice.h"

namespace bo = pelmorane::backoffice;
namespace journalisation = pelmorane::journalisation;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: serveur_backoffice DOSSIER JOURNAL\n");
    return 2;
  }
  const std::filesystem::path journal(argv[2]);
  auto fichier = journalisation::SortieFichier::ouvrir(journal.parent_path(), journal.stem().string());
  if (!fichier) {
    std::fprintf(stderr, "%s\n", fichier.error().c_str());
    return 1;
  }
  pelmorane::journal::installer_la_sortie(std::shared_ptr<pelmorane::journal::Sortie>(std::move(*fichier)));
  auto ecoute = bo::lier_le_serveur_backoffice();
  if (!ecoute) {
    std::fprintf(stderr, "%s\n", ecoute.error().c_str());
    return 1;
  }
  auto serveur = bo::lancer_le_serveur_backoffice(std::move(*ecoute), argv[1]);
  if (!serveur) {
    std::fprintf(stderr, "%s\n", serveur.error().c_str());
    return 1;
  }
  std::printf("port %u\n", static_cast<unsigned>(serveur->port()));
  std::fflush(stdout);

  std::vector<int> occupes;
  std::string ordre;
  while (std::getline(std::cin, ordre)) {
    if (ordre.starts_with("occuper ")) {
      const int libres = std::stoi(ordre.substr(8));
      for (;;) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) break;
        occupes.push_back(fd);
      }
      for (int i = 0; i < libres && !occupes.empty(); ++i) {
        ::close(occupes.back());
        occupes.pop_back();
      }
      std::printf("occupe %zu\n", occupes.size());
    } else if (ordre == "liberer") {
      for (const int fd : occupes) ::close(fd);
      occupes.clear();
      std::printf("libere\n");
    }
    std::fflush(stdout);
  }
  return 0;
}
