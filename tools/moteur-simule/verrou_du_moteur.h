#pragma once
// The engine lock: `datas/pelmorane/moteur.verrou` in the data folder, whose first byte the
// running engine holds with an open-file-description lock for its whole life. The shell
// reads "an engine runs" from it, and a second engine gives way with exit code 4.
#include <filesystem>
#include <optional>

#include "plateforme/resultat.h"
#include "plateforme/verrou_de_fichier.h"

namespace pelmorane::moteur_simule {

std::filesystem::path chemin_du_verrou(const std::filesystem::path& dossier_de_donnees);

// Creates the folders and the file when missing and tries the lock once, without waiting:
// the holder (to keep for the life of the process), none when another process holds it,
// or an error.
Resultat<std::optional<plateforme::VerrouTenu>> prendre_le_verrou_du_moteur(
    const std::filesystem::path& dossier_de_donnees);

}  // namespace pelmorane::moteur_simule
