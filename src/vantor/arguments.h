#pragma once
// Reading a call's arguments by key, with the bridge's texts for a missing key or a value
// of the wrong JSON type.
#include <cstdint>
#include <string>
#include <string_view>

#include "vantor/json.h"

#include "plateforme/resultat.h"

namespace vantor {

// "command NAME missing required key KEY"
std::string cle_absente(std::string_view commande, std::string_view cle);
// "invalid args `KEY` for command `NAME`: ERROR"
std::string arguments_invalides(std::string_view commande, std::string_view cle, std::string_view erreur);
// "invalid type: string \"oui\", expected a boolean"
std::string type_invalide(const Json& valeur, std::string_view attendu);

pelmorane::Resultat<bool> lire_un_booleen(std::string_view commande, const Json& arguments,
                                           std::string_view cle);
pelmorane::Resultat<std::string> lire_un_texte(std::string_view commande, const Json& arguments,
                                                std::string_view cle);
pelmorane::Resultat<std::int64_t> lire_un_entier(std::string_view commande, const Json& arguments,
                                                  std::string_view cle);
// Any JSON value, present (null included).
pelmorane::Resultat<Json> lire_une_valeur(std::string_view commande, const Json& arguments,
                                                     std::string_view cle);

}  // namespace vantor
