/*
 * Weighs the start-up findings in a fixed order: known obstacles first, each giving a final
 * refusal with its reason, then the unknown readings, which give a wait. An offer is what remains
 * when neither is found.
 */
#include "maj_en_fond/decision_de_proposition.h"

#include <string>

namespace pelmorane::maj_en_fond {

bool file_d_envoi_vide(const envoi_de_fond::EtatDeLEnvoi& etat) {
  // An absent file count is taken as 0, so by itself it neither blocks the offer nor makes it
  // wait.
  return etat.photos_a_envoyer == 0 && etat.fichiers_a_envoyer.value_or(0) == 0 && etat.intentions_a_deposer == 0;
}

DecisionDeProposition decider_la_proposition(const ConstatDeDemarrage& c) {
  // Matches a known "no" alone; an unknown preference goes on to the later checks.
  if (c.reglage_maj_auto == false) return NePasProposer{"reglage Non"};
  if (c.etat_de_l_envoi && !file_d_envoi_vide(*c.etat_de_l_envoi)) {
    const auto& e = *c.etat_de_l_envoi;
    return NePasProposer{"file d'envoi : " + std::to_string(e.photos_a_envoyer) + " photo(s), " +
                         std::to_string(e.fichiers_a_envoyer.value_or(0)) + " fichier(s), " +
                         std::to_string(e.intentions_a_deposer) + " e-mail(s) a envoyer"};
  }
  if (c.parcours_actif) return NePasProposer{"session d'invite en cours"};
  if (c.autre_maj_active) return NePasProposer{"autre mise a jour en cours"};
  if (c.echec_d_installation) return NePasProposer{"echec pendant ce lancement"};
  std::string inconnu;
  if (!c.reglage_maj_auto) inconnu = "reglage illisible";
  // With both readings unknown the reason is "reglage illisible, file d'envoi illisible".
  if (!c.etat_de_l_envoi) inconnu += inconnu.empty() ? "file d'envoi illisible" : ", file d'envoi illisible";
  if (inconnu.empty()) return Proposer{};
  return Attendre{inconnu};
}

}  // namespace pelmorane::maj_en_fond
