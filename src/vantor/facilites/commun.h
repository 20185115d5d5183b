#pragma once
// What every facility shares: the refusal of a command that this program does not carry
// out, and the look-up of a window of the calling page's application.
#include <string>
#include <string_view>

#include "vantor/application.h"

namespace vantor::facilites {

// "plugin:menu|new n'est pas pris en charge par ce programme"
std::string non_pris_en_charge(std::string_view commande_complete);

// A facility that answers every command with `non_pris_en_charge`: granted commands that
// no page of the program uses get a clear refusal rather than silence.
Facilite facilite_non_prise_en_charge(std::string nom);

}  // namespace vantor::facilites
