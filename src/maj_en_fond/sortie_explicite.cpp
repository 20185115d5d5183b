/*
 * Keeps the instant of the latest explicit quit behind a process-wide lock; noting overwrites it
 * and asking uses it up, so one noted quit gives at most one positive answer.
 */
#include "maj_en_fond/sortie_explicite.h"

#include <optional>

#include "plateforme/journal.h"
#include "plateforme/mutex_cassable.h"

namespace pelmorane::maj_en_fond {

namespace {

plateforme::MutexCassable<std::optional<plateforme::Instant>>& instant_de_la_sortie_explicite() {
  static plateforme::MutexCassable<std::optional<plateforme::Instant>> instant;
  return instant;
}

}  // namespace

void noter_la_sortie_explicite(plateforme::Horloge& horloge) {
  const auto maintenant = horloge.monotone();
  if (auto garde = instant_de_la_sortie_explicite().verrouiller()) **garde = maintenant;
  journal::info("maj_en_fond", "[maj-auto] sortie explicite : bouton « Quitter » de l'administration");
}

bool sortie_explicite_recente(plateforme::Horloge& horloge) {
  std::optional<plateforme::Instant> instant;
  if (auto garde = instant_de_la_sortie_explicite().verrouiller()) instant = std::exchange(**garde, std::nullopt);
  if (!instant) return false;
  // A monotonic clock keeps the age right when the system time is changed. Exactly 15 s still
  // counts.
  return horloge.monotone() - *instant <= kFraicheurDeLaSortieExplicite;
}

}  // namespace pelmorane::maj_en_fond
