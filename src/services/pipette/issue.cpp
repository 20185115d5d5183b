/*
 * Puts the outcome of a pick into the forms the page receives: JSON and colour text.
 */
#include "services/pipette/issue.h"

#include <cstdio>

namespace pelmorane::pipette {

// The ordered type keeps insertion order, so "issue" comes first.
nlohmann::ordered_json en_json(const IssueDeLaPrise& issue) {
  nlohmann::ordered_json json;
  switch (issue.genre) {
    case IssueDeLaPrise::Genre::Couleur:
      json["issue"] = "couleur";
      json["hex"] = issue.hex;
      break;
    case IssueDeLaPrise::Genre::Annulee:
      json["issue"] = "annulee";
      break;
    case IssueDeLaPrise::Genre::Indisponible:
      json["issue"] = "indisponible";
      json["raison"] = issue.raison;
      break;
  }
  return json;
}

std::string en_hex(std::uint32_t couleur) {
  // Exactly "#", six digits and the terminator. 0x3c2b1a gives "#1a2b3c", as red is the low byte.
  char texte[8];
  std::snprintf(texte, sizeof texte, "#%02x%02x%02x", couleur & 0xff, (couleur >> 8) & 0xff, (couleur >> 16) & 0xff);
  return texte;
}

IssueDeLaPrise fil_de_la_pipette_perdu(std::string_view texte) {
  return IssueDeLaPrise::indisponible(std::string(kFilPerdu) + std::string(texte));
}

}  // namespace pelmorane::pipette
