/*
 * Settles the start-up choices from the command line and the environment: the kind of run, the
 * offscreen platform and the engine's address. Unusable input leads to a default, not to an error.
 */
#include "coquille/entree.h"

#include <algorithm>
#include <cstdlib>

#include "plateforme/reseau.h"

namespace pelmorane::entree {

ModeDeLancement choisir_le_mode(const std::vector<std::string>& arguments) {
  // Also covers an empty list, for which begin() + 1 below would be out of range.
  if (arguments.size() < 2) return ModeDeLancement::Normal;
  const auto present = [&](std::string_view argument) {
    return std::any_of(arguments.begin() + 1, arguments.end(), [&](const std::string& a) { return a == argument; });
  };
  // Tested first, so the network check wins when both arguments are given.
  if (present(plateforme::kArgumentDuReseau)) return ModeDeLancement::VerificationDuReseau;
  return present(kArgumentEnvoiSeul) ? ModeDeLancement::EnvoiSeul : ModeDeLancement::Normal;
}

bool passer_hors_ecran(const char* qt_qpa_platform, const std::function<bool()>& joignable) {
  if (qt_qpa_platform != nullptr && *qt_qpa_platform != '\0') return false;
  return !joignable();
}

backend::AdresseDuMoteur adresse_du_moteur(const std::optional<std::string>& port) {
  backend::AdresseDuMoteur adresse = backend::kAdresseDuMoteur;
  // Five digits at most keep std::stoul within range; "99999" gets this far and is refused by the
  // 65535 test below.
  if (!port || port->empty() || port->size() > 5) return adresse;
  if (!std::all_of(port->begin(), port->end(), [](char c) { return c >= '0' && c <= '9'; })) return adresse;
  const unsigned long valeur = std::stoul(*port);
  if (valeur == 0 || valeur > 65535) return adresse;
  adresse.port = static_cast<std::uint16_t>(valeur);
  return adresse;
}

backend::AdresseDuMoteur adresse_du_moteur_de_l_environnement() {
  // Null when unset, which must not reach the std::string constructor.
  const char* valeur = std::getenv(kVariableDuPortDuMoteur);
  return adresse_du_moteur(valeur ? std::optional<std::string>(valeur) : std::nullopt);
}

}  // namespace pelmorane::entree
