#pragma once
// One reading of the system's position, on a short-lived thread of its own
// ("position-windows"), so that a system call that never returns cannot stop the planner:
// the pass waits for the thread's messages with time limits and gives up on it.
#include <atomic>
#include <chrono>

#include "commun/canal.h"
#include "plateforme/source_de_position.h"
#include "services/position/remise.h"

namespace pelmorane::position {

inline constexpr const char* kNomDuFilDeLecture = "position-windows";

struct MessageDeLecture {
  // EnCours: access is allowed and the reading has begun. Plantee: the reading failed and
  // the failure was caught.
  enum class Genre { Desactivee, Refusee, Position, Indisponible, Plantee, EnCours };
  Genre genre;
  plateforme::PositionLue position{};
};

// Body of the reading thread. `lecture_en_cours` is cleared before the last message goes.
void fil_de_lecture(plateforme::SourceDePosition& source, Emetteur<MessageDeLecture> envoi,
                    std::atomic<bool>& lecture_en_cours, std::chrono::nanoseconds delai_de_lecture);

struct ResultatDeLecture {
  EtatDeLaPosition etat;
  // For Ok.
  std::optional<PositionGrossiere> position;
  bool plantee = false;
};

// What the pass makes of the thread's messages: the first within `premiere_attente`; after
// EnCours, the next within `seconde_attente`. Silence and a closed channel: Indisponible.
ResultatDeLecture attendre_la_lecture(Recepteur<MessageDeLecture>& reception, std::chrono::nanoseconds premiere_attente,
                                      std::chrono::nanoseconds seconde_attente);

}  // namespace pelmorane::position
