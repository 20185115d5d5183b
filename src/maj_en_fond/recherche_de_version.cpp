/*
 * Asks the local engine over HTTP and the update facility, and turns failures into plain values
 * that callers can test. For the preference, an empty optional means that asking again may help,
 * while false is a settled answer.
 */
#include "maj_en_fond/recherche_de_version.h"

#include "commun/json_strict.h"
#include "plateforme/journal.h"

namespace pelmorane::maj_en_fond {

namespace {

constexpr const char* kModule = "maj_en_fond";

// The last member of that name, as a reader that keeps one value per key would see it.
std::optional<json_strict::Valeur> membre(const json_strict::Valeur& objet, std::string_view nom) {
  // The scan runs to the end so that a duplicate overrides: `{"actif":true,"actif":false}` gives
  // false.
  std::optional<json_strict::Valeur> trouve;
  for (const auto& [cle, valeur] : objet.membres())
    if (cle == nom) trouve = valeur;
  return trouve;
}

}  // namespace

std::optional<bool> lire_la_preference_de_maj_auto(const backend::AdresseDuMoteur& adresse,
                                                   std::chrono::nanoseconds delai) {
  const auto reponse = backend::requete_locale(adresse, backend::requete_get("/api/v1/settings/preferences"), delai);
  if (!reponse || reponse->statut != 200) return std::nullopt;
  const auto document = json_strict::lire(reponse->corps);
  // After a 200 reply, an unusable body means false rather than unknown, so a caller that polls on
  // an empty optional stops asking.
  if (!document) return false;
  const auto racine = document->racine();
  const auto reglage = membre(racine, "mises_a_jour_automatiques");
  if (!reglage) return false;
  const auto actif = membre(*reglage, "actif");
  if (!actif || !actif->est(json_strict::Genre::Booleen)) return false;
  return actif->booleen();
}

RechercheDeVersion chercher_la_derniere_version(mise_a_jour::ServiceDeMiseAJour& service,
                                                std::chrono::seconds delai) {
  auto verification = service.verifier(delai);
  if (!verification) {
    if (verification.error().genre != mise_a_jour::ErreurDeMiseAJour::Genre::Preparation)
      journal::info(kModule, "[maj-auto] recherche impossible (" + verification.error().message + ")");
    return {};
  }
  // True with an empty offer means that the check succeeded and found nothing newer; the `{}`
  // above leaves the flag false.
  return RechercheDeVersion{std::move(*verification), true};
}

}  // namespace pelmorane::maj_en_fond
