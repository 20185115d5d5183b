#pragma once
// Events from the program to its pages. The window layer adapts its application handle to
// this interface; the program's own listeners of an event run synchronously on the
// emitting thread, before the pages get it, so a caller never emits while holding a lock
// that a listener may take.
#include <string_view>

#include <nlohmann/json.hpp>

#include "plateforme/resultat.h"

namespace pelmorane {

class EmetteurDEvenements {
 public:
  virtual ~EmetteurDEvenements() = default;
  // Sends the event to the program's listeners and to every page. The payload keeps its
  // key order, which the pages' wire forms fix ("state" first in `backend-status`). The
  // error text of a failed emission comes from the window layer.
  virtual Statut emettre(std::string_view nom, const nlohmann::ordered_json& charge) = 0;
};

}  // namespace pelmorane
