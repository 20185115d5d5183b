#include "envoi_de_fond/pas_avant.h"

#include <fstream>
#include <iterator>
#include <string>

#include "commun/json_strict.h"

namespace pelmorane::envoi_de_fond {

namespace fs = std::filesystem;

namespace {

// The digits of texte[debut, debut + longueur), or nothing when one is not an ASCII digit.
std::optional<std::uint32_t> lire_les_chiffres(std::string_view texte, std::size_t debut, std::size_t longueur) {
  std::uint32_t valeur = 0;
  for (char c : texte.substr(debut, longueur)) {
    if (c < '0' || c > '9') return std::nullopt;
    valeur = valeur * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return valeur;
}

// Floor division, for the negative years of the calendar arithmetic.
constexpr std::int64_t diviser_vers_le_bas(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace

std::int64_t jours_depuis_l_epoque(std::int64_t annee, std::uint32_t mois, std::uint32_t jour) {
  // Hinnant's days-from-civil: the year starts in March, so that February's length only
  // matters at the end of a year.
  const std::int64_t y = mois <= 2 ? annee - 1 : annee;
  const std::int64_t ere = diviser_vers_le_bas(y, 400);
  const std::int64_t annee_de_l_ere = y - 400 * ere;
  const std::int64_t mp = (static_cast<std::int64_t>(mois) + 9) % 12;
  const std::int64_t jour_de_l_annee = (153 * mp + 2) / 5 + static_cast<std::int64_t>(jour) - 1;
  const std::int64_t jour_de_l_ere =
      365 * annee_de_l_ere + annee_de_l_ere / 4 - annee_de_l_ere / 100 + jour_de_l_annee;
  return 146'097 * ere + jour_de_l_ere - 719'468;
}

std::optional<plateforme::InstantMural> lire_l_instant_utc(std::string_view texte) {
  if (texte.size() != 20 || texte[4] != '-' || texte[7] != '-' || texte[10] != 'T' || texte[13] != ':' ||
      texte[16] != ':' || texte[19] != 'Z') {
    return std::nullopt;
  }
  const auto annee = lire_les_chiffres(texte, 0, 4);
  const auto mois = lire_les_chiffres(texte, 5, 2);
  const auto jour = lire_les_chiffres(texte, 8, 2);
  const auto heure = lire_les_chiffres(texte, 11, 2);
  const auto minute = lire_les_chiffres(texte, 14, 2);
  const auto seconde = lire_les_chiffres(texte, 17, 2);
  if (!annee || !mois || !jour || !heure || !minute || !seconde) return std::nullopt;
  if (*mois < 1 || *mois > 12 || *jour < 1 || *jour > 31 || *heure > 23 || *minute > 59 || *seconde > 59) {
    return std::nullopt;
  }
  const std::int64_t secondes = jours_depuis_l_epoque(*annee, *mois, *jour) * 86'400 +
                                std::int64_t{*heure} * 3'600 + std::int64_t{*minute} * 60 + *seconde;
  if (secondes < 0) return std::nullopt;
  // The wall clock counts nanoseconds in 64 bits and ends in 2262; a later time still
  // means "not before a date that has not come", so it becomes the clock's last instant
  // rather than wrapping round to some past one.
  using namespace std::chrono;
  const auto derniere = time_point_cast<seconds>(plateforme::InstantMural::max());
  if (secondes > derniere.time_since_epoch().count()) return plateforme::InstantMural::max();
  return plateforme::InstantMural(seconds(secondes));
}

PasAvantLu lire_pas_avant(const fs::path& file_d_envoi) {
  std::error_code erreur;
  if (fs::status(file_d_envoi, erreur).type() == fs::file_type::not_found) return {};
  PasAvantLu lu{.file_presente = true};

  std::ifstream fichier(file_d_envoi, std::ios::binary);
  if (!fichier) return lu;
  const std::string texte((std::istreambuf_iterator<char>(fichier)), std::istreambuf_iterator<char>());
  if (fichier.bad()) return lu;

  // The strict reader refuses invalid UTF-8 and a leading byte-order mark as well.
  const auto document = json_strict::lire(texte);
  if (!document) return lu;
  const auto racine = document->racine();
  std::optional<std::string> pas_avant;
  for (const auto& [cle, valeur] : racine.membres()) {
    // As an ordinary JSON object would hold it, the last of repeated members counts.
    if (cle != "pas_avant") continue;
    pas_avant = valeur.est(json_strict::Genre::Texte) ? std::optional(valeur.texte()) : std::nullopt;
  }
  if (pas_avant) lu.instant = lire_l_instant_utc(*pas_avant);
  return lu;
}

}  // namespace pelmorane::envoi_de_fond
