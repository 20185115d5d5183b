// Locks a file's first byte as the engine does on its lock file, prints "tenu" (or "pris"
// when another holder has it) and keeps the lock until its standard input ends.
//   tenir_le_verrou FICHIER
#include <unistd.h>

#include <cstdio>

#include "plateforme/verrou_de_fichier.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  auto verrou = pelmorane::plateforme::prendre_le_verrou(argv[1]);
  if (!verrou) {
    std::printf("erreur: %s\n", verrou.error().c_str());
    return 1;
  }
  std::printf("%s\n", verrou->has_value() ? "tenu" : "pris");
  std::fflush(stdout);
  char tampon[64];
  while (::read(STDIN_FILENO, tampon, sizeof tampon) > 0) {
  }
  return 0;
}
