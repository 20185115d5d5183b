/*
 * Checks the three answers of the lock probe (unreadable, held, free) and the two ways taking the
 * lock can go without getting it. The holder is either a helper process, which can be killed, or
 * another descriptor of the test process itself. Each test gets its own temporary folder and lock
 * path, and the lock file does not exist at the start.
 */
#include "plateforme/verrou_de_fichier.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "outils.h"
#include "processus_aide.h"

namespace pelmorane::plateforme {
namespace {

namespace fs = std::filesystem;

class VerrouDeFichier : public ::testing::Test {
 protected:
  test::DossierTemporaire dossier_;
  fs::path fichier_ = dossier_ / "moteur.verrou";
};

TEST_F(VerrouDeFichier, fichier_absent_ou_illisible) {
  EXPECT_EQ(tester_le_verrou(fichier_), EtatDuVerrou::Illisible);
  EXPECT_FALSE(fs::exists(fichier_)) << "le test ne crée pas le fichier";
  EXPECT_EQ(tester_le_verrou(dossier_ / "absent" / "moteur.verrou"), EtatDuVerrou::Illisible);
}

TEST_F(VerrouDeFichier, tenu_par_un_autre_processus_puis_libere_a_sa_mort) {
  test::ProcessusAide moteur("tenir_le_verrou", {fichier_.string()});
  // The helper prints this line when it has the lock; probing before reading it would race with
  // its start.
  ASSERT_EQ(moteur.lire_une_ligne(), "tenu");
  EXPECT_EQ(tester_le_verrou(fichier_), EtatDuVerrou::Tenu);
  auto ici = prendre_le_verrou(fichier_);
  // Two layers to read: the outer value says that the attempt itself worked, the inner one is
  // empty when someone else holds the lock.
  ASSERT_TRUE(ici.has_value()) << ici.error();
  EXPECT_FALSE(ici->has_value()) << "un second moteur trouve le verrou pris";

  moteur.tuer();
  EXPECT_EQ(tester_le_verrou(fichier_), EtatDuVerrou::Libre);
}

TEST_F(VerrouDeFichier, tenu_par_un_autre_descripteur_de_ce_processus) {
  auto tenu = prendre_le_verrou(fichier_);
  ASSERT_TRUE(tenu.has_value() && tenu->has_value());
  EXPECT_EQ(tester_le_verrou(fichier_), EtatDuVerrou::Tenu);
  // Closing another descriptor of the same file drops nothing (a process-wide lock would
  // vanish here).
  const int autre = ::open(fichier_.c_str(), O_RDONLY);
  ::close(autre);
  EXPECT_EQ(tester_le_verrou(fichier_), EtatDuVerrou::Tenu);
  tenu->reset();
  EXPECT_EQ(tester_le_verrou(fichier_), EtatDuVerrou::Libre);
}

TEST_F(VerrouDeFichier, un_fichier_libre_reste_libre_apres_le_test) {
  test::ecrire_le_fichier(fichier_, "");
  EXPECT_EQ(tester_le_verrou(fichier_), EtatDuVerrou::Libre);
  // Asked twice because a probe that kept the lock it tried would make the second answer `Tenu`.
  EXPECT_EQ(tester_le_verrou(fichier_), EtatDuVerrou::Libre);
  test::ProcessusAide moteur("tenir_le_verrou", {fichier_.string()});
  EXPECT_EQ(moteur.lire_une_ligne(), "tenu");
}

TEST_F(VerrouDeFichier, prendre_le_verrou_d_un_dossier_absent_est_une_erreur) {
  const auto resultat = prendre_le_verrou(dossier_ / "absent" / "moteur.verrou");
  ASSERT_FALSE(resultat.has_value());
  EXPECT_NE(resultat.error().find("absent"), std::string::npos) << resultat.error();
}

}  // namespace
}  // namespace pelmorane::plateforme
