// Starts a child through the launcher, prints the child's pid and waits until killed: the
// test kills this process with SIGKILL and checks the child did not survive it.
//   lanceur_tue CHEMIN_DE_L_ENFANT [ARGUMENTS...]   (default argument: dormir)
#include <unistd.h>

#include <cstdio>

#include "plateforme/processus.h"

using namespace pelmorane::plateforme;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  auto lanceur = Lanceur::creer();
  if (!lanceur) return 1;
  CommandeDeLancement commande;
  commande.executable = argv[1];
  commande.arguments = {"dormir"};
  if (argc > 2) commande.arguments.assign(argv + 2, argv + argc);
  commande.sorties = FluxDeSortie::Neant;
  auto lancement = (*lanceur)->lancer(commande);
  if (!lancement) {
    std::printf("erreur: %s\n", lancement.error().c_str());
    return 1;
  }
  std::printf("%d\n", static_cast<int>(lancement->processus.pid()));
  std::fflush(stdout);
  for (;;) ::pause();
}
