#pragma once
// The one-line diagnostic text that log lines print for a record or an optional value:
// `Type { champ: valeur, ... }`, "None" / "Some(...)", texts quoted with escapes, so that
// whatever a text holds the log line stays one line.
#include <optional>
#include <string>
#include <string_view>

namespace pelmorane::diagnostic {

// Between double quotes; '"' and '\\' escaped, NUL, tab, line feed and carriage return as
// \0 \t \n \r, other control and invisible format characters as \u{hex}.
std::string guillemets(std::string_view texte);

template <class T, class Texte>
std::string optionnel(const std::optional<T>& valeur, Texte&& texte_de) {
  if (!valeur) return "None";
  return "Some(" + texte_de(*valeur) + ")";
}

}  // namespace pelmorane::diagnostic
