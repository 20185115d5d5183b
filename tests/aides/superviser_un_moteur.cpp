// Supervises the simulated engine until it is killed: prints "pret" once the engine is
// ready, then waits. Tests kill it to check that neither its engine nor any descendant of
// the engine outlives it: the engine starts a child in its group, a child in a session of
// its own and a daemon.
// Arguments: engine port, resource folder, data folder, engine journal.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "backend/lancement.h"

using namespace pelmorane;

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: superviser_un_moteur PORT RESSOURCES DONNEES JOURNAL\n");
    return 2;
  }
  const std::string port = argv[1];
  const std::filesystem::path ressources = argv[2], donnees = argv[3];
  backend::ConfigurationDuSuperviseur configuration;
  configuration.adresse = {"127.0.0.1", static_cast<std::uint16_t>(std::stoi(port))};
  configuration.dossier_des_ressources = [ressources] { return Resultat<std::filesystem::path>(ressources); };
  configuration.dossier_de_donnees = [donnees] { return donnees; };
  configuration.environnement_en_plus = {{"FAUX_MOTEUR_PORT", port},
                                         {"FAUX_MOTEUR_JOURNAL", argv[4]},
                                         {"FAUX_MOTEUR_PETIT_ENFANT", "120"},
                                         {"FAUX_MOTEUR_DESCENDANTS", "session,demon"}};
  configuration.durees.intervalle_de_preparation = std::chrono::milliseconds(10);
  backend::Supervisor superviseur(configuration);
  backend::demarrer_la_supervision(superviseur, nullptr);
  while (!backend::est_pret(superviseur.etat_actuel())) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::printf("pret\n");
  std::fflush(stdout);
  while (true) pause();
}
