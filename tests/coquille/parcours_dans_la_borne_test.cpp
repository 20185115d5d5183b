// Guest journeys in the program, under a private X server, against the simulated engine on
// its real port: each journey leaves a screenshot per screen and a contact sheet in
// build/artefacts/parcours, so that a reviewer can look at it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>

#include "album_du_parcours.h"
#include "borne_sous_xvfb.h"
#include "port_reel_du_moteur.h"

namespace pelmorane::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class ParcoursDansLaBorne : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ecran_.affichage().empty()) GTEST_SKIP() << "Xvfb n'a pas démarré";
    port_.emplace();
    ASSERT_TRUE(port_->libre());
  }

  // A kiosk in French on the engine's real port, on the booth's home screen.
  std::unique_ptr<Borne> lancer(json controle = json::object()) {
    auto borne = std::make_unique<Borne>(ecran_, std::move(controle), kPortDuMoteur);
    borne->ajouter("LANG=fr_FR.UTF-8");
    borne->lancer();
    return borne;
  }

  static std::string route(Borne& borne) {
    return borne.page().evaluer("location.pathname").value_or(json("")).get<std::string>();
  }
  static bool attendre_la_route(Borne& borne, const std::string& chemin, std::chrono::milliseconds patience) {
    return devtools::attendre(borne.page(), "location.pathname === " + json(chemin).dump(), patience);
  }
  static bool attendre_le_marqueur(Borne& borne, const std::string& marqueur, std::chrono::milliseconds patience) {
    return devtools::attendre(borne.page(), "document.querySelector('[data-testid=\"" + marqueur + "\"]') !== null",
                              patience);
  }
  // Where the journey stands, as the router sees it, without pressing through the screens
  // before it.
  static void aller_a(Borne& borne, const std::string& chemin) {
    (void)borne.page().evaluer("history.pushState(null, '', " + json(chemin).dump() +
                               "), dispatchEvent(new PopStateEvent('popstate')), true");
  }
  static std::string diagnostic(Borne& borne) {
    return "route : " + route(borne) + "\n--- journal du programme ---\n" + borne.journal_du_programme();
  }
  static void quitter(Borne& borne) {
    (void)borne.invoquer("quitter_par_la_croix");
    EXPECT_EQ(borne.attendre_la_fin(30s), 0) << borne.sortie();
  }

  EcranVirtuel ecran_;
  std::optional<PortReelDuMoteur> port_;
};

TEST_F(ParcoursDansLaBorne, moteur_tue_en_pleine_prise_de_vue_ecran_de_relance_puis_accueil) {
  auto borne = lancer();
  AlbumDuParcours album(*borne, "moteur-tue-en-plein-parcours");
  ASSERT_TRUE(attendre_la_route(*borne, "/booth/idle", 60s)) << diagnostic(*borne);
  ASSERT_TRUE(attendre_le_marqueur(*borne, "cadre-du-booth", 30s)) << diagnostic(*borne);
  EXPECT_TRUE(album.photographier("accueil"));

  aller_a(*borne, "/booth/capture");
  ASSERT_TRUE(attendre_la_route(*borne, "/booth/capture", 10s)) << diagnostic(*borne);
  EXPECT_TRUE(album.photographier("prise-de-vue"));

  // The relaunched engine answers /health only when the test says so: the restart screen
  // stays long enough to be seen, and the guest must not be left on the capture screen.
  const auto moteurs = borne->pids_du_moteur();
  ASSERT_EQ(moteurs.size(), 1u) << borne->journal_du_moteur();
  ASSERT_GT(moteurs.front(), 0);
  borne->ecrire_le_controle(json{{"sante", "404"}});
  ASSERT_EQ(::kill(moteurs.front(), SIGKILL), 0);
  ASSERT_TRUE(attendre_le_marqueur(*borne, "backend-gate-relance", 30s)) << diagnostic(*borne);
  EXPECT_TRUE(album.photographier("relance-du-moteur"));

  borne->ecrire_le_controle(json::object());
  ASSERT_TRUE(attendre_le_marqueur(*borne, "cadre-du-booth", 45s)) << diagnostic(*borne);
  EXPECT_EQ(route(*borne), "/booth/idle");
  EXPECT_TRUE(album.photographier("accueil-apres-la-relance"));
  EXPECT_TRUE(album.planche());
  quitter(*borne);
}

}  // namespace
}  // namespace pelmorane::test
