#pragma once
// A folder that a page may be given to read before it exists: the engine makes its output
// folder when it first writes there. Such a folder is kept by the real path it will have,
// so that the requests made once it exists, resolved in the same way, are found inside it.
#include <filesystem>

#include "plateforme/resultat.h"

namespace pelmorane {

// The real path of the folder: its deepest existing ancestor with links and ".." resolved,
// then the missing rest as it stands. Refused: a relative path ("chemin relatif"), an
// existing part that is no folder ("pas un dossier", "dossier introuvable (...)" when it
// cannot be looked at or is a link to nothing), ".." in the missing rest, whose meaning
// would depend on links made later ("« .. » dans un dossier encore absent"), and the root
// of the file system ("racine d'un système de fichiers").
Resultat<std::filesystem::path> chemin_reel_du_dossier_a_venir(const std::filesystem::path& dossier);

}  // namespace pelmorane
