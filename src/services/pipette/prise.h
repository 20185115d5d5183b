#pragma once
// One colour pick at a time over the whole screen: the first click takes the colour under
// the pointer, a right click or Esc cancels, and the pick gives up after its time-out.
// The pick's state is process-wide and atomic: the surface's event handlers, the picker
// and the time-out thread meet only there, and the first decision wins.
#include <chrono>
#include <cstdint>
#include <memory>

#include <nlohmann/json.hpp>

#include "services/pipette/issue.h"
#include "plateforme/horloge.h"
#include "plateforme/surface_de_prise.h"

namespace pelmorane::pipette {

inline constexpr std::chrono::seconds kDelaiDeLaPrise{30};

// Runs one pick on `surface`, blocking the calling thread until it is decided. The
// time-out sleeps on `horloge` on a thread of its own.
IssueDeLaPrise prendre_la_couleur(plateforme::SurfaceDePrise& surface, std::chrono::nanoseconds delai,
                                  std::shared_ptr<plateforme::Horloge> horloge);

// The command's work, for the asynchronous pool: a pick on the desktop's screen with the
// 30-second time-out, as the reply to send.
nlohmann::ordered_json prendre_une_couleur_a_l_ecran();

// Handlers of the surface's events during a pick; true when the event is swallowed.
bool crochet_de_souris(const plateforme::EvenementDeSouris& evenement, plateforme::SurfaceDePrise& surface,
                       plateforme::ReveilDeLaPrise& reveil);
bool crochet_de_clavier(const plateforme::EvenementDeClavier& evenement, plateforme::ReveilDeLaPrise& reveil);

// Body of the time-out thread: after `delai`, cancels the pick numbered `generation` when it
// is still running and undecided; a later pick is left alone.
void minuterie_de_la_prise(std::chrono::nanoseconds delai, std::uint64_t generation,
                           std::shared_ptr<plateforme::ReveilDeLaPrise> reveil,
                           std::shared_ptr<plateforme::Horloge> horloge);

}  // namespace pelmorane::pipette
