// Holds a named object for the tests, in a process of its own.
//   objet_nomme mutex NOM [BARRIERE]
//                              creates the mutex, prints "cree" or "existait", holds it
//                              until its standard input ends; with a barrier file, prints
//                              "pret" and first waits until nobody locks that file's first
//                              byte, so that several creators start together
//   objet_nomme evenement NOM  same with an event
//   objet_nomme attendre NOM   creates the event, prints "cree", waits up to 20 s for it and
//                              prints "signale" or "expire"
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "plateforme/objets_nommes.h"

using namespace pelmorane::plateforme;

namespace {

void attendre_la_fin_de_l_entree() {
  char tampon[64];
  while (::read(STDIN_FILENO, tampon, sizeof tampon) > 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: objet_nomme mutex|evenement|attendre NOM\n");
    return 2;
  }
  const std::string quoi = argv[1];
  const std::string nom = argv[2];
  if (quoi == "mutex") {
    if (argc == 4) {
      const int barriere = ::open(argv[3], O_RDONLY | O_CLOEXEC);
      std::printf("pret\n");
      std::fflush(stdout);
      struct flock attente {};
      attente.l_type = F_RDLCK;
      attente.l_whence = SEEK_SET;
      attente.l_len = 1;
      ::fcntl(barriere, F_OFD_SETLKW, &attente);
      ::close(barriere);
    }
    auto mutex = MutexNomme::creer(nom);
    if (!mutex) {
      std::printf("erreur: %s\n", mutex.error().c_str());
      return 1;
    }
    std::printf("%s\n", mutex->existait_deja ? "existait" : "cree");
    std::fflush(stdout);
    attendre_la_fin_de_l_entree();
    return 0;
  }
  auto evenement = EvenementNomme::creer(nom);
  if (!evenement) {
    std::printf("erreur: %s\n", evenement.error().c_str());
    return 1;
  }
  std::printf("%s\n", evenement->existait_deja ? "existait" : "cree");
  std::fflush(stdout);
  if (quoi == "attendre") {
    const auto attente = evenement->poignee.attendre(std::chrono::seconds(20));
    std::printf("%s\n", attente == Attente::Signale ? "signale" : "expire");
    return 0;
  }
  attendre_la_fin_de_l_entree();
  return 0;
}
