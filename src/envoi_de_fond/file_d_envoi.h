#pragma once
// Whether the engine's upload queue is empty now, for the back-office's check before it
// lets the operator leave.
#include "backend/requete_locale.h"

namespace pelmorane::envoi_de_fond {

// True only when the engine answered its upload state within 2 s with no photo, no
// intention and no file left (files absent counts as none). Logs nothing.
bool file_d_envoi_vide_maintenant(const backend::AdresseDuMoteur& adresse = backend::kAdresseDuMoteur);

}  // namespace pelmorane::envoi_de_fond
