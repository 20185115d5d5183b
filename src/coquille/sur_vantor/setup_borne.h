#pragma once
// The normal run's set-up hook, run once on the main thread when the event loop is ready:
// the kiosk window, the leftover update marker, the back-office file server, the engine
// status listeners and the engine supervision.
#include <memory>

#include "coquille/sur_vantor/borne_vantor.h"
#include "plateforme/resultat.h"

namespace pelmorane::coquille {

inline constexpr const char* kFenetreAbsente = "fenetre de la borne absente de vantor.conf.json";

// Its error ends the program ("Failed to setup app: " and the error).
Statut setup_borne(const std::shared_ptr<BorneVantor>& borne);

// Opens the kiosk window from a copy of its configuration entry, waiting a little for the
// previous process's web view to let go of the web profile.
Statut ouvrir_la_fenetre_de_la_borne(vantor::Application& application, const vantor::FenetreDeConfiguration& entree);

}  // namespace pelmorane::coquille
