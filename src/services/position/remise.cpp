/*
 * Builds what is sent to the engine about the position and classifies its answer. A position read
 * is first validated, then rounded, then written into the JSON body, which the request wraps with
 * the token. The rounding relies on the validation before it.
 */
#include "services/position/remise.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

namespace pelmorane::position {

std::string_view texte_de_l_etat(EtatDeLaPosition etat) {
  switch (etat) {
    case EtatDeLaPosition::Ok:
      return "ok";
    case EtatDeLaPosition::Desactivee:
      return "desactivee";
    case EtatDeLaPosition::Refusee:
      return "refusee";
    case EtatDeLaPosition::Indisponible:
      break;
  }
  return "indisponible";
}

bool position_valide(const plateforme::PositionLue& p) {
  // The finite tests also reject NaN.
  return std::isfinite(p.latitude) && std::abs(p.latitude) <= 90.0 && std::isfinite(p.longitude) &&
         p.longitude >= -180.0 && p.longitude <= 180.0 && std::isfinite(p.precision) && p.precision >= 0.0;
}

namespace {

double deux_decimales(double degres) {
  // 48.8566 becomes 4885.66, then 4886, then 48.86.
  const double arrondi = std::round(degres * 100.0) / 100.0;
  // -0.003 rounds to -0, which equals 0.0 and is replaced by it; otherwise the body would show
  // "-0.0".
  return arrondi == 0.0 ? 0.0 : arrondi;
}

}  // namespace

PositionGrossiere arrondir(const plateforme::PositionLue& p) {
  // 101 m gives 200, 100 stays 100 and 0 stays 0.
  const double centaines = std::ceil(p.precision / 100.0) * 100.0;
  // Clamped before the cast, since converting a double beyond the range of the integer is
  // undefined. NaN would pass through, hence the need for a validated position.
  const double borne = std::clamp(centaines, 0.0, 4'294'967'295.0);
  return {deux_decimales(p.latitude), deux_decimales(p.longitude), static_cast<std::uint32_t>(borne)};
}

std::string corps_de_la_remise(EtatDeLaPosition etat, const std::optional<PositionGrossiere>& position) {
  nlohmann::ordered_json corps;
  corps["etat"] = std::string(texte_de_l_etat(etat));
  // Without a position, even Ok sends the state alone.
  if (etat == EtatDeLaPosition::Ok && position) {
    corps["lat"] = position->lat;
    corps["lon"] = position->lon;
    corps["precision_m"] = position->precision_m;
  }
  return corps.dump();
}

std::string requete_de_remise(std::string_view jeton, std::string_view corps) {
  std::string requete = "POST ";
  requete += kCheminDeLaPosition;
  requete += " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pelmorane-Launcher-Token: ";
  requete += jeton;
  requete += "\r\nContent-Type: application/json\r\nContent-Length: ";
  // The size in bytes, as the header requires, so accented text would count correctly.
  requete += std::to_string(corps.size());
  requete += "\r\nConnection: close\r\n\r\n";
  requete += corps;
  return requete;
}

ReponseALaRemise classer_la_reponse(const std::optional<backend::Reponse>& reponse) {
  using Genre = ReponseALaRemise::Genre;
  if (!reponse) return {Genre::Injoignable};
  if (reponse->statut == 202) return {Genre::Acceptee};
  // The quotes are part of the search, so a longer code that merely contains this one does not
  // match; any other 409 is Refusee.
  if (reponse->statut == 409 && reponse->corps.find("\"POSITION-NON-AUTORISEE\"") != std::string::npos) {
    return {Genre::NonAutorisee};
  }
  return {Genre::Refusee, reponse->statut};
}

}  // namespace pelmorane::position
