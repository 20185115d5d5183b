#pragma once
// Small facts about the machine and the user: free disk space, the user's interface
// language, random launcher tokens.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plateforme/resultat.h"

namespace pelmorane::plateforme {

// Bytes this user may still write on the file system that holds `chemin`.
Resultat<std::uint64_t> espace_libre(const std::filesystem::path& chemin);

// The primary language subtag ("fr", "en") of the user's interface language, from LC_ALL,
// then LC_MESSAGES, then LANG (the first one set and not empty); none for "C", "POSIX" or
// when nothing usable is set.
std::optional<std::string> langue_de_l_interface();

// The rule of `langue_de_l_interface` on given values (absent = unset).
std::optional<std::string> langue_principale(std::optional<std::string_view> lc_all,
                                             std::optional<std::string_view> lc_messages,
                                             std::optional<std::string_view> lang);

// A fresh launcher token: 16 bytes from the system's random source, as 32 lowercase
// hexadecimal characters.
Resultat<std::string> jeton_du_lanceur();

// The program's path and arguments, as the system started the process.
std::vector<std::string> arguments_du_processus();

}  // namespace pelmorane::plateforme
