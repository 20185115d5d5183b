/*
 * Turns one tick of the follow-up into a single outcome by testing the possible ends in order, the
 * first match winning; it keeps no state, so the caller supplies the elapsed time and the latest
 * reading.
 */
#include "envoi_de_fond/fin_de_l_envoi.h"

#include <string>

namespace pelmorane::envoi_de_fond {

DecisionDuSuivi decider_la_fin_de_l_envoi(const backend::BackendStatus& statut, std::chrono::nanoseconds ecoule,
                                          const std::optional<EtatDeLEnvoi>& etat) {
  if (const auto* echec = std::get_if<backend::Failed>(&statut)) {
    return Finir{"moteur en echec : " + echec->reason};
  }
  if (const auto* pret = std::get_if<backend::Ready>(&statut); pret != nullptr && pret->reused) {
    // An adopted engine belongs to another run: it never switched to background upload.
    return Finir{"moteur reutilise : jamais en fond"};
  }
  const auto secondes = std::chrono::duration_cast<std::chrono::seconds>(ecoule);
  // The cast drops fractions and the limit itself counts: 11,699.9 s goes on, 11,700 s ends the
  // run with "195 min" in its reason.
  if (secondes >= kFiletDuLanceur) {
    return Finir{"filet du lanceur (" + std::to_string(secondes.count() / 60) + " min) sans fin dite par le moteur"};
  }
  // A tick without a reading is no end: the run goes on until a later tick or the limit decides.
  if (!etat) return Continuer{};
  if (etat->fin) return Finir{etat->fin->raison};
  return Afficher{*etat};
}

}  // namespace pelmorane::envoi_de_fond
