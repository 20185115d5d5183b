#pragma once
// The program's entry decisions that come before anything else exists: which run this
// process is, and where the engine listens.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/requete_locale.h"

namespace pelmorane::entree {

// The scheduled task starts the send-only run with it.
inline constexpr std::string_view kArgumentEnvoiSeul = "--envoi-seul";

// The engine's port for development and tests (several kiosks side by side); the real
// engine always listens on 17420.
inline constexpr const char* kVariableDuPortDuMoteur = "PELMORANE_PORT_DU_MOTEUR";

enum class ModeDeLancement { Normal, EnvoiSeul, VerificationDuReseau };

// `arguments`: the program path first. "--envoi-seul", exactly, anywhere after it selects
// the send-only run; "--reseau-disponible" (the task's start condition) selects the
// network check alone, before anything else; every other argument is ignored.
ModeDeLancement choisir_le_mode(const std::vector<std::string>& arguments);

// Whether the send-only run must take Qt's "offscreen" platform: only when nobody chose a
// platform (`qt_qpa_platform` unset or empty) and no display can be reached. `joignable`
// is asked only then.
bool passer_hors_ecran(const char* qt_qpa_platform, const std::function<bool()>& joignable);

// 127.0.0.1 at the port given in decimal (1-65535), else the engine's own port. A value
// that is not a port is ignored.
backend::AdresseDuMoteur adresse_du_moteur(const std::optional<std::string>& port);
// The same from the process environment.
backend::AdresseDuMoteur adresse_du_moteur_de_l_environnement();

}  // namespace pelmorane::entree
