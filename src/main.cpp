// The program's entry: the choice between the kiosk and the send-only run.
#include <cstdio>
#include <string>
#include <vector>

#include "coquille/sur_vantor/assemblage.h"
#include "plateforme/fils.h"

int main(int argc, char** argv) {
  try {
    return pelmorane::coquille::principal(std::vector<std::string>(argv, argv + argc));
  } catch (const pelmorane::plateforme::ErreurFatale& erreur) {
    std::fprintf(stderr, "%s\n", erreur.what());
    return 101;
  }
}
