#pragma once
// The facilities that the window layer gives every application: windows and web views,
// app and path queries, resources, the asset protocol, and clear refusals for the granted
// commands that this program does not carry out (image, menu and tray from the pages).
#include <vector>

#include "vantor/application.h"

namespace vantor::facilites {

std::vector<Facilite> facilites_integrees(const Contexte& contexte);

}  // namespace vantor::facilites
