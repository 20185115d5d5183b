// The first whole guest journey in the program, under a private X server, against the
// simulated engine: home, capture of an AI photo, preview, format, creation, results, print
// confirmation, printing, thank-you and back home. A screenshot per screen and a contact
// sheet are kept in build/artefacts/parcours/livraison-entiere.
#include <gtest/gtest.h>

#include "journees_des_invites.h"
#include "parcours_dans_la_borne.h"

namespace pelmorane::test {
namespace {

using namespace std::chrono_literals;

TEST_F(ParcoursDansLaBorne, livraison_de_l_accueil_au_remerciement_puis_accueil) {
  const auto& journee = journee_des_invites("livraison-entiere");
  auto borne = lancer(journee.controle, [&](Borne& b) { preparer_la_journee(b, journee); });
  AlbumDuParcours album(*borne, journee.nom);

  ASSERT_TRUE(attendre_le_marqueur(*borne, "idle-root", 60s)) << diagnostic(*borne);
  ASSERT_TRUE(attendre_le_marqueur(*borne, "touch-hint", 30s)) << diagnostic(*borne);
  const auto fait = parcourir(*borne, &album, journee.gestes, journee.patience, journee.saisies);
  EXPECT_TRUE(album.planche());
  ASSERT_TRUE(fait.revenu_a_l_accueil) << "bloqué sur " << fait.bloque_sur << "\n" << diagnostic(*borne);
  EXPECT_EQ(fait.ecrans, journee.ecrans);
  // Every screen of the delivery is drawn by its own page, none by the stand-in.
  EXPECT_TRUE(fait.provisoires.empty()) << ::testing::PrintToString(fait.provisoires);

  EXPECT_EQ(requetes_du_moteur(*borne, "/api/v1/session/format"), 1u);
  EXPECT_EQ(requetes_du_moteur(*borne, "/api/v1/generation/start"), 1u);
  EXPECT_EQ(requetes_du_moteur(*borne, "/api/v1/delivery/print"), 1u);
  quitter(*borne);
}

}  // namespace
}  // namespace pelmorane::test
