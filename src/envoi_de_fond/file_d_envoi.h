#pragma once
// The engine's upload queue: where its file lies, and whether the engine says it is empty
// now, for the back-office's check before it lets the operator leave.
#include <filesystem>

#include "backend/requete_locale.h"

namespace pelmorane::envoi_de_fond {

// <data folder>/datas/pelmorane/envoi/a_envoyer.json
std::filesystem::path chemin_de_la_file_d_envoi(const std::filesystem::path& dossier_de_donnees);

// True only when the engine answered its upload state within 2 s with no photo, no
// intention and no file left (files absent counts as none). Logs nothing.
bool file_d_envoi_vide_maintenant(const backend::AdresseDuMoteur& adresse = backend::kAdresseDuMoteur);

}  // namespace pelmorane::envoi_de_fond
