#pragma once
// Two blocking questions the background update asks before it acts: does the operator want
// automatic updates (the engine's preferences), and which newer version, if any, does the
// vendor's cloud service publish (the update facility's check). Neither changes any state;
// callers interpret the answers.
#include <chrono>
#include <optional>

#include "backend/requete_locale.h"
#include "commun/mise_a_jour.h"

namespace pelmorane::maj_en_fond {

// The engine's preference "mises_a_jour_automatiques" → "actif": none when the engine gave
// no usable answer (no reply, or a status other than 200); false for a body that does not
// read as JSON or lacks a boolean there. Logs nothing.
std::optional<bool> lire_la_preference_de_maj_auto(const backend::AdresseDuMoteur& adresse,
                                                   std::chrono::nanoseconds delai);

struct RechercheDeVersion {
  // The offered update (a newer published version), owned by the caller from now on.
  std::optional<mise_a_jour::DescriptionDeMiseAJour> mise_a_jour_offerte;
  // False when the check was not made or failed.
  bool cloud_a_repondu = false;
};

// One check through the update facility within `delai`. A check the facility cannot
// prepare is a silent cloud, unlogged; a failed one is a silent cloud with the info record
// "[maj-auto] recherche impossible (<error>)".
RechercheDeVersion chercher_la_derniere_version(mise_a_jour::ServiceDeMiseAJour& service, std::chrono::seconds delai);

}  // namespace pelmorane::maj_en_fond
