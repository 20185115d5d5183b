/*
 * Checks the strict JSON reader: what it keeps of a valid text, what it refuses, and that nesting
 * depth does not exhaust the stack. Each test calls lire, which gives either a document, walked
 * from its root, or an error.
 */
#include "commun/json_strict.h"

#include <gtest/gtest.h>

using namespace pelmorane;
using json_strict::Genre;

TEST(JsonStrict, garde_les_cles_repetees_et_la_forme_des_nombres) {
  const auto document = json_strict::lire(
      R"( {"a":1,"a":"deux","\u0062":[true,null,-0,3.0,3e0,18446744073709551615,18446744073709551616],"c":{}} )");
  ASSERT_TRUE(document.has_value()) << document.error();
  const auto membres = document->racine().membres();
  // Four members, not three: the second "a" is kept beside the first, in source order, so callers
  // can detect duplicates.
  ASSERT_EQ(membres.size(), 4u);
  EXPECT_EQ(membres[0].first, "a");
  EXPECT_EQ(membres[0].second.naturel(), 1u);
  EXPECT_EQ(membres[1].first, "a");
  EXPECT_EQ(membres[1].second.texte(), "deux");
  EXPECT_EQ(membres[2].first, "b");
  const auto elements = membres[2].second.elements();
  // A number counts as Naturel by its spelling as well as its value: -0, 3.0 and 3e0 do not.
  // 18446744073709551615 is the largest value 64 unsigned bits hold; one more is still accepted,
  // but as AutreNombre.
  const Genre genres[] = {Genre::Booleen, Genre::Nul,         Genre::AutreNombre, Genre::AutreNombre,
                          Genre::AutreNombre, Genre::Naturel, Genre::AutreNombre};
  ASSERT_EQ(elements.size(), std::size(genres));
  for (std::size_t i = 0; i < elements.size(); ++i) EXPECT_EQ(elements[i].genre(), genres[i]) << i;
  EXPECT_TRUE(elements[0].booleen());
  EXPECT_EQ(elements[5].naturel(), 18446744073709551615u);
  EXPECT_TRUE(membres[3].second.est(Genre::Objet));
  EXPECT_TRUE(membres[3].second.membres().empty());
}

TEST(JsonStrict, refuse_ce_qui_n_est_pas_un_seul_texte_json) {
  const char* refuses[] = {
      "",
      " ",
      "{} {}",
      "{},",
      "{} x",
      "{\"a\":1,}",
      "[1,]",
      "{a:1}",
      "{\"a\":1} // c",
      "/* c */ {}",
      "{\"a\":\"\x01\"}",
      "{\"a\":\"\\x\"}",
      "{\"a\":\"\\ud800\"}",
      "\xEF\xBB\xBF{}",
      "{\"a\":\"\xC3\x28\"}",
      "{\"a\":\"\xED\xA0\x80\"}",  // an encoded surrogate is not UTF-8
      "{\"a\":01}",
      "{\"a\":+1}",
      "{\"a\":NaN}",
      "{\"a\":1.}",
      "{\"a\" 1}",
      "\v{}",
  };
  for (const char* texte : refuses) EXPECT_FALSE(json_strict::lire(texte).has_value()) << texte;
}

// A million open arrays would overflow the stack if each level took a call frame. The document is
// also destroyed at the end of the test, so freeing it must not recurse either.
TEST(JsonStrict, imbrication_profonde_sans_recursion) {
  const std::size_t profondeur = 1'000'000;
  const std::string texte = std::string(profondeur, '[') + std::string(profondeur, ']');
  const auto document = json_strict::lire(texte);
  ASSERT_TRUE(document.has_value());
  EXPECT_EQ(document->racine().elements().size(), 1u);
}
