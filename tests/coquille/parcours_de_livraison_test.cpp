// The first whole guest journey in the program, under a private X server, against the
// simulated engine: home, capture of an AI photo, preview, format, creation, results, print
// confirmation, printing, thank-you and back home. A screenshot per screen and a contact
// sheet are kept in build/artefacts/parcours/livraison-entiere.
#include <gtest/gtest.h>

#include "parcours_dans_la_borne.h"

namespace pelmorane::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

TEST_F(ParcoursDansLaBorne, livraison_de_l_accueil_au_remerciement_puis_accueil) {
  auto scenario = scenario_de_demonstration();
  regler_l_ecran(scenario, "idle", {{"options", {{"enabled_capture_modes", {"photo_ia"}}}}});
  regler_l_ecran(scenario, "capture", {{"options", {{"countdown_first_capture", 1}, {"countdown_next_captures", 1}}}});
  regler_l_ecran(scenario, "format_choice", {{"options", {{"enabled_formats", {"landscape", "portrait"}}}}});
  regler_l_ecran(scenario, "printing", {{"options", {{"next_screen", "thank_you"}, {"duration_seconds", 2}}}});
  regler_l_ecran(scenario, "thank_you", {{"options", {{"duration_seconds", 3}}}});
  scenario["parcours"]["idle"] = {{"next", "capture"}};
  scenario["parcours"]["preview"] = {{"next", "format_choice"}, {"previous", "capture"}};
  scenario["parcours"]["format_choice"] = {{"next", "processing"}, {"previous", "preview"}};
  auto borne = lancer(json::object(), [&](Borne& b) { jouer_le_scenario(b, scenario); });
  AlbumDuParcours album(*borne, "livraison-entiere");

  ASSERT_TRUE(attendre_le_marqueur(*borne, "idle-root", 60s)) << diagnostic(*borne);
  ASSERT_TRUE(attendre_le_marqueur(*borne, "touch-hint", 30s)) << diagnostic(*borne);
  EXPECT_TRUE(album.photographier("accueil"));
  ASSERT_TRUE(toucher(*borne, "idle-root"));

  ASSERT_TRUE(attendre_le_marqueur(*borne, "bouton-de-prise", 30s)) << diagnostic(*borne);
  EXPECT_TRUE(album.photographier("capture"));
  ASSERT_TRUE(toucher(*borne, "bouton-de-prise"));
  ASSERT_TRUE(attendre_le_marqueur(*borne, "bouton-valider", 30s)) << diagnostic(*borne);
  EXPECT_TRUE(album.photographier("apercu"));
  ASSERT_TRUE(toucher(*borne, "bouton-valider"));

  ASSERT_TRUE(attendre_le_marqueur(*borne, "format-portrait", 30s)) << diagnostic(*borne);
  EXPECT_TRUE(album.photographier("format"));
  ASSERT_TRUE(toucher(*borne, "format-portrait"));
  ASSERT_TRUE(attendre_la_route(*borne, "/booth/processing", 30s)) << diagnostic(*borne);
  EXPECT_TRUE(album.photographier("creation"));

  ASSERT_TRUE(attendre_le_marqueur(*borne, "imprimer-transformed", 60s)) << diagnostic(*borne);
  EXPECT_EQ(route(*borne), "/booth/results");
  EXPECT_TRUE(album.photographier("resultats"));
  ASSERT_TRUE(toucher(*borne, "imprimer-transformed"));

  ASSERT_TRUE(attendre_le_marqueur(*borne, "bouton-imprimer", 30s)) << diagnostic(*borne);
  EXPECT_TRUE(album.photographier("confirmation-d-impression"));
  ASSERT_TRUE(toucher(*borne, "bouton-imprimer"));
  ASSERT_TRUE(attendre_le_marqueur(*borne, "ecran-d-impression", 30s)) << diagnostic(*borne);
  EXPECT_TRUE(album.photographier("impression"));

  ASSERT_TRUE(attendre_le_marqueur(*borne, "ecran-de-remerciement", 30s)) << diagnostic(*borne);
  EXPECT_TRUE(album.photographier("remerciement"));
  ASSERT_TRUE(attendre_la_route(*borne, "/booth/idle", 30s)) << diagnostic(*borne);
  ASSERT_TRUE(attendre_le_marqueur(*borne, "idle-root", 30s)) << diagnostic(*borne);
  EXPECT_TRUE(album.photographier("accueil-suivant"));

  EXPECT_EQ(requetes_du_moteur(*borne, "/api/v1/session/format"), 1u);
  EXPECT_EQ(requetes_du_moteur(*borne, "/api/v1/generation/start"), 1u);
  EXPECT_EQ(requetes_du_moteur(*borne, "/api/v1/delivery/print"), 1u);
  EXPECT_TRUE(album.planche());
  quitter(*borne);
}

}  // namespace
}  // namespace pelmorane::test
