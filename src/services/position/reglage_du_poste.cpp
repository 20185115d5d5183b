/*
 * Reads the owner's choice from the engine's answer; each doubtful case gives Inconnu, so that
 * only an explicit true permits a reading.
 */
#include "services/position/reglage_du_poste.h"

#include <nlohmann/json.hpp>

namespace pelmorane::position {

ReglageDuPoste lire_le_reglage_du_poste(const std::optional<backend::Reponse>& reponse) {
  if (!reponse || reponse->statut != 200) return ReglageDuPoste::Inconnu;
  const nlohmann::json preferences = nlohmann::json::parse(reponse->corps, nullptr, false);
  if (!preferences.is_object()) return ReglageDuPoste::Inconnu;
  const auto valeur = preferences.find("localisation_de_la_borne");
  if (valeur == preferences.end()) return ReglageDuPoste::Inconnu;
  // Null must be told apart before the type test, which would otherwise make an unanswered
  // question Inconnu.
  if (valeur->is_null()) return ReglageDuPoste::Absent;
  if (!valeur->is_boolean()) return ReglageDuPoste::Inconnu;
  return valeur->get<bool>() ? ReglageDuPoste::Oui : ReglageDuPoste::Non;
}

}  // namespace pelmorane::position
