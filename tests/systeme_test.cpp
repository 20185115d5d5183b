/*
 * Checks three services of the platform layer: the language read from the locale variables, the
 * launcher's token and the free space of a folder. The language cases pass the variables as
 * arguments, so the process environment plays no part. The other two call the real system and look
 * at both sides of the returned result, the value and the error text.
 */
#include "plateforme/systeme.h"

#include <gtest/gtest.h>

#include <set>

#include "outils.h"

namespace pelmorane::plateforme {
namespace {

TEST(Systeme, langue_principale_selon_les_variables) {
  using O = std::optional<std::string_view>;
  struct Cas {
    O lc_all, lc_messages, lang;
    std::optional<std::string> attendue;
  };
  // The first variable that is set and not empty decides, in the order of the columns: an empty
  // lc_all lets lc_messages "fr_FR.UTF-8" win over lang "en_US.UTF-8". "C" does decide, and gives
  // no language even with a French lang behind it. A one-letter code or a path gives none either.
  const Cas cas[] = {
      {std::nullopt, std::nullopt, "fr_FR.UTF-8", "fr"},
      {std::nullopt, std::nullopt, "de_CH@euro", "de"},
      {std::nullopt, std::nullopt, "pt-BR", "pt"},
      {std::nullopt, std::nullopt, "EN_us", "en"},
      {std::nullopt, std::nullopt, "fr", "fr"},
      {"en_GB.UTF-8", "fr_FR.UTF-8", "fr_FR.UTF-8", "en"},
      {"", "fr_FR.UTF-8", "en_US.UTF-8", "fr"},
      {std::nullopt, "", "it_IT", "it"},
      {"C", std::nullopt, "fr_FR.UTF-8", std::nullopt},
      {std::nullopt, std::nullopt, "POSIX", std::nullopt},
      {std::nullopt, std::nullopt, "C.UTF-8", std::nullopt},
      {std::nullopt, std::nullopt, "", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, "f_FR", std::nullopt},
      {std::nullopt, std::nullopt, "../fr", std::nullopt},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(langue_principale(c.lc_all, c.lc_messages, c.lang), c.attendue)
        << (c.lc_all ? *c.lc_all : "-") << " " << (c.lc_messages ? *c.lc_messages : "-") << " "
        << (c.lang ? *c.lang : "-");
  }
}

TEST(Systeme, jeton_de_32_chiffres_hexadecimaux_minuscules_et_neuf_a_chaque_fois) {
  std::set<std::string> vus;
  for (int i = 0; i < 50; ++i) {
    const auto jeton = jeton_du_lanceur();
    ASSERT_TRUE(jeton.has_value()) << jeton.error();
    ASSERT_EQ(jeton->size(), 32u);
    for (const char c : *jeton) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << *jeton;
    // A repeated token would leave the set smaller than the 50 draws.
    vus.insert(*jeton);
  }
  EXPECT_EQ(vus.size(), 50u);
}

TEST(Systeme, espace_libre_d_un_dossier_et_erreur_d_un_chemin_absent) {
  test::DossierTemporaire dossier;
  const auto libre = espace_libre(dossier.chemin());
  ASSERT_TRUE(libre.has_value()) << libre.error();
  EXPECT_GT(*libre, 0u);

  // Two missing levels, so neither the folder nor its parent exists; the error must name the path.
  const auto absent = espace_libre(dossier / "absent" / "encore");
  ASSERT_FALSE(absent.has_value());
  EXPECT_NE(absent.error().find("absent"), std::string::npos) << absent.error();
}

}  // namespace
}  // namespace pelmorane::plateforme
