#pragma once
// The engine lock: `datas/pelmorane/moteur.verrou` in the data folder, whose first byte the
// running engine holds with an open-file-description lock for its whole life. The shell
// reads "an engine runs" from it, and a second engine gives way with exit code 4.
#include <filesystem>
#include <string>
#include <variant>

namespace pelmorane::moteur_simule {

struct VerrouPris {
  int descripteur;  // kept open (and so locked) until the process ends
};
struct VerrouDejaTenu {};
struct VerrouImpossible {
  std::string message;
};

using IssueDuVerrou = std::variant<VerrouPris, VerrouDejaTenu, VerrouImpossible>;

std::filesystem::path chemin_du_verrou(const std::filesystem::path& dossier_de_donnees);

// Creates the folders and the file when missing and tries the lock once, without waiting.
IssueDuVerrou prendre_le_verrou_du_moteur(const std::filesystem::path& dossier_de_donnees);

}  // namespace pelmorane::moteur_simule
