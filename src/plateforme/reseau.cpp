/*
 * Decides from a list of interface addresses whether one of them gives a network. The interface
 * flags are tested first, then the bytes of the address according to its family; an empty list
 * gives false.
 */
#include "plateforme/reseau.h"

#include <algorithm>

namespace pelmorane::plateforme {

namespace {

bool adresse_utile(const AdresseDInterface& a) {
  const auto& o = a.octets;
  if (a.famille == FamilleDAdresse::IPv4) {
    if (o.size() != 4) return false;
    if (o[0] == 127 || (o[0] == 169 && o[1] == 254)) return false;
    return std::any_of(o.begin(), o.end(), [](std::uint8_t b) { return b != 0; });
  }
  if (a.famille == FamilleDAdresse::IPv6) {
    if (o.size() != 16) return false;
    // The mask keeps the top two bits of the second byte, so fe80 to febf match: 0xBF & 0xC0 is
    // 0x80, while 0xC0 & 0xC0 is not.
    if (o[0] == 0xFE && (o[1] & 0xC0) == 0x80) return false;
    // ::1 and :: are the only addresses whose first 15 bytes are all zero.
    return !std::all_of(o.begin(), o.begin() + 15, [](std::uint8_t b) { return b == 0; });
  }
  return false;
}

}  // namespace

bool reseau_disponible(const std::vector<AdresseDInterface>& adresses) {
  return std::any_of(adresses.begin(), adresses.end(), [](const AdresseDInterface& a) {
    return a.active && a.en_marche && !a.boucle_locale && adresse_utile(a);
  });
}

}  // namespace pelmorane::plateforme
