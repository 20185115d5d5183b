// Guest journeys in the program, under a private X server, against the simulated engine on
// its real port: each journey leaves a screenshot per screen and a contact sheet in
// build/artefacts/parcours, so that a reviewer can look at it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>


#include "parcours_dans_la_borne.h"

namespace pelmorane::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

TEST_F(ParcoursDansLaBorne, moteur_tue_en_pleine_prise_de_vue_ecran_de_relance_puis_accueil) {
  auto borne = lancer();
  AlbumDuParcours album(*borne, "moteur-tue-en-plein-parcours");
  ASSERT_TRUE(attendre_la_route(*borne, "/booth/idle", 60s)) << diagnostic(*borne);
  ASSERT_TRUE(attendre_le_marqueur(*borne, "cadre-du-booth", 30s)) << diagnostic(*borne);
  EXPECT_TRUE(album.photographier("accueil"));

  aller_a(*borne, "/booth/capture");
  ASSERT_TRUE(attendre_la_route(*borne, "/booth/capture", 30s)) << diagnostic(*borne);
  EXPECT_TRUE(album.photographier("prise-de-vue"));

  // The guest must not be left on the capture screen.
  tuer_le_moteur_jusqu_a_la_relance(*borne, album);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(attendre_le_marqueur(*borne, "cadre-du-booth", 45s)) << diagnostic(*borne);
  EXPECT_EQ(route(*borne), "/booth/idle");
  EXPECT_TRUE(album.photographier("accueil-apres-la-relance"));
  EXPECT_TRUE(album.planche());
  quitter(*borne);
}

}  // namespace
}  // namespace pelmorane::test
