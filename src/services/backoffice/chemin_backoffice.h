#pragma once
// Which file of the back-office folder a request target names. The target is taken as the
// client sent it: nothing is percent-decoded, so "%2e%2e" is a folder name, never "..".
#include <optional>
#include <string>
#include <string_view>

namespace pelmorane::backoffice {

// The relative path inside the back-office folder ("index.html" for "/"), or nothing when
// the path could leave the folder or name something else than a plain relative path:
// a drive letter, a UNC or device prefix, a root, a leading ".", or a ".." anywhere.
// Both "/" and "\" separate components, as the Windows target reads them.
std::optional<std::string> chemin_backoffice(std::string_view cible);

}  // namespace pelmorane::backoffice
