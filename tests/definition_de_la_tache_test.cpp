/*
 * Checks the text of the scheduled task's XML definition and the test that tells whether a
 * registered definition is still good. The date and the escaping are checked alone first, then the
 * whole document against a reference file, then with awkward values in each place. The last table
 * edits a fresh definition one detail at a time, to show which differences call for a new
 * registration and which do not.
 */
#include "tache_planifiee/definition_de_la_tache.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "outils.h"

namespace pelmorane::tache_planifiee {
namespace {

using namespace std::chrono;

system_clock::time_point instant(std::int64_t secondes) { return system_clock::time_point(seconds(secondes)); }

// The day changes at midnight UTC: 1735776000 is 20090 whole days of 86400 seconds, and one second
// less still belongs to the day before. Instants before the epoch are held at 1970-01-01.
TEST(DefinitionDeLaTache, date_en_texte_en_utc) {
  const struct {
    std::int64_t secondes;
    const char* attendu;
  } cas[] = {
      {1735775999, "2025-01-01"},   // 2025-01-01T23:59:59Z
      {1735776000, "2025-01-02"},   // one second later
      {-1, "1970-01-01"},           // before the epoch
      {-86400 * 400, "1970-01-01"},
      {0, "1970-01-01"},
      {1709164800, "2024-02-29"},   // leap day
      {1741305600, "2025-03-07"},
      {951782400, "2000-02-29"},    // leap year divisible by 400
      {4107542400, "2100-03-01"},   // 2100 is not a leap year
      {4102444799, "2099-12-31"},
  };
  for (const auto& c : cas) EXPECT_EQ(date_en_texte(instant(c.secondes)), c.attendu) << c.secondes;
}

TEST(DefinitionDeLaTache, echappement_des_cinq_caracteres) {
  EXPECT_EQ(echapper_pour_xml(""), "");
  // The text is escaped in one pass: the ampersands that the entities bring in are not escaped in
  // their turn.
  EXPECT_EQ(echapper_pour_xml("\"&'<>"), "&quot;&amp;&apos;&lt;&gt;");
  EXPECT_EQ(echapper_pour_xml("A&B\\O'Neil"), "A&amp;B\\O&apos;Neil");
  // Controls and non-ASCII pass unchanged, and an entity already there is escaped again.
  EXPECT_EQ(echapper_pour_xml("\t\x01été&amp;"), "\t\x01été&amp;amp;");
}

TEST(DefinitionDeLaTache, le_texte_est_celui_du_fichier_de_reference) {
  // Found from this source's own path as compiled, so the source tree must be there when the test
  // runs. A wanted change to the XML has to be made in this file too.
  const auto reference = std::filesystem::path(__FILE__).parent_path() / "attendus" / "tache_planifiee.xml";
  EXPECT_EQ(xml_de_la_tache("C:\\Users\\A&B\\AppData\\Local\\Pelmorane\\pelmorane.exe", "POSTE\\O'Neil", "2025-03-07"),
            test::lire_le_fichier(reference));
}

TEST(DefinitionDeLaTache, valeurs_inserees_echappees) {
  // The values are inserted without being checked, only escaped: even the malformed date "2025<"
  // goes in, followed by T00:00:00.
  const auto xml = xml_de_la_tache("/opt/<x>/p\"q", "a<b>", "2025<");
  EXPECT_NE(xml.find("<Command>\"/opt/&lt;x&gt;/p&quot;q\"</Command>"), std::string::npos);
  EXPECT_EQ(xml.find("<x>"), std::string::npos);
  EXPECT_NE(xml.find("<StartBoundary>2025&lt;T00:00:00</StartBoundary>"), std::string::npos);
  // The user in both places.
  std::size_t n = 0;
  // The search starts again one character past each match, so the loop counts every occurrence and
  // ends at npos.
  for (auto i = xml.find("<UserId>a&lt;b&gt;</UserId>"); i != std::string::npos; i = xml.find("<UserId>a&lt;b&gt;</UserId>", i + 1)) ++n;
  EXPECT_EQ(n, 2u);
  // Lines end with a bare line feed, with no carriage return anywhere.
  EXPECT_EQ(xml.find('\r'), std::string::npos);
}

TEST(DefinitionDeLaTache, tache_deja_a_jour_selon_la_definition_enregistree) {
  const std::string programme = "C:\\Users\\A&B\\AppData\\Local\\Pelmorane\\pelmorane.exe";
  const std::string fraiche = xml_de_la_tache(programme, "bob", "2025-03-07");
  // Changes the first match only. If the text sought is no longer in the definition, find gives
  // npos and replace throws, so a row can't pass on an unchanged definition.
  auto remplacer = [](std::string texte, const std::string& avant, const std::string& apres) {
    texte.replace(texte.find(avant), avant.size(), apres);
    return texte;
  };
  // Date, user, letter case (accented letters too) and quotes written as entities don't matter.
  // The revision marker, the arguments and the program's path do. A bare ampersand, which is not
  // valid XML, counts as out of date, as does having no definition.
  const struct {
    const char* cas;
    std::optional<std::string> enregistree;
    std::string programme;
    bool attendu;
  } cas[] = {
      {"la meme definition", fraiche, programme, true},
      {"autre date, autre utilisateur", xml_de_la_tache(programme, "DOM\\alice", "2020-01-01"), programme, true},
      {"autre casse de la commande", xml_de_la_tache("c:\\USERS\\a&b\\appdata\\local\\pelmorane\\PELMORANE.EXE", "bob", "2025-03-07"),
       programme, true},
      {"casse non ASCII", xml_de_la_tache("C:\\Élodie\\Pelmorane\\p.exe", "bob", "2025-03-07"), "C:\\élodie\\pelmorane\\P.exe", true},
      {"guillemets reecrits en entites",
       remplacer(fraiche, "<Command>\"C:\\Users\\A&amp;B\\AppData\\Local\\Pelmorane\\pelmorane.exe\"</Command>",
                 "<Command>&quot;C:\\Users\\A&amp;B\\AppData\\Local\\Pelmorane\\pelmorane.exe&quot;</Command>"),
       programme, true},
      {"autre marqueur de revision", remplacer(fraiche, "pelmorane-envoi-3", "pelmorane-envoi-2"), programme, false},
      {"arguments de plus", remplacer(fraiche, "--envoi-seul</Arguments>", "--envoi-seul --autre</Arguments>"), programme,
       false},
      {"une autre copie du programme", xml_de_la_tache("D:\\Pelmorane\\pelmorane.exe", "bob", "2025-03-07"), programme,
       false},
      {"esperluette non echappee", remplacer(fraiche, "A&amp;B", "A&B"), programme, false},
      {"aucune definition", std::nullopt, programme, false},
  };
  for (const auto& c : cas) EXPECT_EQ(tache_deja_a_jour(c.enregistree, c.programme), c.attendu) << c.cas;
}

}  // namespace
}  // namespace pelmorane::tache_planifiee
