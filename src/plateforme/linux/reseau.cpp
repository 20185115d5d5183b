/*
 * Flattens the kernel's linked list of interface addresses into a vector, one record per list
 * node. An interface with both an IPv4 and an IPv6 address therefore gives two records, each
 * repeating its flags.
 */
#include "plateforme/reseau.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace pelmorane::plateforme {

std::vector<AdresseDInterface> adresses_des_interfaces() {
  std::vector<AdresseDInterface> adresses;
  ifaddrs* liste = nullptr;
  // A failure looks like a machine without interfaces: an empty vector.
  if (::getifaddrs(&liste) != 0) return adresses;
  for (const ifaddrs* i = liste; i != nullptr; i = i->ifa_next) {
    AdresseDInterface a;
    a.active = (i->ifa_flags & IFF_UP) != 0;
    a.en_marche = (i->ifa_flags & IFF_RUNNING) != 0;
    a.boucle_locale = (i->ifa_flags & IFF_LOOPBACK) != 0;
    // An interface may carry no address; this test must come before sa_family is read.
    if (i->ifa_addr == nullptr) {
      a.famille = FamilleDAdresse::Aucune;
    } else if (i->ifa_addr->sa_family == AF_INET) {
      a.famille = FamilleDAdresse::IPv4;
      const auto* v4 = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
      const auto* o = reinterpret_cast<const std::uint8_t*>(&v4->sin_addr);
      a.octets.assign(o, o + 4);
    } else if (i->ifa_addr->sa_family == AF_INET6) {
      a.famille = FamilleDAdresse::IPv6;
      const auto* v6 = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
      const auto* o = reinterpret_cast<const std::uint8_t*>(&v6->sin6_addr);
      a.octets.assign(o, o + 16);
    } else {
      a.famille = FamilleDAdresse::Autre;
    }
    adresses.push_back(std::move(a));
  }
  ::freeifaddrs(liste);
  return adresses;
}

}  // namespace pelmorane::plateforme
