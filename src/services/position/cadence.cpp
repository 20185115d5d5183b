/*
 * Picks the planner's next deadline: a retry counted from the cadence's start after an unusable
 * state, otherwise a full cadence counted from now.
 */
#include "services/position/cadence.h"

namespace pelmorane::position {

plateforme::Instant prochaine_echeance(std::optional<EtatDeLaPosition> etat, plateforme::Instant depart_de_la_cadence,
                                       plateforme::Instant maintenant, const DelaisDeLaPosition& delais) {
  if (etat && *etat != EtatDeLaPosition::Ok) {
    // A pass ending at 135 s has missed the 120 s retry and gets 600 s; from 600 s on, the cadence
    // applies.
    if (depart_de_la_cadence + delais.premiere_relance > maintenant) return depart_de_la_cadence + delais.premiere_relance;
    if (depart_de_la_cadence + delais.seconde_relance > maintenant) return depart_de_la_cadence + delais.seconde_relance;
  }
  return maintenant + delais.cadence;
}

}  // namespace pelmorane::position
