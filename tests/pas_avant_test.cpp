/*
 * Checks how a not-before time is read, in three layers: the day count of a calendar date, the
 * strict text form of a UTC instant, and the JSON queue file that holds the text under
 * "pas_avant". The tests mostly walk tables of inputs, and expected instants are whole seconds
 * since 1970 turned into wall-clock instants by one helper. A refused text comes back as an empty
 * optional, while a queue file reading also says whether the file was there, so that "no file" and
 * "no usable time" stay apart.
 */
#include "envoi_de_fond/pas_avant.h"

#include <gtest/gtest.h>

#include "outils.h"

using namespace pelmorane;
using namespace pelmorane::envoi_de_fond;
namespace fs = std::filesystem;

namespace {

plateforme::InstantMural a(std::int64_t secondes) { return plateforme::InstantMural(std::chrono::seconds(secondes)); }

}  // namespace

TEST(PasAvant, jours_depuis_l_epoque) {
  struct Cas {
    std::int64_t annee;
    std::uint32_t mois, jour;
    std::int64_t jours;
  };
  // The day is not checked against the length of its month: 30 February 2025 gives 20'149, the
  // same as 2 March. The dates around 1 March pin the leap rule: 1900 has no 29 February, 2000 has
  // one, and year 0 has one too, as its 1 January lies 60 days before its 1 March (719'528 -
  // 719'468). Dates before 1970 count down from -1.
  const Cas cas[] = {
      {1970, 1, 1, 0},         {2000, 3, 1, 11'017},  {1969, 12, 31, -1},     {2000, 2, 29, 11'016},
      {2024, 2, 29, 19'782},   {2025, 3, 2, 20'149},  {2025, 2, 30, 20'149},  {1900, 3, 1, -25'508},
      {0, 3, 1, -719'468},     {0, 1, 1, -719'528},   {9999, 12, 31, 2'932'896}, {2100, 3, 1, 47'541},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(jours_depuis_l_epoque(c.annee, c.mois, c.jour), c.jours) << c.annee << "-" << c.mois << "-" << c.jour;
  }
}

TEST(PasAvant, formes_du_texte) {
  struct Cas {
    const char* texte;
    std::optional<std::int64_t> secondes;
  };
  // A day from 1 to 31 is accepted in any month and runs on into the next, but 0 and 32 are
  // refused. The rows with a sign or a space among the digits matter because a lenient number
  // parser would take them. "2025-1-01T00:00:00Z " has the full 20 characters, so length alone
  // cannot decide.
  const Cas cas[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2025-03-02T00:00:00Z", 1'740'873'600},
      {"2025-02-30T00:00:00Z", 1'740'873'600},  // counts on into March
      {"2025-04-31T12:00:00Z", 1'746'100'800},  // 1 May
      {"2026-12-16T09:30:05Z", 1'797'413'405},
      {"2000-02-29T23:59:59Z", 951'868'799},
      {"1969-12-31T23:59:59Z", std::nullopt},  // before the epoch
      {"0000-01-01T00:00:00Z", std::nullopt},
      {"2025-13-01T00:00:00Z", std::nullopt},
      {"2025-00-01T00:00:00Z", std::nullopt},
      {"2025-01-00T00:00:00Z", std::nullopt},
      {"2025-01-32T00:00:00Z", std::nullopt},
      {"2025-01-01T24:00:00Z", std::nullopt},
      {"2025-01-01T00:60:00Z", std::nullopt},
      {"2025-01-01T00:00:60Z", std::nullopt},
      {"2025-01-01 00:00:00Z", std::nullopt},
      {"2025-01-01T00:00:00+00:00", std::nullopt},
      {"2025-01-01T00:00:00.5Z", std::nullopt},
      {"2025-01-01T00:00:00z", std::nullopt},
      {"2025-01-01T00:00:00", std::nullopt},
      {"2025-1-01T00:00:00Z ", std::nullopt},
      {"+025-01-01T00:00:00Z", std::nullopt},
      {"2025-01-01T0 :00:00Z", std::nullopt},
      {"2025-01-01T-1:00:00Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cas) {
    const auto instant = lire_l_instant_utc(c.texte);
    if (c.secondes) {
      // ASSERT leaves the test here on an empty optional, so the dereference below is not reached.
      ASSERT_TRUE(instant.has_value()) << c.texte;
      EXPECT_EQ(*instant, a(*c.secondes)) << c.texte;
    } else {
      EXPECT_FALSE(instant.has_value()) << c.texte;
    }
  }
}

TEST(PasAvant, au_dela_de_l_horloge_murale_reste_dans_le_futur) {
  // The wall clock ends in 2262; a later not-before time must not wrap round into the past.
  const auto instant = lire_l_instant_utc("9999-12-31T23:59:59Z");
  ASSERT_TRUE(instant.has_value());
  EXPECT_EQ(*instant, plateforme::InstantMural::max());
  // Still inside the range of the clock, which ends in April of that year, so the exact second is
  // expected and not the maximum.
  EXPECT_EQ(lire_l_instant_utc("2262-01-01T00:00:00Z"), a(9'214'646'400));
}

TEST(PasAvant, lecture_de_la_file_d_envoi) {
  test::DossierTemporaire dossier;
  const auto file = dossier / "envoi" / "a_envoyer.json";

  EXPECT_FALSE(lire_pas_avant(file).file_presente);
  EXPECT_FALSE(lire_pas_avant(dossier / "absent" / "a_envoyer.json").file_presente);
  // A regular file where a folder is expected makes the system fail differently from a missing
  // path; both must read as "no file".
  test::ecrire_le_fichier(dossier / "fichier", "x");
  EXPECT_FALSE(lire_pas_avant(dossier / "fichier" / "a_envoyer.json").file_presente);

  struct Cas {
    std::string contenu;
    std::optional<std::int64_t> secondes;
  };
  // When the key is repeated the last one wins: 1 March then 2 March gives 1'740'873'600, which is
  // 2 March. The whole document must be valid JSON, so a trailing comma, a second value, a
  // comment, a byte order mark or broken UTF-8 drops a time that is itself well formed.
  const Cas cas[] = {
      {R"({"pas_avant":"2025-03-02T00:00:00Z"})", 1'740'873'600},
      {" \r\n\t{\"sessions\":[1,{\"a\":null}],\"pas_avant\":\"2025-02-30T00:00:00Z\"} \n", 1'740'873'600},
      {R"({"pas_avant":"2025-03-01T00:00:00Z","pas_avant":"2025-03-02T00:00:00Z"})", 1'740'873'600},
      {"{}", std::nullopt},
      {"", std::nullopt},
      {"[]", std::nullopt},
      {R"("2025-03-02T00:00:00Z")", std::nullopt},
      {R"({"pas_avant":null})", std::nullopt},
      {R"({"pas_avant":1740873600})", std::nullopt},
      {R"({"pas_avant":"2025-03-02T00:00:00+01:00"})", std::nullopt},
      {R"({"pas_avant":"2025-03-02 00:00:00Z"})", std::nullopt},
      {R"({"pas_avant":"2025-03-02T00:00:00.000Z"})", std::nullopt},
      {R"({"pas_avant":"2025-13-02T00:00:00Z"})", std::nullopt},
      {R"({"pas_avant":"1969-12-31T23:59:59Z"})", std::nullopt},
      {R"({"Pas_avant":"2025-03-02T00:00:00Z"})", std::nullopt},
      {R"({"pas_avant":"2025-03-02T00:00:00Z"} x)", std::nullopt},
      {R"({"pas_avant":"2025-03-02T00:00:00Z"}{})", std::nullopt},
      {R"({"pas_avant":"2025-03-02T00:00:00Z",})", std::nullopt},
      {"\xEF\xBB\xBF{\"pas_avant\":\"2025-03-02T00:00:00Z\"}", std::nullopt},
      {"{\"x\":\"\xC3\x28\",\"pas_avant\":\"2025-03-02T00:00:00Z\"}", std::nullopt},  // invalid UTF-8
      {"{\"pas_avant\":\"2025-03-02T00:00:00Z\"} // commentaire", std::nullopt},
  };
  for (const auto& c : cas) {
    test::ecrire_le_fichier(file, c.contenu);
    const auto lu = lire_pas_avant(file);
    // Holds for the empty and malformed contents too: presence tells about the file, not about
    // what it says.
    EXPECT_TRUE(lu.file_presente) << c.contenu;
    if (c.secondes) {
      // No check for a value is needed first, since an empty optional compares unequal to an
      // instant.
      EXPECT_EQ(lu.instant, a(*c.secondes)) << c.contenu;
    } else {
      EXPECT_FALSE(lu.instant.has_value()) << c.contenu;
    }
  }
}
