/*
 * Wraps the start-up review and the update rounds in two thread bodies. Each launcher copies the
 * context into its thread, so the caller's own may go away as soon as the launch returns.
 */
#include "maj_en_fond/fils_de_maj.h"

#include <thread>

#include "plateforme/fils.h"
#include "plateforme/journal.h"

namespace pelmorane::maj_en_fond {

void fil_du_guetteur_de_maj(const ContexteDesFils& c) {
  // The review runs at normal priority: the start-up proposal may be waiting for it.
  reprendre_le_paquet_garde(c.examen());
  (void)plateforme::passer_en_arriere_plan();
  // Counted from the end of the review, so a long review pushes the first round back by as much.
  std::this_thread::sleep_for(c.attente_initiale);
  for (;;) {
    tour_du_guetteur(c.tour());
    std::this_thread::sleep_for(c.periode);
  }
}

void fil_de_relecture_de_maj(const ContexteDesFils& c) {
  (void)plateforme::passer_en_arriere_plan();
  tour_du_guetteur(c.tour());
}

void lancer_la_maj_en_fond(ContexteDesFils contexte) {
  auto fil = plateforme::lancer_un_fil("maj-en-fond", [contexte] { fil_du_guetteur_de_maj(contexte); });
  if (!fil)
    journal::avertissement("maj_en_fond", "[maj-auto] fil du telechargement en fond impossible (" + fil.error() + ")");
}

void relire_la_mise_a_jour_en_fond(ContexteDesFils contexte) {
  (void)plateforme::lancer_un_fil("maj-en-fond-relecture", [contexte] { fil_de_relecture_de_maj(contexte); });
}

}  // namespace pelmorane::maj_en_fond
