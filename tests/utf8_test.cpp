/*
 * Checks that malformed UTF-8 is replaced by U+FFFD, the bytes EF BF BD, and that trimming knows
 * Unicode spaces as well as ASCII ones.
 */
#include "commun/utf8.h"

#include <gtest/gtest.h>

using namespace pelmorane::utf8;

TEST(Utf8, remplacement_des_sequences_invalides) {
  const struct {
    std::string entree, sortie;
  } cas[] = {
      {"abc", "abc"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"\xFF", "\xEF\xBF\xBD"},
      {"a\xC3", "a\xEF\xBF\xBD"},                         // cut at the end
      {"\xE2\x82x", "\xEF\xBF\xBDx"},                     // one U+FFFD for the maximal subpart
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: each byte alone
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},           // overlong
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(remplacer_l_invalide(c.entree), c.sortie);
    // Text is valid exactly when replacement leaves it unchanged, so one table covers both
    // functions.
    EXPECT_EQ(est_valide(c.entree), c.entree == c.sortie);
  }
}

TEST(Utf8, rognage_des_espaces_unicode) {
  EXPECT_EQ(rogner("  a b \t\r\n"), "a b");
  // U+3000 in front and U+00A0 behind, several bytes each, are removed whole.
  EXPECT_EQ(rogner("\xE3\x80\x80x\xC2\xA0"), "x");
  // Nothing but spaces, U+2028 among them, gives an empty string.
  EXPECT_EQ(rogner(" \xE2\x80\xA8 "), "");
  EXPECT_EQ(rogner("\xC3\xA9"), "\xC3\xA9");
}
