#pragma once
// The set-up hook's step for the back-office file server: find the folder, bind the port,
// start the server for the life of the process, and tell standard output (not the log)
// with the "[backoffice-server] " notes.
#include <cstdint>
#include <filesystem>
#include <ostream>

#include "services/backoffice/serveur_backoffice.h"
#include "plateforme/resultat.h"

namespace pelmorane::backoffice {

// `dossier`: the resolved `backoffice-dist` of the resource folder, or the resolution's
// error. The port of the running server, 0 when the folder is unknown or absent and no
// server was started. An error is fatal for the program: the port could not be bound or
// the server's threads could not be started.
Resultat<std::uint16_t> demarrer_le_serveur_backoffice(const Resultat<std::filesystem::path>& dossier,
                                                       std::ostream& sortie,
                                                       ReglagesDuServeurBackoffice reglages = {});

// The path between double quotes, with "\" and "\"" escaped: "C:\\kiosk\\backoffice-dist".
std::string chemin_entre_guillemets(const std::filesystem::path& chemin);

}  // namespace pelmorane::backoffice
