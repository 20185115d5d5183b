#pragma once
// The hand-over to background upload when the kiosk quits with guest photos still waiting:
// the same process turns into a background uploader. It keeps its log and its hold on the
// normal run's mutex, so a send-only start stays away meanwhile; it has no stop event.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "envoi_de_fond/suivi_de_l_envoi.h"
#include "plateforme/resultat.h"

namespace pelmorane::envoi_de_fond {

inline constexpr std::chrono::seconds kLimiteDeLaBascule{15};

// Shows the tray icon; gives what shows the states on it, or the error text.
using MontrerLIconeDEnvoi = std::function<Resultat<AffichageDeLEnvoi>()>;

// On the thread "decision-de-sortie", for an exit that was held back with `code`.
void quitter_avec_photos(const ContexteDeLEnvoi& contexte, std::optional<std::int32_t> code,
                         const MontrerLIconeDEnvoi& montrer_l_icone);

}  // namespace pelmorane::envoi_de_fond
