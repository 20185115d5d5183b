#pragma once
// Fixtures shared by the tests: throw-away folders, free loopback ports.
#include <sys/types.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pelmorane::test {

// A fresh folder under the system's temporary folder, removed with its content at the end.
class DossierTemporaire {
 public:
  DossierTemporaire();
  ~DossierTemporaire();
  DossierTemporaire(const DossierTemporaire&) = delete;
  DossierTemporaire& operator=(const DossierTemporaire&) = delete;
  const std::filesystem::path& chemin() const { return chemin_; }
  std::filesystem::path operator/(const std::filesystem::path& suite) const { return chemin_ / suite; }

 private:
  std::filesystem::path chemin_;
};

// A TCP port of 127.0.0.1 that nothing listened on a moment ago.
std::uint16_t port_libre();

// Writes a whole file, creating its folders.
void ecrire_le_fichier(const std::filesystem::path& chemin, const std::string& contenu);
std::string lire_le_fichier(const std::filesystem::path& chemin);

// This process's environment with "NOM=valeur" entries added, each replacing a variable of
// the same name: what a program started by a test or a bench receives.
std::vector<std::string> environnement_avec(const std::vector<std::string>& ajouts);

struct ProgrammeALancer {
  // The program first: a path, or a name searched in PATH.
  std::vector<std::string> arguments;
  // Added to this process's environment (see `environnement_avec`).
  std::vector<std::string> environnement{};
  // Standard output and error go to this file; none: they are discarded.
  std::optional<std::filesystem::path> sortie{};
  // In a process group of its own, so that everything it starts can be ended with it.
  bool groupe_a_part = false;
};

// Starts the program without waiting for it: its pid, or -1 when it could not start.
pid_t lancer_un_programme(const ProgrammeALancer& programme);

// Whether an executable of that name lies in PATH.
bool programme_present(const std::string& nom);

// Whether the tests run under continuous integration (CI set and not blank): there every tool
// a test needs is installed, so a missing one is a fault of the machine, never a quiet skip.
bool sous_integration_continue();

// A system tray (Debian's trayer) on a private display, for the fixture's life; `placement`
// is passed to trayer as is (its edge, size...). Ended with SIGTERM.
class ZoneDuBureau {
 public:
  explicit ZoneDuBureau(const std::string& affichage, const std::vector<std::string>& placement = {});
  ~ZoneDuBureau();
  ZoneDuBureau(const ZoneDuBureau&) = delete;
  ZoneDuBureau& operator=(const ZoneDuBureau&) = delete;
  bool demarree() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

}  // namespace pelmorane::test

// Skips the test when a tool it needs (a program, an X server, a bus) is missing or did not
// start, naming it; under continuous integration the same test fails instead, so that a
// machine without the tool never passes for green. Usable in a test body and in SetUp.
#define OUTIL_MANQUANT(raison)                                                              \
  do {                                                                                      \
    if (::pelmorane::test::sous_integration_continue()) {                                   \
      GTEST_FAIL() << "outil manquant sous l'integration continue : " << raison;            \
    } else {                                                                                \
      GTEST_SKIP() << raison;                                                               \
    }                                                                                       \
  } while (false)
