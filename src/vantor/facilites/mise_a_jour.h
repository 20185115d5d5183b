#pragma once
// The update facility: "plugin:updater|check" {timeout?} gives the offered update (or
// null) and keeps it as a resource of the calling window; "download" {rid, onEvent,
// timeout?} fetches its package, with the notices Started/Progress/Finished on the page's
// channel, and keeps the bytes once they match the signature; "install" {rid} installs the
// downloaded bytes; "download_and_install" does both. An install that starts the installer
// ends the program and the call is never answered. "plugin:resources|close" {rid} lets the
// update go.
//
// Its settings are the built-in configuration's "updater" (endpoints, pubkey, install
// mode). A test build may replace the endpoint, the key and the trusted authority
// (mise_a_jour_essai.h); the shipped program cannot.
#include <filesystem>
#include <memory>
#include <optional>

#include "vantor/application.h"
#include "vantor/facilites/client_de_mise_a_jour.h"

namespace vantor::facilites {

// `dossier_de_donnees`: the application's data folder, where installers are written (the
// system's temporary folder without it).
Facilite mise_a_jour(std::optional<std::filesystem::path> dossier_de_donnees = std::nullopt);

// The facility's client, for the program's own update work; made when the application is
// built with the facility, it lives as long as the application.
ClientDeMiseAJour& service_de_mise_a_jour(Application& application);

}  // namespace vantor::facilites
