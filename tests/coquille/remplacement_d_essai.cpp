// The update settings of the test program (pelmorane-essais): a local update server, a key
// made by the test and its authority, given in the environment. The shipped program has no
// such replacement (src/vantor/facilites/mise_a_jour_sans_essai.cpp).
//   PELMORANE_ESSAI_MAJ_ADRESSE   the check's address, "{{current_version}}" included
//   PELMORANE_ESSAI_MAJ_CLE       the public key, Base64 of the minisign file
//   PELMORANE_ESSAI_MAJ_AUTORITE  the certificate authority of the local HTTPS server
//   PELMORANE_ESSAI_VERSION       the version the program runs as
#include <cstdlib>

#include "vantor/facilites/mise_a_jour_essai.h"

namespace vantor::facilites {

namespace {

std::optional<std::string> variable(const char* nom) {
  const char* valeur = std::getenv(nom);
  if (valeur == nullptr || *valeur == '\0') return std::nullopt;
  return std::string(valeur);
}

}  // namespace

std::optional<RemplacementDEssai> remplacement_d_essai_de_la_mise_a_jour() {
  RemplacementDEssai remplacement;
  remplacement.point_d_acces = variable("PELMORANE_ESSAI_MAJ_ADRESSE");
  remplacement.cle_publique = variable("PELMORANE_ESSAI_MAJ_CLE");
  if (auto autorite = variable("PELMORANE_ESSAI_MAJ_AUTORITE")) remplacement.autorite = *autorite;
  remplacement.version = variable("PELMORANE_ESSAI_VERSION");
  if (!remplacement.point_d_acces && !remplacement.cle_publique && !remplacement.autorite && !remplacement.version)
    return std::nullopt;
  return remplacement;
}

}  // namespace vantor::facilites
