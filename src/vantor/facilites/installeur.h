#pragma once
// The update facility's install step on this platform: the verified package becomes an
// installer in a private folder (mode 0700) of its own, which is started detached from
// this program (a session of its own, no inherited descriptors, no shell) so that it
// outlives the program it replaces.
//
// A package is either the installer itself, or a ZIP archive (it starts with "PK\3\4")
// whose entries are unpacked into the folder; the installer is then the first entry at the
// top of the archive marked executable. An entry with an absolute name, a ".." component,
// a backslash or a symbolic link refuses the whole package.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "plateforme/resultat.h"

namespace vantor::facilites {

// The installer's flags for the configured install mode: "passive" (the default when the
// mode is empty) → "--passive", "quiet" → "--quiet", "basicUi" → none; another mode is an
// error.
pelmorane::Resultat<std::vector<std::string>> arguments_du_mode(std::string_view mode);

// A fresh folder only this user may enter: "installeur-XXXXXX" in the data folder, since the
// system's temporary folder may forbid running programs (noexec); there when the data
// folder is unknown or refuses it.
pelmorane::Resultat<std::filesystem::path> creer_un_dossier_prive(
    const std::optional<std::filesystem::path>& dossier_de_donnees);

// Writes the package into `dossier` (which must be empty) and gives the installer's path.
pelmorane::Resultat<std::filesystem::path> preparer_l_installeur(std::span<const std::uint8_t> paquet,
                                                                  const std::filesystem::path& dossier);

// Starts the program with these arguments, detached: a new session, signals at their
// defaults, standard streams on /dev/null, no descriptor of this process, working folder
// its own.
pelmorane::Resultat<pid_t> lancer_detache(const std::filesystem::path& programme, const std::vector<std::string>& arguments);

}  // namespace vantor::facilites
