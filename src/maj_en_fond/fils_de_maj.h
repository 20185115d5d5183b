#pragma once
// The background update's threads: `maj-en-fond` reviews the packages of earlier runs, then
// runs a round every hour in background mode; `maj-en-fond-relecture` runs one round at
// once, on the back-office's request. Neither is joined.
#include <chrono>
#include <functional>

#include "maj_en_fond/examen_au_demarrage.h"
#include "maj_en_fond/tour_du_guetteur.h"

namespace pelmorane::maj_en_fond {

struct ContexteDesFils {
  // Made again for each review or round, so that nothing is held across the sleeps.
  std::function<ContexteDeLExamen()> examen;
  std::function<ContexteDuTour()> tour;
  std::chrono::milliseconds attente_initiale = std::chrono::seconds(180);
  // From the end of one round to the start of the next.
  std::chrono::milliseconds periode = std::chrono::seconds(3600);
};

// Body of `maj-en-fond`; never returns.
void fil_du_guetteur_de_maj(const ContexteDesFils& contexte);
// Body of `maj-en-fond-relecture`.
void fil_de_relecture_de_maj(const ContexteDesFils& contexte);

// Starts `maj-en-fond`; a refusal is logged and the run goes on without periodic rounds.
void lancer_la_maj_en_fond(ContexteDesFils contexte);
// Command `relire_la_mise_a_jour_en_fond`: starts `maj-en-fond-relecture`; a refusal is
// dropped silently.
void relire_la_mise_a_jour_en_fond(ContexteDesFils contexte);

}  // namespace pelmorane::maj_en_fond
