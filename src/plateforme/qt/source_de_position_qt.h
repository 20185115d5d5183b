#pragma once
// The desktop's location service through Qt Positioning (GeoClue on Linux).
#include <memory>

#include "plateforme/source_de_position.h"

namespace pelmorane::plateforme {

// Each operation makes its own Qt source on the calling thread and waits for it there with
// a local event loop; a Qt application object must exist.
std::shared_ptr<SourceDePosition> source_de_position_qt();

// The simulated source when PELMORANE_POSITION_SIMULEE names a file, else Qt's.
std::shared_ptr<SourceDePosition> source_de_position_du_poste();

}  // namespace pelmorane::plateforme
