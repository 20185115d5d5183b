#pragma once
// What one background update round does, from what it gathered: forget the kept package,
// download the offered one, or nothing. No input or output here, so that the rules can be
// read and tested apart from the engine, the cloud and the disk.
#include <cstdint>
#include <optional>
#include <string>

namespace pelmorane::maj_en_fond {

// A download holds the whole package in memory and writes it next to the kept one: it
// needs more free bytes than this for the calling user.
inline constexpr std::uint64_t kEspaceLibreMinimal = 2'147'483'647;

struct ConstatDuTour {
  // The automatic-update preference; none when the engine's answer was unreadable.
  std::optional<bool> reglage_maj_auto;
  // Whether the vendor's cloud answered a check; false when no check was made.
  bool cloud_a_repondu = false;
  // The version the cloud offers, if any.
  std::optional<std::string> version_offerte;
  std::optional<std::string> version_gardee;
  bool parcours_en_cours = false;
  bool maj_en_cours = false;
  // Free bytes for the calling user on the data folder's volume; none when the query failed.
  std::optional<std::uint64_t> octets_libres;
};

enum class ActionDuTour { Rien, Oublier, Telecharger };

// First matching row wins; an unreadable preference counts as off.
ActionDuTour decider_le_tour(const ConstatDuTour& constat);

}  // namespace pelmorane::maj_en_fond
