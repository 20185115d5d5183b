#pragma once
// When the position planner makes its passes: at once when asked, then every 1,800 s;
// while the system reports no usable position, retries 120 s and 600 s after the start
// of the cadence (the last requested pass).
#include <chrono>
#include <optional>

#include "plateforme/horloge.h"
#include "services/position/remise.h"

namespace pelmorane::position {

struct DelaisDeLaPosition {
  // Each engine request (preferences, hand-over).
  std::chrono::nanoseconds requete = std::chrono::seconds(5);
  // Waits of a pass for its reading thread: its first message, then the reading's result.
  std::chrono::nanoseconds premiere_attente = std::chrono::seconds(120);
  std::chrono::nanoseconds seconde_attente = std::chrono::seconds(15);
  // Time limit given to the system's reading.
  std::chrono::nanoseconds lecture = std::chrono::seconds(15);
  std::chrono::nanoseconds cadence = std::chrono::seconds(1800);
  std::chrono::nanoseconds premiere_relance = std::chrono::seconds(120);
  std::chrono::nanoseconds seconde_relance = std::chrono::seconds(600);
  // The read-now command is refused this long after the last one it accepted.
  std::chrono::nanoseconds refus_de_la_commande = std::chrono::seconds(10);
};

// The deadline after a pass that ended at `maintenant`. `etat`: the system's state found
// by the pass, none when the pass did not reach the system.
plateforme::Instant prochaine_echeance(std::optional<EtatDeLaPosition> etat, plateforme::Instant depart_de_la_cadence,
                                       plateforme::Instant maintenant, const DelaisDeLaPosition& delais);

}  // namespace pelmorane::position
