#pragma once
// The not-before time of the engine's upload queue file: the member "pas_avant" of its
// top-level object, UTC written as exactly "YYYY-MM-DDThh:mm:ssZ".
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "plateforme/horloge.h"

namespace pelmorane::envoi_de_fond {

// What reading the queue file gave. Only absence says anything by itself: a file that is
// there but unreadable, malformed or with an unusable time imposes no not-before time.
struct PasAvantLu {
  bool file_presente = false;
  std::optional<plateforme::InstantMural> instant;  // only when the file gave a usable time
};

PasAvantLu lire_pas_avant(const std::filesystem::path& file_d_envoi);

// The instant written by `texte`, or nothing when it is not exactly of the form above, a
// field is out of range, or it lies before 1970. A day past its month's end counts on into
// the next month.
std::optional<plateforme::InstantMural> lire_l_instant_utc(std::string_view texte);

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar (negative
// before); month and day are not checked, a day past the month's end counts on.
std::int64_t jours_depuis_l_epoque(std::int64_t annee, std::uint32_t mois, std::uint32_t jour);

}  // namespace pelmorane::envoi_de_fond
