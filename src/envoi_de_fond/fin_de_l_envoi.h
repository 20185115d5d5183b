#pragma once
// When a background upload is over. One tick of the follow-up looks at the engine status,
// the time the follow-up has run and, now and then, the engine's upload state; this table
// alone turns them into the tick's outcome, so that every end is decided in one place.
#include <chrono>
#include <optional>
#include <string>
#include <variant>

#include "backend/statut.h"
#include "envoi_de_fond/etat_de_l_envoi.h"

namespace pelmorane::envoi_de_fond {

// The launcher's own limit: past it the run ends even when the engine never said so.
inline constexpr std::chrono::seconds kFiletDuLanceur{11'700};

struct Continuer {
  bool operator==(const Continuer&) const = default;
};
// A state read in this tick, without `fin`, to show on the tray icon.
struct Afficher {
  EtatDeLEnvoi etat;
  bool operator==(const Afficher&) const = default;
};
// The reason that ends the run, as it goes into the log.
struct Finir {
  std::string raison;
  bool operator==(const Finir&) const = default;
};

using DecisionDuSuivi = std::variant<Continuer, Afficher, Finir>;

// The engine's status and the time limit come before the engine's own end: a failed or
// adopted engine ends the run whatever the upload state says. Only whole seconds count.
DecisionDuSuivi decider_la_fin_de_l_envoi(const backend::BackendStatus& statut, std::chrono::nanoseconds ecoule,
                                          const std::optional<EtatDeLEnvoi>& etat);

}  // namespace pelmorane::envoi_de_fond
