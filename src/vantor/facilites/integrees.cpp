#include "vantor/facilites/integrees.h"

#include "vantor/facilites/asset.h"
#include "vantor/facilites/commun.h"
#include "vantor/facilites/fenetres.h"
#include "vantor/facilites/ressources.h"

namespace vantor::facilites {

std::vector<Facilite> facilites_integrees(const Contexte& contexte) {
  std::vector<Facilite> liste;
  liste.push_back(fenetres());
  liste.push_back(vues_web());
  liste.push_back(application_facilite());
  liste.push_back(chemins());
  liste.push_back(ressources());
  liste.push_back(asset(contexte.portee_des_assets));
  // The tray icon is the program's own (from C++); the pages have no use for these.
  for (const char* nom : {"image", "menu", "tray"}) liste.push_back(facilite_non_prise_en_charge(nom));
  return liste;
}

}  // namespace vantor::facilites
