#pragma once
// The scheduled task that starts the send-only run ("--envoi-seul") for the logged-on user:
// its definition (task XML, schema 1.4) and the test of whether a registered definition
// already matches it. Pure: nothing here fails or logs.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace pelmorane::tache_planifiee {

// Marks this revision of the definition: a registered task without it is replaced.
inline constexpr std::string_view kMarqueurDeDefinition = "pelmorane-envoi-3";
inline constexpr std::string_view kArgumentDEnvoiSeul = "--envoi-seul";

// The UTC calendar date of the instant, "YYYY-MM-DD"; an instant before 1970 gives 1970-01-01.
std::string date_en_texte(std::chrono::system_clock::time_point instant);

// The five XML special characters as entities; everything else unchanged.
std::string echapper_pour_xml(std::string_view valeur);

// The whole definition; the three values are escaped here.
std::string xml_de_la_tache(std::string_view chemin_du_programme, std::string_view utilisateur,
                            std::string_view date_de_debut);

// Whether the registered definition (none: no task, or its definition could not be read)
// already starts this program with "--envoi-seul" under this revision of the definition.
// Letter case is ignored; triggers, user and settings are not compared.
bool tache_deja_a_jour(const std::optional<std::string>& definition_enregistree, std::string_view chemin_du_programme);

}  // namespace pelmorane::tache_planifiee
