// Guest journeys in the program, each screen drawn by the kiosk's web engine compared with
// the same screen drawn by Debian's headless Chromium at the same size: a page right only in
// a newer engine than the one the kiosk ships fails here. The images, and the differing
// pixels in red, are kept in build/artefacts/comparaison/<journey>-<size>/.
#include <gtest/gtest.h>

#include "comparaison_avec_chromium.h"
#include "journees_des_invites.h"
#include "parcours_dans_la_borne.h"

namespace pelmorane::test {
namespace {

struct CasCompare {
  std::string journee;
  TailleDEcran taille;
  std::string nom() const { return journee + "-" + taille.nom(); }
};

std::ostream& operator<<(std::ostream& flux, const CasCompare& cas) { return flux << cas.nom(); }

class ParcoursComparesAChromium : public ParcoursDansLaBorne, public ::testing::WithParamInterface<CasCompare> {};

TEST_P(ParcoursComparesAChromium, chaque_ecran_dessine_comme_dans_chromium) {
  const auto& cas = GetParam();
  const auto& journee = journee_des_invites(cas.journee);
  auto borne = lancer(journee.controle, [&](Borne& b) { preparer_la_journee(b, journee); });
  attendre_l_accueil_en_direct(*borne);
  ComparaisonAvecChromium comparaison(std::filesystem::path(PELMORANE_ARTEFACTS) / "comparaison" / cas.nom(),
                                      PELMORANE_PAGES, cas.taille);
  ASSERT_TRUE(comparaison.dimensionner(*borne));
  AlbumDuParcours album(*borne, "compare-" + cas.nom());
  album.apres_chaque_ecran([&](const std::string& ecran) { (void)comparaison.comparer(*borne, ecran); });
  const auto fait = parcourir(*borne, &album, journee.gestes, journee.patience, journee.saisies);
  EXPECT_TRUE(fait.revenu_a_l_accueil) << "bloqué sur " << fait.bloque_sur << "\n" << diagnostic(*borne);
  EXPECT_EQ(fait.ecrans, journee.ecrans);

  ASSERT_FALSE(comparaison.ecarts().empty());
  for (const auto& ecart : comparaison.ecarts()) {
    EXPECT_EQ(ecart.probleme, "") << ecart.ecran;
    EXPECT_LE(ecart.part(), kPartDePixelsToleree)
        << ecart.ecran << " : " << ecart.differents << " pixels sur " << ecart.compares << " diffèrent de plus de "
        << kEcartDeCanalTolere << "/255 entre la borne et chromium (voir artefacts/comparaison/" << cas.nom() << ")";
  }
  quitter(*borne);
}

INSTANTIATE_TEST_SUITE_P(
    Tailles, ParcoursComparesAChromium,
    ::testing::Values(CasCompare{"photo-sans-ia", {1920, 1080}}, CasCompare{"photo-sans-ia", {1080, 1920}},
                      CasCompare{"photo-sans-ia", {1280, 720}}),
    [](const auto& info) {
      std::string nom = info.param.nom();
      std::replace(nom.begin(), nom.end(), '-', '_');
      return nom;
    });

}  // namespace
}  // namespace pelmorane::test
