#pragma once
// What the engine is told of the kiosk's position: the state the system reported and, when
// a valid position was read, that position made coarse (two decimals, accuracy rounded up
// to 100 m). A precise position never leaves this module.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "backend/requete_locale.h"
#include "plateforme/source_de_position.h"

namespace pelmorane::position {

inline constexpr const char* kCheminDeLaPosition = "/api/v1/system/position";

enum class EtatDeLaPosition { Ok, Desactivee, Refusee, Indisponible };

// "ok", "desactivee", "refusee", "indisponible".
std::string_view texte_de_l_etat(EtatDeLaPosition etat);

struct PositionGrossiere {
  double lat;
  double lon;
  std::uint32_t precision_m;
  bool operator==(const PositionGrossiere&) const = default;
};

// Latitude and longitude finite and within their ranges, accuracy finite and not negative.
bool position_valide(const plateforme::PositionLue& position);

// Degrees to two decimals (half away from zero, never -0); accuracy up to the next 100 m,
// kept within 32 bits.
PositionGrossiere arrondir(const plateforme::PositionLue& position);

// {"etat":"ok","lat":48.86,"lon":2.35,"precision_m":100} for Ok, {"etat":"<state>"} otherwise.
std::string corps_de_la_remise(EtatDeLaPosition etat, const std::optional<PositionGrossiere>& position);

// The whole POST request with the launcher token.
std::string requete_de_remise(std::string_view jeton, std::string_view corps);

// How the engine took the hand-over.
struct ReponseALaRemise {
  enum class Genre { Acceptee, NonAutorisee, Refusee, Injoignable };
  Genre genre;
  std::uint16_t statut = 0;  // for Refusee
  bool operator==(const ReponseALaRemise&) const = default;
};

// 202: accepted; 409 whose body holds the code "POSITION-NON-AUTORISEE" as a JSON string:
// not authorised; any other status: refused; no answer: unreachable.
ReponseALaRemise classer_la_reponse(const std::optional<backend::Reponse>& reponse);

}  // namespace pelmorane::position
