/*
 * Checks, repairs, decodes and trims UTF-8. One private function judges validity, and both the
 * repair and the check walk the bytes by the signed length it returns. Decoding and trimming do
 * not call it: they count on text that is already valid.
 */
#include "commun/utf8.h"

namespace pelmorane::utf8 {

namespace {

constexpr std::string_view kRemplacement = "\xEF\xBF\xBD";

// Length of the valid sequence starting at `i`, or the length of its maximal invalid
// subpart as a negative number (at least one byte).
int longueur_de_sequence(std::string_view o, std::size_t i) {
  const auto octet = [&](std::size_t k) { return static_cast<unsigned char>(o[k]); };
  const unsigned char b0 = octet(i);
  if (b0 < 0x80) return 1;
  int attendus;
  // Bounds for the second byte only. E0 and F0 raise the lower one to refuse overlong forms, ED
  // lowers the upper one to refuse surrogates, and F4 lowers it to stop at U+10FFFF.
  unsigned char bas = 0x80, haut = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    attendus = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    attendus = 2;
    if (b0 == 0xE0) bas = 0xA0;
    if (b0 == 0xED) haut = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    attendus = 3;
    if (b0 == 0xF0) bas = 0x90;
    if (b0 == 0xF4) haut = 0x8F;
  } else {
    // A stray continuation byte, C0, C1 or anything from F5 up can start no sequence, so it counts
    // alone.
    return -1;
  }
  for (int k = 1; k <= attendus; ++k) {
    // The k bytes before the missing or wrong one form the invalid part. In E2 82 41 the test
    // fails at k = 2, so E2 82 becomes one U+FFFD and 41 is read again as "A".
    if (i + k >= o.size()) return -k;
    const unsigned char b = octet(i + k);
    const unsigned char min = k == 1 ? bas : 0x80;
    const unsigned char max = k == 1 ? haut : 0xBF;
    if (b < min || b > max) return -k;
  }
  return attendus + 1;
}

}  // namespace

std::string remplacer_l_invalide(std::string_view octets) {
  std::string texte;
  texte.reserve(octets.size());
  std::size_t i = 0;
  while (i < octets.size()) {
    // Never zero, so the loop moves forward on either branch.
    const int n = longueur_de_sequence(octets, i);
    if (n > 0) {
      texte.append(octets.substr(i, n));
      i += n;
    } else {
      texte.append(kRemplacement);
      i += -n;
    }
  }
  return texte;
}

bool est_valide(std::string_view octets) {
  for (std::size_t i = 0; i < octets.size();) {
    const int n = longueur_de_sequence(octets, i);
    if (n < 0) return false;
    i += n;
  }
  return true;
}

bool est_un_espace(char32_t p) {
  return (p >= 0x09 && p <= 0x0D) || p == 0x20 || p == 0x85 || p == 0xA0 || p == 0x1680 ||
         (p >= 0x2000 && p <= 0x200A) || p == 0x2028 || p == 0x2029 || p == 0x202F || p == 0x205F || p == 0x3000;
}

// The lead byte alone gives the length, and continuation bytes are masked without a check: E2 82
// AC gives 0x2000 | 0x80 | 0x2C, U+20AC.
char32_t lire_un_point(std::string_view t, std::size_t& i) {
  const auto octet = [&](std::size_t k) -> char32_t { return static_cast<unsigned char>(t[k]); };
  const char32_t b0 = octet(i);
  if (b0 < 0x80) {
    i += 1;
    return b0;
  }
  if (b0 < 0xE0 && i + 1 < t.size()) {
    const char32_t p = ((b0 & 0x1F) << 6) | (octet(i + 1) & 0x3F);
    i += 2;
    return p;
  }
  if (b0 < 0xF0 && i + 2 < t.size()) {
    const char32_t p = ((b0 & 0x0F) << 12) | ((octet(i + 1) & 0x3F) << 6) | (octet(i + 2) & 0x3F);
    i += 3;
    return p;
  }
  if (i + 3 < t.size()) {
    const char32_t p =
        ((b0 & 0x07) << 18) | ((octet(i + 1) & 0x3F) << 12) | ((octet(i + 2) & 0x3F) << 6) | (octet(i + 3) & 0x3F);
    i += 4;
    return p;
  }
  // A sequence cut short by the end of the text lands here; moving to the end lets callers' loops
  // finish.
  i = t.size();
  return 0xFFFD;
}

std::string_view rogner(std::string_view texte) {
  std::size_t debut = 0;
  while (debut < texte.size()) {
    // Reads ahead on a copy, so that `debut` stays on the first code point that is not a space.
    std::size_t suivant = debut;
    if (!est_un_espace(lire_un_point(texte, suivant))) break;
    debut = suivant;
  }
  // Follows the end of the last code point that is not a space, which keeps inner spaces. Text
  // made of spaces alone leaves fin == debut and gives an empty view.
  std::size_t fin = debut;
  for (std::size_t i = debut; i < texte.size();) {
    if (!est_un_espace(lire_un_point(texte, i))) fin = i;
  }
  return texte.substr(debut, fin - debut);
}

}  // namespace pelmorane::utf8
