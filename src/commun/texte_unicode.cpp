/*
 * Converts text between UTF-8 and UTF-16 and lower-cases it, working code point by code point. The
 * two functions that take UTF-8 repair it with utf8::remplacer_l_invalide before they decode,
 * because utf8::lire_un_point does not check what it reads. Both functions that return UTF-8 build
 * it through one private encoder.
 */
#include "commun/texte_unicode.h"

#include <locale.h>
#include <wctype.h>

#include "commun/utf8.h"

namespace pelmorane::texte_unicode {

namespace {

// Does not check `p`: callers must pass neither a surrogate nor a value above U+10FFFF. U+00E9
// takes two bytes: 0xC0 | 3 and 0x80 | 0x29, so C3 A9.
void ajouter_en_utf8(std::string& sortie, char32_t p) {
  if (p < 0x80) {
    sortie += static_cast<char>(p);
  } else if (p < 0x800) {
    sortie += static_cast<char>(0xC0 | (p >> 6));
    sortie += static_cast<char>(0x80 | (p & 0x3F));
  } else if (p < 0x10000) {
    sortie += static_cast<char>(0xE0 | (p >> 12));
    sortie += static_cast<char>(0x80 | ((p >> 6) & 0x3F));
    sortie += static_cast<char>(0x80 | (p & 0x3F));
  } else {
    sortie += static_cast<char>(0xF0 | (p >> 18));
    sortie += static_cast<char>(0x80 | ((p >> 12) & 0x3F));
    sortie += static_cast<char>(0x80 | ((p >> 6) & 0x3F));
    sortie += static_cast<char>(0x80 | (p & 0x3F));
  }
}

// The C library's Unicode tables, whatever locale the process runs in; made once.
locale_t locale_unicode() {
  // Null when the C library cannot make the locale, so callers test it before use.
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

}  // namespace

std::u16string vers_utf16(std::string_view texte) {
  const std::string valide = utf8::remplacer_l_invalide(texte);
  std::u16string sortie;
  sortie.reserve(valide.size());
  for (std::size_t i = 0; i < valide.size();) {
    const char32_t p = utf8::lire_un_point(valide, i);
    if (p < 0x10000) {
      sortie += static_cast<char16_t>(p);
    } else {
      // U+1F600 leaves q = 0xF600, which gives the pair D83D DE00.
      const char32_t q = p - 0x10000;
      sortie += static_cast<char16_t>(0xD800 + (q >> 10));
      sortie += static_cast<char16_t>(0xDC00 + (q & 0x3FF));
    }
  }
  return sortie;
}

std::string depuis_utf16(std::u16string_view texte) {
  std::string sortie;
  sortie.reserve(texte.size());
  for (std::size_t i = 0; i < texte.size(); ++i) {
    const char16_t u = texte[i];
    // The bound is tested before the next unit is read, so a high surrogate that ends the text
    // falls through to U+FFFD.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < texte.size() && texte[i + 1] >= 0xDC00 && texte[i + 1] <= 0xDFFF) {
      ajouter_en_utf8(sortie, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (texte[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      ajouter_en_utf8(sortie, 0xFFFD);
    } else {
      ajouter_en_utf8(sortie, u);
    }
  }
  return sortie;
}

std::string en_minuscules(std::string_view texte) {
  const std::string valide = utf8::remplacer_l_invalide(texte);
  const locale_t locale = locale_unicode();
  std::string sortie;
  sortie.reserve(valide.size());
  for (std::size_t i = 0; i < valide.size();) {
    const char32_t p = utf8::lire_un_point(valide, i);
    char32_t minuscule = p;
    // ASCII is mapped by hand and so works without the locale; other letters then stay as they
    // are.
    if (p >= 'A' && p <= 'Z') {
      minuscule = p + ('a' - 'A');
    } else if (p >= 0x80 && locale != static_cast<locale_t>(0)) {
      minuscule = static_cast<char32_t>(towlower_l(static_cast<wint_t>(p), locale));
    }
    ajouter_en_utf8(sortie, minuscule);
  }
  return sortie;
}

}  // namespace pelmorane::texte_unicode
