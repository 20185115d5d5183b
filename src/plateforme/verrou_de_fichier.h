#pragma once
// Byte-range locks on the first byte of a file, as the engine takes on its lock file.
// They belong to one open file description: a lock held by another descriptor of this
// same process counts as held by another holder, and the kernel drops a lock when its
// holder dies.
#include <filesystem>

namespace pelmorane::plateforme {

enum class EtatDuVerrou { Libre, Tenu, Illisible };

// Tests, without waiting and without keeping anything, whether another holder locks the
// file's first byte. A missing or unreadable file is `Illisible`.
EtatDuVerrou tester_le_verrou(const std::filesystem::path& fichier);

}  // namespace pelmorane::plateforme
