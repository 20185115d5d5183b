#pragma once
// The engine preference `localisation_de_la_borne`: whether the kiosk's owner lets the
// shell tell the engine its town.
#include <optional>
#include <string>

#include "backend/requete_locale.h"

namespace pelmorane::position {

inline constexpr const char* kCheminDesPreferences = "/api/v1/settings/preferences";

// Oui: true; Non: false; Absent: null (the question was never answered); Inconnu:
// anything else (no answer, a status other than 200, a body that is not JSON, the key
// missing or of another type).
enum class ReglageDuPoste { Oui, Non, Absent, Inconnu };

// From the engine's answer to GET (or PUT) /api/v1/settings/preferences.
ReglageDuPoste lire_le_reglage_du_poste(const std::optional<backend::Reponse>& reponse);

}  // namespace pelmorane::position
