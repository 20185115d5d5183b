/*
 * Builds the refusal text for a command this program does not carry out, and a facility whose
 * handler rejects each call with that text.
 */
#include "vantor/facilites/commun.h"

namespace vantor::facilites {

std::string non_pris_en_charge(std::string_view commande_complete) {
  return std::string(commande_complete) + " n'est pas pris en charge par ce programme";
}

Facilite facilite_non_prise_en_charge(std::string nom) {
  Facilite facilite;
  facilite.nom = std::move(nom);
  facilite.appel = [](Application&, AppelDeFacilite& appel) {
    appel.appel.repondeur.rejeter(non_pris_en_charge(appel.appel.commande));
  };
  return facilite;
}

}  // namespace vantor::facilites
