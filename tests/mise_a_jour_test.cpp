/*
 * Checks the decisions made about an update before it is installed, all on plain texts without
 * network or files. Version texts are parsed and ordered first; the same notion of version then
 * serves to compare a package's signed comment with the offered version, and to decide whether a
 * server's answer offers something newer than the current one. The error texts are compared whole
 * in the last two groups, so rewording a message means changing the tables too.
 */
#include "commun/mise_a_jour.h"

#include <gtest/gtest.h>

#include <optional>

namespace pelmorane::mise_a_jour {
namespace {

// Both texts must be valid versions: the parsing results are dereferenced without a check. The
// sign of the result gives the order, and 0 means equal rank.
int comparer_les_textes(const std::string& a, const std::string& b) {
  return comparer(*lire_la_version(a), *lire_la_version(b));
}

TEST(VersionSemantique, ordre) {
  // Each one strictly before the next (semver.org's example, and numbers past one digit).
  const std::vector<std::string> ordre{"0.9.6",       "0.9.7-alpha",   "0.9.7-alpha.1", "0.9.7-alpha.beta",
                                       "0.9.7-beta",  "0.9.7-beta.2",  "0.9.7-beta.11", "0.9.7-rc.1",
                                       "0.9.7",       "0.9.10",        "0.10.0",        "1.0.0",
                                       "18446744073709551615.0.0"};
  // Each neighbouring pair is compared both ways, so a comparison that is not symmetrical fails.
  // The pairs cover the traps of semver: a number ranks below a word ("alpha.1" before
  // "alpha.beta"), numbers are not compared as text ("beta.2" before "beta.11"), and a pre-release
  // comes before its release.
  for (std::size_t i = 0; i + 1 < ordre.size(); ++i) {
    EXPECT_LT(comparer_les_textes(ordre[i], ordre[i + 1]), 0) << ordre[i] << " < " << ordre[i + 1];
    EXPECT_GT(comparer_les_textes(ordre[i + 1], ordre[i]), 0) << ordre[i + 1] << " > " << ordre[i];
  }
  EXPECT_EQ(comparer_les_textes("0.9.7+build.5", "0.9.7"), 0) << "les métadonnées ne comptent pas";
}

TEST(VersionSemantique, textes_refuses) {
  // Nothing is trimmed or repaired: a space, a leading "v", a zero before a number or an empty
  // identifier is enough for a refusal. The long number is 2^64, one more than the largest value
  // accepted in the order test above, so it must be refused rather than wrap round to 0.
  for (const char* texte : {"", "0.9", "0.9.7.1", "v0.9.7", "0.09.7", "0.9.7-", "0.9.7-01", "0.9.7-a..b", "0.9.7+",
                            "0.9.7 ", " 0.9.7", "-1.0.0", "0.9.x", "18446744073709551616.0.0", "0.9.7-é"})
    EXPECT_FALSE(lire_la_version(texte)) << texte;
  // "Simple" is stricter than valid: the two refused texts below can be parsed as versions, but
  // carry more than x.y.z.
  EXPECT_TRUE(est_une_version_simple("10.20.30"));
  EXPECT_FALSE(est_une_version_simple("0.9.7-beta"));
  EXPECT_FALSE(est_une_version_simple("0.9.7+1"));
}

// The trusted comment of a genuine signature of an older package names that version: such a
// package is not the offered one. A comment that names no version passes.
TEST(VersionSignee, commentaires_de_confiance) {
  struct Cas {
    std::string commentaire;
    std::string offerte;
    // The complete refusal text; empty when the package must pass.
    std::optional<std::string> refus;
  };
  const std::vector<Cas> cas{
      // minisign's default comment, the version from the file name (the dot before the
      // extension is not part of it).
      {"timestamp:1734500000\tfile:Pelmorane_0.9.7.paquet\thashed", "0.9.7", std::nullopt},
      {"timestamp:1734500000\tfile:Pelmorane_0.9.0.paquet\thashed", "9.9.9", "version signée 0.9.0, offerte 9.9.9"},
      {"timestamp:1734500000\tfile:paquet.bin", "9.9.9", std::nullopt},
      {"", "0.9.7", std::nullopt},
      {"version 0.9.7.", "0.9.7", std::nullopt},
      {"v0.9.7", "0.9.8", "version signée 0.9.7, offerte 0.9.8"},
      {"0.9.6 puis 0.9.7", "0.9.7", std::nullopt},
      {"0.9.5 et 0.9.6", "0.9.7", "version signée 0.9.5 ou 0.9.6, offerte 0.9.7"},
      // Not a plain x.y.z: no version named.
      {"build 0.9.7.1 du 12.03", "0.9.8", std::nullopt},
      {"1.2..3", "0.9.8", std::nullopt},
      // A pre-release or a build is compared by its x.y.z core.
      {"file:Pelmorane_1.0.0-beta.2.paquet", "1.0.0-beta.2", std::nullopt},
      {"file:Pelmorane_0.9.0.paquet", "1.0.0-beta.2", "version signée 0.9.0, offerte 1.0.0-beta.2"},
      {"file:Pelmorane_1.0.0.paquet", "1.0.0+42", std::nullopt},
      // Leading zeros are another text.
      {"file:Pelmorane_00.9.7.paquet", "0.9.7", "version signée 00.9.7, offerte 0.9.7"},
  };
  for (const auto& c : cas) {
    const auto controle = controler_la_version_signee(c.commentaire, c.offerte);
    // Brings both outcomes to one optional text, success becoming empty, so a single comparison
    // covers acceptance and the exact refusal. error() is read only on failure.
    EXPECT_EQ(controle ? std::nullopt : std::optional(controle.error()), c.refus) << c.commentaire;
  }
}

TEST(ReponseDeVerification, lecture) {
  const std::string complete =
      R"({"version":"0.9.7","notes":"Corrections","pub_date":"2026-12-01T10:00:00Z","url":"https://maj/p","signature":"c2ln","is_mandatory":true})";
  struct Cas {
    std::string nom;
    std::uint16_t statut;
    std::string corps;
    std::optional<std::string> erreur;  // else: the offered version, or none
    std::optional<std::string> version;
  };
  // The order of the checks shows in the cases. The status comes before the body: a 500 is an
  // error even with a complete description. The version comes before the other fields: "0.9.6"
  // alone, without address or signature, is simply no update, whereas "0.9.7" without an address
  // is an error.
  const std::vector<Cas> cas{
      {"mise à jour offerte", 200, complete, std::nullopt, "0.9.7"},
      {"204 : rien de publié", 204, "", std::nullopt, std::nullopt},
      {"la version courante elle-même", 200, R"({"version":"0.9.6"})", std::nullopt, std::nullopt},
      {"une version plus ancienne", 200, R"({"version":"0.9.5","url":"https://maj/p","signature":"c2ln"})",
       std::nullopt, std::nullopt},
      {"une pré-version de la version courante", 200, R"({"version":"0.9.6-rc.1","url":"u","signature":"s"})",
       std::nullopt, std::nullopt},
      {"pas du JSON", 200, "<html>maintenance</html>", "réponse de vérification illisible (pas du JSON)", std::nullopt},
      {"un tableau", 200, "[]", "réponse de vérification illisible (pas un objet JSON)", std::nullopt},
      {"sans version", 200, R"({"url":"https://maj/p","signature":"c2ln"})", "réponse de vérification sans version",
       std::nullopt},
      {"version en nombre", 200, R"({"version":97})", "réponse de vérification sans version", std::nullopt},
      {"version illisible", 200, R"({"version":"0.9.7.1"})", "version publiée illisible « 0.9.7.1 »", std::nullopt},
      {"sans adresse", 200, R"({"version":"0.9.7","signature":"c2ln"})",
       "réponse de vérification sans adresse de téléchargement (url)", std::nullopt},
      {"sans signature", 200, R"({"version":"0.9.7","url":"https://maj/p"})", "réponse de vérification sans signature",
       std::nullopt},
      {"statut 500", 500, complete, "le service des mises à jour a répondu 500", std::nullopt},
      {"statut 404", 404, "", "le service des mises à jour a répondu 404", std::nullopt},
  };
  for (const auto& c : cas) {
    // Three outcomes are possible: an error, a success with no update, and a success with an
    // offer. The current version is 0.9.6 in each case, so 0.9.6-rc.1 counts as older.
    const auto lue = lire_la_reponse_de_verification(c.statut, c.corps, "0.9.6");
    if (c.erreur) {
      ASSERT_FALSE(lue) << c.nom;
      EXPECT_EQ(lue.error(), *c.erreur) << c.nom;
      // There is no value to read after an expected error.
      continue;
    }
    ASSERT_TRUE(lue) << c.nom << " : " << lue.error();
    // The outer result is known to be a success here; the inner optional is tested before its
    // version is read.
    EXPECT_EQ(*lue ? std::optional((*lue)->version) : std::nullopt, c.version) << c.nom;
  }

  // The first star opens the result, the second the optional offer. This is the same call as the
  // table's first case, which expects both to be filled.
  const auto offerte = **lire_la_reponse_de_verification(200, complete, "0.9.6");
  EXPECT_EQ(offerte.version_courante, "0.9.6");
  EXPECT_EQ(offerte.notes, "Corrections");
  EXPECT_EQ(offerte.date, "2026-12-01T10:00:00Z");
  EXPECT_EQ(offerte.adresse, "https://maj/p");
  EXPECT_EQ(offerte.signature, "c2ln");
  // This field has no member of its own among those read above, so it is reached through the raw
  // JSON kept with the offer.
  EXPECT_EQ(offerte.brut.at("is_mandatory"), true) << "la description brute garde tout";
}

}  // namespace
}  // namespace pelmorane::mise_a_jour
