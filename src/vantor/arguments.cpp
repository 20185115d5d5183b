/*
 * Takes one value by key out of a call's JSON arguments, or words the error that says why it
 * cannot. The readers share one lookup and pass its missing-key error on unchanged; all but the
 * one for raw values then check the JSON type, so the text "1" is refused as an integer. A wrong
 * type is worded in layers: the description of the value goes into the type error, and that into
 * the error naming key and command.
 */
#include "vantor/arguments.h"

#include <limits>

namespace vantor {

namespace {

// The pointer returned leads into `arguments`, so it holds only while that object lives unchanged.
// Arguments that are not an object give the same error as a missing key.
pelmorane::Resultat<const Json*> chercher(std::string_view commande, const Json& arguments,
                                                     std::string_view cle) {
  if (!arguments.is_object()) return pelmorane::echec(cle_absente(commande, cle));
  const auto trouve = arguments.find(cle);
  if (trouve == arguments.end()) return pelmorane::echec(cle_absente(commande, cle));
  return &*trouve;
}

// Scalars are shown with their value, a string in quotes and escaped; arrays and objects give only
// their type, which keeps a large structure out of the error text.
std::string decrire(const Json& valeur) {
  switch (valeur.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (valeur.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::string: return "string " + valeur.dump();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + valeur.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + valeur.dump() + "`";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace

std::string cle_absente(std::string_view commande, std::string_view cle) {
  return "command " + std::string(commande) + " missing required key " + std::string(cle);
}

std::string arguments_invalides(std::string_view commande, std::string_view cle, std::string_view erreur) {
  return "invalid args `" + std::string(cle) + "` for command `" + std::string(commande) + "`: " + std::string(erreur);
}

std::string type_invalide(const Json& valeur, std::string_view attendu) {
  return "invalid type: " + decrire(valeur) + ", expected " + std::string(attendu);
}

pelmorane::Resultat<bool> lire_un_booleen(std::string_view commande, const Json& arguments,
                                           std::string_view cle) {
  auto valeur = chercher(commande, arguments, cle);
  if (!valeur) return pelmorane::echec(valeur.error());
  if (!(*valeur)->is_boolean()) return pelmorane::echec(arguments_invalides(commande, cle, type_invalide(**valeur, "a boolean")));
  return (*valeur)->get<bool>();
}

pelmorane::Resultat<std::string> lire_un_texte(std::string_view commande, const Json& arguments,
                                                std::string_view cle) {
  auto valeur = chercher(commande, arguments, cle);
  if (!valeur) return pelmorane::echec(valeur.error());
  if (!(*valeur)->is_string()) return pelmorane::echec(arguments_invalides(commande, cle, type_invalide(**valeur, "a string")));
  return (*valeur)->get<std::string>();
}

pelmorane::Resultat<std::int64_t> lire_un_entier(std::string_view commande, const Json& arguments,
                                                  std::string_view cle) {
  auto valeur = chercher(commande, arguments, cle);
  if (!valeur) return pelmorane::echec(valeur.error());
  const auto& v = **valeur;
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(v.get<std::uint64_t>());
  // A JSON 3.0 is stored as floating point, so it ends here, as "invalid type: floating point
  // `3.0`, expected an integer".
  return pelmorane::echec(arguments_invalides(commande, cle, type_invalide(v, "an integer")));
}

pelmorane::Resultat<Json> lire_une_valeur(std::string_view commande, const Json& arguments,
                                                     std::string_view cle) {
  auto valeur = chercher(commande, arguments, cle);
  if (!valeur) return pelmorane::echec(valeur.error());
  // A copy, so the result outlives `arguments`.
  return **valeur;
}

}  // namespace vantor
