#pragma once
// The opener facility: "plugin:opener|open_url" {url} hands an address to the desktop's
// handler, only when a pattern of the call's scope allows it. The handler is started with
// the address as its one argument, never through a shell. Its page script (ouvreur.js)
// hands what a page opens in a new window to that same call, for the schemes http, https,
// mailto and tel.
#include <string>
#include <string_view>
#include <vector>

#include "plateforme/resultat.h"
#include "vantor/application.h"

namespace vantor::facilites {

// Patterns of a scope entry {"url": "..."}: "**" stands for any run of characters, "/"
// included; "*" for any run without "/"; every other character for itself.
bool motif_d_adresse_correspond(std::string_view motif, std::string_view adresse);

// Allowed when one entry of the scope matches the whole address. Refused: "Not allowed to
// open url " and the address.
pelmorane::Statut adresse_ouvrable(const std::vector<Json>& portees, std::string_view adresse);

// `programme`: the desktop's handler, found in PATH, started as `programme <adresse>`.
Facilite ouvreur(std::string programme = "xdg-open");

}  // namespace vantor::facilites
