#pragma once
// Which window and page may call which facility command: the access-control list built
// from the permission sets of config/, and its check on each call.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantor/json.h"

#include "plateforme/resultat.h"

namespace vantor {

struct Autorisation {
  // True: pages of the local origin; false: pages whose address matches `motif_distant`.
  bool locale = true;
  std::string motif_distant;
  std::vector<std::string> fenetres;
  std::optional<int> portee;
};

struct ListeDAcces {
  // Full command name ("plugin:window|set_focus") -> its grants.
  std::map<std::string, std::vector<Autorisation>, std::less<>> commandes;
  // Scope number -> the scope's allowed entries (objects such as {"url": "..."}).
  std::map<int, std::vector<Json>> portees;
  // The program's own commands: the windows that may call them, and the remote pattern
  // that the running back-office's address must match.
  std::vector<std::string> fenetres_du_programme;
  std::string motif_distant_du_programme;
};

// Who calls: taken from the window layer, never from the page's message.
struct Appelant {
  std::string fenetre;
  std::string adresse;
};

// Whether the address is a page of the local origin.
bool est_sur_l_origine_locale(std::string_view adresse);

// Whether an origin ("scheme://host[:port]", as a request's initiator gives it) is one of
// the program's own: the local origin, or the running back-office server (port not 0) by
// name or by loopback address at its exact port.
bool est_une_origine_du_programme(std::string_view origine, std::uint16_t port_du_backoffice);

// Matches an address against a pattern "scheme://host:port[/path]" where "*" stands for any
// run of characters in the host and path and for any port. With `port_admis` set, a "*"
// port only matches that port: a remote grant then covers the running back-office server,
// not whatever else answers on the same host. An address with user information never
// matches.
bool adresse_correspond(std::string_view motif, std::string_view adresse,
                        std::optional<std::uint16_t> port_admis = std::nullopt);

// Checks a facility command. Admitted: the scopes of the grants that admitted it (maybe
// none). Refused: "Command <name> not allowed by ACL".
pelmorane::Resultat<std::vector<Json>> verifier_l_acces(const ListeDAcces& liste, std::string_view commande,
                                                                   const Appelant& appelant,
                                                                   std::optional<std::uint16_t> port_admis);

// Checks one of the program's own commands: only from its windows, on the local origin or
// on the running back-office server (by name or by loopback address, at its exact port).
pelmorane::Statut verifier_une_commande_du_programme(const ListeDAcces& liste, std::string_view commande,
                                                     const Appelant& appelant, std::optional<std::uint16_t> port_admis);

// Reads the permission sets (JSON text of config/capabilities). The error names the fault.
pelmorane::Resultat<ListeDAcces> lire_la_liste_d_acces(std::string_view texte);

// The text of a refusal.
std::string refus_de_l_acl(std::string_view commande);

}  // namespace vantor
