/*
 * Keeps the watch's accounts of deaths and probes. The caller passes in the clock readings and
 * owns the state, so nothing here waits or locks.
 */
#include "backend/relances.h"

namespace pelmorane::backend {

FinDeSurveillance compter_les_relances(std::deque<plateforme::Instant>& morts_recentes, plateforme::Instant maintenant,
                                       bool mode_fond, MortDuMoteur mort, const BudgetDeRelance& budget) {
  // Deaths are stored in time order, so checking the front is enough. At 599.9 s a death counts as
  // 599 and stays.
  while (!morts_recentes.empty() &&
         std::chrono::floor<std::chrono::seconds>(maintenant - morts_recentes.front()) >= budget.fenetre) {
    morts_recentes.pop_front();
  }
  const std::uint32_t limite = budget.limite_pour(mode_fond);
  // With a limit of 3 and three deaths in the window, the next one reports 4.
  if (morts_recentes.size() >= limite) {
    return BudgetEpuise{static_cast<std::uint32_t>(morts_recentes.size()) + 1, std::move(mort)};
  }
  morts_recentes.push_back(maintenant);
  return Relance{static_cast<std::uint32_t>(morts_recentes.size()), std::move(mort)};
}

bool sonde_due(const ReglageDeSurveillance& reglage, plateforme::Instant maintenant) {
  return maintenant - reglage.derniere_sonde >= reglage.intervalle_de_sonde;
}

LeconDeLaSonde noter_la_sonde(ReglageDeSurveillance& reglage, plateforme::Instant debut, plateforme::Instant fin,
                              bool a_repondu) {
  const auto ecart = debut - reglage.derniere_sonde;
  const auto maintenant = fin;
  reglage.derniere_sonde = maintenant;
  if (ecart > reglage.seuil_de_veille) {
    reglage.derniere_reponse = maintenant;
    reglage.sondes_ratees = 0;
    return VeilleProbable{ecart};
  }
  if (a_repondu) {
    const std::uint32_t avant = reglage.sondes_ratees;
    reglage.sondes_ratees = 0;
    reglage.derniere_reponse = maintenant;
    return Repondu{avant};
  }
  reglage.sondes_ratees += 1;
  const auto depuis = maintenant - reglage.derniere_reponse;
  // Both conditions are needed: with the defaults, three misses only 40 s after the last answer
  // are still Ratee, and so are two misses after 100 s.
  if (reglage.sondes_ratees < reglage.sondes_ratees_max || depuis < reglage.seuil_de_fige) {
    return Ratee{reglage.sondes_ratees};
  }
  return FigeProbable{reglage.sondes_ratees, depuis};
}

}  // namespace pelmorane::backend
