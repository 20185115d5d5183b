#pragma once
// Where the kiosk's position comes from: the system's location service, asked in three
// steps (is location switched off, is this program denied it, then one reading). Each
// operation may take long or never return: callers run it on a thread they can give up.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace pelmorane::plateforme {

struct PositionLue {
  double latitude;   // degrees
  double longitude;  // degrees
  double precision;  // metres
};

class SourceDePosition {
 public:
  virtual ~SourceDePosition() = default;
  // Location is switched off for the whole system; false when that cannot be told.
  virtual bool localisation_desactivee() = 0;
  // This program is denied location; false when that cannot be told.
  virtual bool acces_refuse() = 0;
  // One fresh reading within `delai`; none on any failure.
  virtual std::optional<PositionLue> lire(std::chrono::nanoseconds delai) = 0;
};

// For development and end-to-end runs, when set: the file a simulated source reads.
inline constexpr const char* kVariableDePositionSimulee = "PELMORANE_POSITION_SIMULEE";

// A source that plays what a JSON file says, read again at each operation:
//   {"localisation_desactivee": false, "acces_refuse": false,
//    "position": {"latitude": 48.856614, "longitude": 2.3522219, "precision": 35}}
// A missing key, a missing or unreadable file: not switched off, not denied, no reading.
std::shared_ptr<SourceDePosition> source_de_position_simulee(std::string chemin);

}  // namespace pelmorane::plateforme
