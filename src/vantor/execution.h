#pragma once
// Run events: exit requests, which the run-event handler may hold back, and the final exit.
#include <optional>

namespace vantor {

class EvenementDExecution {
 public:
  enum class Type { DemandeDeSortie, Sortie };
  EvenementDExecution(Type type, std::optional<int> code) : type_(type), code_(code) {}
  Type type() const { return type_; }
  // The requested code (none: a plain exit, such as the last window closing); for `Sortie`
  // the code the process ends with.
  std::optional<int> code() const { return code_; }
  // Holds the exit request back (no effect on `Sortie`).
  void empecher() { empechee_ = true; }
  bool est_empechee() const { return empechee_; }

 private:
  Type type_;
  std::optional<int> code_;
  bool empechee_ = false;
};

}  // namespace vantor
