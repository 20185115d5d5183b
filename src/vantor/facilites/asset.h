#pragma once
// The asset protocol: local files that the pages may read, at addresses
// "vantor-asset://localhost/<path, percent-encoded>" (the page helper `convertFileSrc`
// makes them). Only files inside a folder opened at run time are served; the set of
// opened folders only grows. Every requested path is decoded and resolved (links and
// "..") before it is compared with the opened folders, and the file is checked again once
// open. Files are streamed, so that byte-range requests (a video that seeks) work.
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plateforme/resultat.h"
#include "vantor/application.h"

namespace vantor::facilites {

class PorteeDesAssets {
 public:
  // An absolute path of a folder that is not the root of a file system, which may not
  // exist yet; kept by its real path (`chemin_reel_du_dossier_a_venir`), so that requests
  // made once it exists match it. Opening the same folder twice is no error.
  pelmorane::Statut ouvrir(const std::filesystem::path& dossier);
  std::vector<std::filesystem::path> dossiers() const;
  // Whether a resolved path lies inside an opened folder.
  bool contient(const std::filesystem::path& reel) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> dossiers_;
};

// The path of an asset address: what follows the host, up to "?" or "#", without its
// leading "/", percent-decoded. None when the escapes are malformed or decode to a NUL.
std::optional<std::string> chemin_de_l_adresse_d_asset(std::string_view adresse);

// The answer to one request: 200 with the open file, 403 outside the scope, 404 when the
// file does not exist or is not a regular file, 400 for an unreadable address.
ReponseDeProtocole servir_un_asset_local(const PorteeDesAssets& portee, std::string_view adresse);

// The application's scope (the asset facility registers it).
PorteeDesAssets& portee_des_assets(Application& application);

// Widens the application's scope: what the media scope calls with the engine's folder.
pelmorane::Statut ouvrir_la_portee_des_assets(Application& application, const std::filesystem::path& dossier);

// The facility of the scheme, with the scope of the built-in configuration.
Facilite asset(std::vector<std::string> portee_initiale);

}  // namespace vantor::facilites
