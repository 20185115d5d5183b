#include "services/backoffice/chemin_backoffice.h"

namespace pelmorane::backoffice {

namespace {

bool est_un_separateur(char c) { return c == '/' || c == '\\'; }

bool est_une_lettre_ascii(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::optional<std::string> chemin_backoffice(std::string_view cible) {
  const auto fin_du_chemin = cible.find_first_of("?#");
  std::string_view reste = cible.substr(0, fin_du_chemin);
  while (!reste.empty() && reste.front() == '/') reste.remove_prefix(1);
  if (reste.empty()) return std::string("index.html");

  // What is left must read as a relative path on Windows too: a backslash at the start is a
  // root or the start of a UNC, device or verbatim prefix, "C:" a drive.
  if (reste.front() == '\\') return std::nullopt;
  if (reste.size() >= 2 && est_une_lettre_ascii(reste[0]) && reste[1] == ':') return std::nullopt;

  std::size_t debut = 0;
  while (debut < reste.size()) {
    std::size_t fin = debut;
    while (fin < reste.size() && !est_un_separateur(reste[fin])) ++fin;
    const std::string_view composant = reste.substr(debut, fin - debut);
    if (composant == "..") return std::nullopt;
    // A "." further in is dropped by the path rules; only a leading one stays as a component.
    if (composant == "." && debut == 0) return std::nullopt;
    debut = fin + 1;
  }
  return std::string(reste);
}

}  // namespace pelmorane::backoffice
