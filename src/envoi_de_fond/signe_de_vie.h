#pragma once
// The sign-of-life run: a send-only start that was declined starts the engine for a short
// while in its mode "signe" (so the cloud service learns that the PC is on), at most once
// per 240 s and only when nothing else drives the engine. It runs before any log exists:
// it logs nothing, shows nothing and creates no named object.
#include <chrono>
#include <filesystem>
#include <functional>

#include "plateforme/horloge.h"
#include "plateforme/resultat.h"

namespace pelmorane::envoi_de_fond {

struct ReglagesDuSigneDeVie {
  std::filesystem::path dossier_de_donnees;
  // The folder that holds backend-dist/backend, as for the engine supervisor.
  std::function<Resultat<std::filesystem::path>()> dossier_des_ressources;
  plateforme::Horloge* horloge = nullptr;
  std::chrono::seconds duree_maximale{60};
  std::chrono::milliseconds pas{200};
};

// The run with the program's own data folder, resources and clock.
void signe_de_vie();
void signe_de_vie(const ReglagesDuSigneDeVie& reglages);

}  // namespace pelmorane::envoi_de_fond
