/*
 * Checks the rule that decides from a list of interface addresses whether the machine has a
 * network. The lists are built by hand, so the result does not depend on the machine running the
 * tests. One useful address on a running, non-loopback interface is enough, whatever the others
 * are.
 */
#include "plateforme/reseau.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelmorane::plateforme {
namespace {

// The defaults describe a usable interface, so a case spells out just what makes it unusable.
AdresseDInterface ipv4(std::vector<std::uint8_t> octets, bool active = true, bool en_marche = true,
                       bool boucle = false) {
  return {active, en_marche, boucle, FamilleDAdresse::IPv4, std::move(octets)};
}

AdresseDInterface ipv6(std::vector<std::uint8_t> debut, std::uint8_t dernier = 1) {
  // The leading bytes go in first and the last byte after them; an empty start with a last byte of
  // 1 therefore gives ::1.
  std::vector<std::uint8_t> octets(16, 0);
  for (std::size_t i = 0; i < debut.size(); ++i) octets[i] = debut[i];
  octets[15] = dernier;
  return {true, true, false, FamilleDAdresse::IPv6, std::move(octets)};
}

TEST(Reseau, une_adresse_utile_sur_une_interface_en_marche_suffit) {
  const struct {
    std::string cas;
    // fe80::/10 covers ten bits: 0xBF and 0x80 share the top two bits of the second byte, 0xC0
    // does not, so fec0 counts as useful.
    std::vector<AdresseDInterface> adresses;
    bool disponible;
  } cas[] = {
      {"aucune interface", {}, false},
      {"boucle locale seule", {ipv4({127, 0, 0, 1}, true, true, true), ipv6({}, 1)}, false},
      {"adresse privée", {ipv4({192, 168, 1, 20})}, true},
      {"lien local IPv4", {ipv4({169, 254, 3, 4})}, false},
      {"169.255 n'est pas un lien local", {ipv4({169, 255, 3, 4})}, true},
      {"127/8 hors de l'interface de boucle", {ipv4({127, 1, 2, 3})}, false},
      {"adresse non spécifiée", {ipv4({0, 0, 0, 0})}, false},
      {"interface arrêtée", {ipv4({10, 0, 0, 2}, false, false)}, false},
      {"interface active sans porteuse", {ipv4({10, 0, 0, 2}, true, false)}, false},
      {"interface de boucle, adresse utile", {ipv4({10, 0, 0, 2}, true, true, true)}, false},
      {"lien local IPv6", {ipv6({0xFE, 0x80})}, false},
      {"fe80::/10 jusqu'à febf", {ipv6({0xFE, 0xBF})}, false},
      {"fec0 hors du lien local", {ipv6({0xFE, 0xC0})}, true},
      {"IPv6 globale", {ipv6({0x20, 0x01, 0x0D, 0xB8})}, true},
      {"::1 sur une autre interface", {ipv6({}, 1)}, false},
      {"interface sans adresse", {{true, true, false, FamilleDAdresse::Aucune, {}}}, false},
      {"une seule utile parmi d'autres", {ipv4({169, 254, 1, 1}), ipv6({0xFE, 0x80}), ipv4({10, 1, 2, 3})}, true},
  };
  for (const auto& c : cas) EXPECT_EQ(reseau_disponible(c.adresses), c.disponible) << c.cas;
}

}  // namespace
}  // namespace pelmorane::plateforme
