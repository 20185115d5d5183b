// The shipped program's update settings are the built-in configuration's alone. Kept in a
// file of its own: a test program that defines the function itself never links this one.
#include "vantor/facilites/mise_a_jour_essai.h"

namespace vantor::facilites {

std::optional<RemplacementDEssai> remplacement_d_essai_de_la_mise_a_jour() { return std::nullopt; }

}  // namespace vantor::facilites
