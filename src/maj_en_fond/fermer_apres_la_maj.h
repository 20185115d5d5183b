#pragma once
// The close-after-update rule: an update installed when the operator quit must not reopen
// the kiosk. The install at exit leaves the version it installs in the marker
// `fermer-apres-la-mise-a-jour`; the next normal start reads and removes it, and ends at
// once when the marker names the running version and is young. Nothing here logs: no log
// output exists yet when the rule runs, and the callers log.
#include <filesystem>
#include <string_view>

#include "plateforme/horloge.h"

namespace pelmorane::maj_en_fond {

// The running version, the same text as the built-in configuration's.
inline constexpr std::string_view kVersionDuProgramme = "0.9.6";

// Creates the data folder with its parents, then writes exactly `version` in the marker;
// false when either step failed.
bool poser_fermer_apres_la_maj(const std::filesystem::path& dossier_de_donnees, std::string_view version);

// Reads the marker, removes it in every case (a failed removal is ignored), and answers
// true only when its text, trimmed of white space, is `version` and it is under 600 s old
// at `maintenant` (a modification time in the future or unreadable counts as young).
bool fermer_apres_la_maj_demande(const std::filesystem::path& dossier_de_donnees, std::string_view version,
                                 plateforme::InstantMural maintenant);

}  // namespace pelmorane::maj_en_fond
