#pragma once
// Byte-range locks on the first byte of a file, as the engine takes on its lock file.
// They belong to one open file description: a lock held by another descriptor of this
// same process counts as held by another holder, and the kernel drops a lock when its
// holder dies.
#include <filesystem>
#include <optional>
#include <utility>

#include "plateforme/resultat.h"

namespace pelmorane::plateforme {

enum class EtatDuVerrou { Libre, Tenu, Illisible };

// Tests, without waiting and without keeping anything, whether another holder locks the
// file's first byte. A missing or unreadable file is `Illisible`.
EtatDuVerrou tester_le_verrou(const std::filesystem::path& fichier);

// An exclusive lock of a file's first byte, held until the holder is destroyed; what the
// engine takes on its lock file (the simulated engine and the tests use it).
class VerrouTenu {
 public:
  VerrouTenu(VerrouTenu&& autre) noexcept : descripteur_(std::exchange(autre.descripteur_, -1)) {}
  VerrouTenu& operator=(VerrouTenu&& autre) noexcept;
  VerrouTenu(const VerrouTenu&) = delete;
  VerrouTenu& operator=(const VerrouTenu&) = delete;
  ~VerrouTenu();

 private:
  friend Resultat<std::optional<VerrouTenu>> prendre_le_verrou(const std::filesystem::path&);
  explicit VerrouTenu(int descripteur) : descripteur_(descripteur) {}
  int descripteur_;
};

// Creates the file when missing (not its folders) and locks its first byte without
// waiting: the holder, none when another holder has the lock, an error when the file
// cannot be opened or locked.
Resultat<std::optional<VerrouTenu>> prendre_le_verrou(const std::filesystem::path& fichier);

}  // namespace pelmorane::plateforme
