/*
 * Turns a stop cause into the motif told to the engine, which also selects the time budgets.
 */
#include "backend/cause_d_arret.h"

namespace pelmorane::backend {

std::string_view motif_de_l_arret(const CauseDArret& cause, bool fin_de_session_annoncee) {
  using G = CauseDArret::Genre;
  // Tested before the session's end, so an update keeps its own motif and the long budgets.
  if (cause.genre == G::MiseAJour) return "mise_a_jour";
  if (fin_de_session_annoncee) return "extinction";
  switch (cause.genre) {
    // A missing code compares unequal and gives "fermeture".
    case G::Sortie: return cause.code == kCodeDeRedemarrage ? "redemarrage" : "fermeture";
    case G::FinDeLaBoucle: return cause.sortie_en_cours ? "fermeture" : "extinction";
    case G::FinDeSessionWindows: return "extinction";
    case G::FinDeLEnvoiSeul: return "fermeture";
    case G::PriereDuPelmorane: return "redemarrage";
    case G::MiseAJour: break;
  }
  return "mise_a_jour";
}

bool arret_de_fin_du_programme(const CauseDArret& cause) { return cause.genre != CauseDArret::Genre::MiseAJour; }

}  // namespace pelmorane::backend
