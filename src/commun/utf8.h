#pragma once
// UTF-8 text helpers shared by the readers of the engine's answers.
#include <string>
#include <string_view>

namespace pelmorane::utf8 {

// Decodes the bytes as UTF-8, replacing each invalid sequence (its maximal invalid
// subpart) with U+FFFD, as lenient decoders do.
std::string remplacer_l_invalide(std::string_view octets);

bool est_valide(std::string_view octets);

// Unicode white space (the code points with the White_Space property).
bool est_un_espace(char32_t point);

// Removes Unicode white space from both ends of valid UTF-8 text.
std::string_view rogner(std::string_view texte);

// Reads the code point at `position` of valid UTF-8 text and moves past it.
char32_t lire_un_point(std::string_view texte, std::size_t& position);

}  // namespace pelmorane::utf8
