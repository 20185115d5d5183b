#include "commun/diagnostic.h"

#include "commun/utf8.h"

namespace pelmorane::diagnostic {

namespace {

// Characters that would break the line or hide in it: controls, the line and paragraph
// separators, and the invisible format characters (soft hyphen, zero widths, direction
// marks and overrides, the byte-order mark).
bool invisible(char32_t point) {
  return point < 0x20 || (point >= 0x7F && point <= 0x9F) || point == 0xAD || (point >= 0x200B && point <= 0x200F) ||
         (point >= 0x2028 && point <= 0x202E) || (point >= 0x2060 && point <= 0x2069) || point == 0xFEFF;
}

std::string en_hexadecimal(char32_t point) {
  static constexpr char kChiffres[] = "0123456789abcdef";
  std::string hexadecimal;
  do {
    hexadecimal.insert(hexadecimal.begin(), kChiffres[point & 0xF]);
    point >>= 4;
  } while (point != 0);
  return hexadecimal;
}

}  // namespace

std::string guillemets(std::string_view octets) {
  const std::string texte = utf8::remplacer_l_invalide(octets);
  std::string sortie = "\"";
  sortie.reserve(texte.size() + 2);
  for (std::size_t position = 0; position < texte.size();) {
    const std::size_t debut = position;
    const char32_t point = utf8::lire_un_point(texte, position);
    switch (point) {
      case U'"': sortie += "\\\""; break;
      case U'\\': sortie += "\\\\"; break;
      case U'\0': sortie += "\\0"; break;
      case U'\t': sortie += "\\t"; break;
      case U'\n': sortie += "\\n"; break;
      case U'\r': sortie += "\\r"; break;
      default:
        if (invisible(point)) {
          sortie += "\\u{" + en_hexadecimal(point) + "}";
        } else {
          sortie.append(texte, debut, position - debut);
        }
    }
  }
  sortie += '"';
  return sortie;
}

}  // namespace pelmorane::diagnostic
