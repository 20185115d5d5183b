#pragma once
// The background upload's tray icon: its status line and tooltip follow the engine's
// upload state, and its second menu line ends the upload and the program.
#include <string>

#include "coquille/evenements_d_execution.h"
#include "envoi_de_fond/suivi_de_l_envoi.h"
#include "plateforme/resultat.h"
#include "vantor/application.h"

namespace pelmorane::coquille {

// Shows the icon with the preparing texts; gives what shows each later state on it. The
// language is chosen here once, for the life of the icon.
Resultat<envoi_de_fond::AffichageDeLEnvoi> montrer_l_icone_d_envoi(vantor::Application& application,
                                                                   evenements_d_execution::DrapeauxDeSortie& drapeaux);

// The menu's handler: the stop item alone ends the run. The engine is stopped on the way
// out by the run-event handler, which lets this decided exit through.
void sur_arreter_l_envoi(vantor::Application& application, evenements_d_execution::DrapeauxDeSortie& drapeaux,
                         const std::string& id);

}  // namespace pelmorane::coquille
