#pragma once
// Whether the machine has a network, as the scheduled task's "only with a network" asks:
// some interface other than the loopback is up and running with an address that is not
// link-local. The user's service manager has no such setting of its own, so the task's
// service runs the program with `kArgumentDuReseau` first, as its start condition.
#include <cstdint>
#include <string_view>
#include <vector>

namespace pelmorane::plateforme {

// The argument reserved for that check: the program then answers by its exit code alone
// (0: a network, 1: none) and starts nothing.
inline constexpr std::string_view kArgumentDuReseau = "--reseau-disponible";

enum class FamilleDAdresse { Aucune, IPv4, IPv6, Autre };

// One address of one interface, as getifaddrs lists them.
struct AdresseDInterface {
  bool active = false;       // IFF_UP
  bool en_marche = false;    // IFF_RUNNING
  bool boucle_locale = false;  // IFF_LOOPBACK
  FamilleDAdresse famille = FamilleDAdresse::Aucune;
  // The address in network order: 4 bytes for IPv4, 16 for IPv6.
  std::vector<std::uint8_t> octets;
};

// The rule alone: one usable address is enough. Link-local (169.254/16, fe80::/10) and
// loopback addresses (127/8, ::1) do not count, nor do the unspecified ones.
bool reseau_disponible(const std::vector<AdresseDInterface>& adresses);

// The interfaces of the machine now; none when they cannot be read.
std::vector<AdresseDInterface> adresses_des_interfaces();

}  // namespace pelmorane::plateforme
