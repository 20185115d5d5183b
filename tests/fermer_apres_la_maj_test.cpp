/*
 * Tests the marker file that asks the first start after an update to close. The helper writes a
 * marker with a chosen age; the check then compares its content with a version and its
 * modification time with a given instant, and removes it whatever the answer. The last tests cover
 * a missing folder, left missing by the check but created when the marker is set.
 */
#include "maj_en_fond/fermer_apres_la_maj.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "outils.h"

namespace pelmorane::maj_en_fond {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kMarqueur = "fermer-apres-la-mise-a-jour";

// The marker with its modification time `age` before `maintenant`.
void poser(const fs::path& dossier, const std::string& contenu, std::chrono::nanoseconds age,
           plateforme::InstantMural maintenant) {
  // Written first: writing sets the modification time to now, which would wipe out the chosen age.
  test::ecrire_le_fichier(dossier / kMarqueur, contenu);
  const auto instant = std::chrono::time_point_cast<fs::file_time_type::duration>(
      std::chrono::file_clock::from_sys(maintenant - age));
  fs::last_write_time(dossier / kMarqueur, instant);
}

TEST(FermerApresLaMaj, contenu_et_age_du_marqueur) {
  // One instant serves both the marker's date and the check, so the case 100 ms under the limit
  // doesn't depend on how fast the test runs.
  const auto maintenant = std::chrono::system_clock::now();
  struct Cas {
    std::string contenu;
    std::chrono::nanoseconds age;
    bool attendu;
  };
  // Ten minutes is already too old: 599,900 ms passes, 600 s doesn't. An age of -1h gives a date
  // one hour ahead, still accepted. The bad byte has its own literal because "\xff0" would read
  // the 0 as another hex digit.
  const std::vector<Cas> cas{
      {"0.9.6", 10s, true},
      {" 0.9.6\r\n", 10s, true},
      {"0.9.6", 599900ms, true},
      {"0.9.6", 600s, false},
      {"0.9.6", -1h, true},  // dated in the future
      {"0.9.7", 10s, false},
      {"", 10s, false},
      {" \t\r\n", 10s, false},
      {"\xff" "0.9.6", 10s, false},  // not UTF-8
  };
  for (const auto& c : cas) {
    test::DossierTemporaire dossier;
    poser(dossier.chemin(), c.contenu, c.age, maintenant);
    EXPECT_EQ(fermer_apres_la_maj_demande(dossier.chemin(), "0.9.6", maintenant), c.attendu)
        << "« " << c.contenu << " » " << std::chrono::duration_cast<std::chrono::milliseconds>(c.age).count() << " ms";
    EXPECT_FALSE(fs::exists(dossier / kMarqueur)) << "le marqueur est retiré dans tous les cas";
  }
}

TEST(FermerApresLaMaj, seul_le_premier_demarrage_se_ferme) {
  test::DossierTemporaire dossier;
  const auto maintenant = std::chrono::system_clock::now();
  poser(dossier.chemin(), "0.9.6", 10s, maintenant);
  EXPECT_TRUE(fermer_apres_la_maj_demande(dossier.chemin(), "0.9.6", maintenant));
  // Same content and same instant: only the marker's removal by the first call changes the answer.
  EXPECT_FALSE(fermer_apres_la_maj_demande(dossier.chemin(), "0.9.6", maintenant));
}

TEST(FermerApresLaMaj, dossier_absent_ni_fermeture_ni_creation) {
  test::DossierTemporaire racine;
  const auto dossier = racine / "absent";
  EXPECT_FALSE(fermer_apres_la_maj_demande(dossier, "0.9.6", std::chrono::system_clock::now()));
  EXPECT_FALSE(fs::exists(dossier));
}

TEST(FermerApresLaMaj, pose_avec_les_dossiers_manquants) {
  test::DossierTemporaire racine;
  const auto dossier = racine / "a" / "b";
  ASSERT_TRUE(poser_fermer_apres_la_maj(dossier, "0.9.7"));
  EXPECT_EQ(test::lire_le_fichier(dossier / kMarqueur), "0.9.7");
  EXPECT_TRUE(fermer_apres_la_maj_demande(dossier, "0.9.7", std::chrono::system_clock::now()));
}

}  // namespace
}  // namespace pelmorane::maj_en_fond
