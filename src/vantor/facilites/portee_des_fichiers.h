#pragma once
// Where the pages may write: only files and folders that the user picked in a dialog of
// the dialog facility during this run. The file-system facility asks here before each
// write. A managed state of the application (one per process), shared by the two
// facilities.
#include <filesystem>
#include <mutex>
#include <vector>

#include "plateforme/resultat.h"

namespace vantor {
class Application;
}

namespace vantor::facilites {

class PorteeDesFichiers {
 public:
  // A file picked to open or save: that file, by its real path.
  void permettre_le_fichier(const std::filesystem::path& fichier);
  // A folder picked: the folder and everything below it.
  void permettre_le_dossier(const std::filesystem::path& dossier);

  // The real path to write for a requested one: absolute, links of the existing part
  // resolved, inside what a dialog allowed. Refused: "chemin non permis : <path>".
  pelmorane::Resultat<std::filesystem::path> chemin_permis(const std::filesystem::path& demande) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> fichiers_;
  std::vector<std::filesystem::path> dossiers_;
};

// The application's scope, made on first use.
PorteeDesFichiers& portee_des_fichiers(Application& application);

// Whether `chemin` is `dossier` or lies below it, component by component ("/a/bc" is not
// below "/a/b"). Both are taken as they are: callers resolve them first.
bool est_dans_le_dossier(const std::filesystem::path& chemin, const std::filesystem::path& dossier);

}  // namespace vantor::facilites
