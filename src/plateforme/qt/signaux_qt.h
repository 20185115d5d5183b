#pragma once
// The stop signals handed to the program on the Qt event loop of the thread that starts
// the watch, one call per signal, in their order.
#include <functional>
#include <memory>

#include "plateforme/signaux.h"

namespace pelmorane::plateforme {

class VeilleDesSignaux {
 public:
  virtual ~VeilleDesSignaux() = default;
};

// Watches `recepteur` for as long as the result lives; a Qt application object must exist.
// Signals that came before the watch began are handed over at the loop's first turn.
std::unique_ptr<VeilleDesSignaux> veiller_sur_les_signaux(std::unique_ptr<RecepteurDeSignaux> recepteur,
                                                         std::function<void(SignalDArret)> sur_signal);

}  // namespace pelmorane::plateforme
