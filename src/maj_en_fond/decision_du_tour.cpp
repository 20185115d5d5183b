/*
 * Runs through the round's rules from the preference to the cloud's answer, then the disk and
 * current activity; a download needs every one of them to agree.
 */
#include "maj_en_fond/decision_du_tour.h"

namespace pelmorane::maj_en_fond {

ActionDuTour decider_le_tour(const ConstatDuTour& c) {
  if (c.reglage_maj_auto != true) return c.version_gardee ? ActionDuTour::Oublier : ActionDuTour::Rien;
  // A silent cloud says nothing about the kept package: it stays.
  if (!c.cloud_a_repondu) return ActionDuTour::Rien;
  if (!c.version_offerte) return c.version_gardee ? ActionDuTour::Oublier : ActionDuTour::Rien;
  if (c.version_gardee == c.version_offerte) return ActionDuTour::Rien;
  // Strictly more: exactly 2,147,483,647 free bytes are not enough, and a failed query counts as
  // no room.
  const bool place = c.octets_libres && *c.octets_libres > kEspaceLibreMinimal;
  if (place && !c.parcours_en_cours && !c.maj_en_cours) return ActionDuTour::Telecharger;
  return ActionDuTour::Rien;
}

}  // namespace pelmorane::maj_en_fond
