#pragma once
// The back-office window's close box quits the whole program, unless the back-office page
// armed the guard: then only a second close request within 30 s quits. When the
// back-office window is closed the kiosk window is shown again (the kiosk page shows it
// itself when it destroyed the back-office). A second launch of the
// program brings the open window to the front, or restarts the program while it uploads
// in the background or decides its exit. Both step aside while an exit decision runs.
#include <atomic>
#include <chrono>
#include <optional>
#include <string_view>

#include "coquille/borne.h"
#include "coquille/evenements_d_execution.h"
#include "plateforme/horloge.h"
#include "plateforme/mutex_cassable.h"

namespace pelmorane::garde_de_sortie {

// A close request at most this long after the remembered one (inclusive) is the second.
inline constexpr std::chrono::seconds kFenetreDeLaGarde{30};

// Process-wide in the program (tests make their own).
struct GardeDeSortie {
  std::atomic<bool> garde_de_sortie_armee{false};
  // Set just before the program asks to exit through the back-office close box; never
  // cleared.
  std::atomic<bool> sortie_par_la_croix{false};
  // The first close request of the armed back-office window.
  plateforme::MutexCassable<std::optional<plateforme::Instant>> premiere_demande_de_fermeture;
};
GardeDeSortie& garde_de_sortie();

enum class DemandeDeFermeture { Premiere, Seconde };

// The rule alone: `retenue` is the remembered first request; gives the request's kind and
// what to remember afterwards.
struct Classement {
  DemandeDeFermeture demande;
  std::optional<plateforme::Instant> retenue;
  bool operator==(const Classement&) const = default;
};
Classement classer(std::optional<plateforme::Instant> retenue, plateforme::Instant maintenant);

// A close request of the armed back-office window, classified under the guard's lock (a
// broken lock: a first request, nothing remembered).
DemandeDeFermeture classer_la_demande(GardeDeSortie& garde, plateforme::Instant maintenant);

// Command `armer_la_garde_de_sortie`: stores the page's value and forgets a remembered
// first request (left as it is when its lock is broken).
void armer_la_garde_de_sortie(GardeDeSortie& garde, bool armee);
// Command `quitter_par_la_croix`: the back-office asks to quit as its close box would.
void quitter_par_la_croix(Borne& borne, GardeDeSortie& garde);

// The normal run's window-event handler.
void on_window_event(Borne& borne, GardeDeSortie& garde, const evenements_d_execution::DrapeauxDeSortie& drapeaux,
                     std::string_view label, EvenementDeFenetre evenement);

// The single-instance callback: a second launch of the program.
void sur_seconde_instance(Borne& borne, const evenements_d_execution::DrapeauxDeSortie& drapeaux);

}  // namespace pelmorane::garde_de_sortie
