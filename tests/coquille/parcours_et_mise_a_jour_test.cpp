// An update offered by the cloud while guests use the kiosk, in the test build of the
// program (its update settings point at a local HTTPS update server with a key and an
// authority made by the test): a background round during a guest journey leaves the update
// alone; back at the home screen, the next round downloads it and the kiosk installs it,
// turning the next guest away meanwhile.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "mises_a_jour_d_essai.h"
#include "parcours_dans_la_borne.h"

namespace pelmorane::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// Whether the program runs a thread of that name (the system's, cut to 15 bytes).
bool fil_du_programme(const Borne& borne, const std::string& nom) {
  std::error_code erreur;
  for (const auto& tache : fs::directory_iterator("/proc/" + std::to_string(borne.pid()) + "/task", erreur))
    if (lire_si_present(tache.path() / "comm") == nom + "\n") return true;
  return false;
}

class ParcoursEtMiseAJour : public ParcoursDansLaBorne, public MisesAJourDEssai {
 protected:
  // Version 0.9.7, signed, not mandatory (the start-up offers only what the background kept).
  void publier() {
    const std::string paquet = installeur() + std::string(64 * 1024, '#');
    MisesAJourDEssai::publier(Route{200, paquet}, paquet, false);
  }
};

TEST_F(ParcoursEtMiseAJour, offerte_entre_deux_parcours_jamais_pendant) {
  publier();
  // The guest leaves the first screen after the home screen untouched: the journey timer
  // brings the kiosk back home, as it does for a guest who walks away.
  auto scenario = scenario_de_demonstration();
  regler_l_ecran(scenario, "language_selection", {{"timeout_seconds", 15}});
  auto borne = lancer(json::object(), [&](Borne& b) {
    preparer(b);
    jouer_le_scenario(b, scenario);
  });
  AlbumDuParcours album(*borne, "mise-a-jour-entre-deux-parcours");
  ASSERT_TRUE(attendre_la_route(*borne, "/booth/idle", 60s)) << diagnostic(*borne);
  ASSERT_TRUE(attendre_le_marqueur(*borne, "idle-root", 30s)) << diagnostic(*borne);
  // The home screen's clean-up of a previous journey ends with the camera's warm-up: a token
  // taken before it would be cleared by its reconciliation.
  ASSERT_TRUE(attendre([&] { return requetes_du_moteur(*borne, "/api/v1/camera/start") > 0; }, 30s))
      << borne->journal_du_moteur();
  EXPECT_TRUE(album.photographier("accueil"));

  // A guest touches the home screen: the journey takes its token and goes on.
  ASSERT_TRUE(toucher(*borne, "idle-root")) << diagnostic(*borne);
  ASSERT_TRUE(devtools::attendre(borne->page(), "location.pathname !== '/booth/idle'", 20s)) << diagnostic(*borne);
  const auto ecran_du_parcours = route(*borne);
  EXPECT_EQ(requetes_du_moteur(*borne, "/api/v1/session/start"), 1u);
  EXPECT_TRUE(album.photographier("parcours-en-cours"));

  // A background round now, on the back-office's request: the cloud is asked and offers
  // 0.9.7, and nothing is downloaded while the guest is there.
  const auto verifications = requetes_du_serveur(kVerification);
  EXPECT_EQ(borne->invoquer("relire_la_mise_a_jour_en_fond"), (json{{"ok", true}, {"valeur", nullptr}}));
  ASSERT_TRUE(attendre([&] { return requetes_du_serveur(kVerification) > verifications; }, 30s))
      << diagnostic(*borne);
  // The round's thread ends once it has decided; a download would have started by then.
  ASSERT_TRUE(attendre([&] { return !fil_du_programme(*borne, "maj-en-fond-rel"); }, 60s)) << diagnostic(*borne);
  EXPECT_EQ(requetes_du_serveur(kPaquet), 0u);
  EXPECT_EQ(borne->invoquer("mise_a_jour_telechargee"), (json{{"ok", true}, {"valeur", nullptr}}));
  EXPECT_THAT(borne->journal_du_programme(), ::testing::Not(::testing::HasSubstr("[maj-auto] telechargement en fond")));
  // Nor may the page's own installation take the kiosk from the guest.
  EXPECT_EQ(borne->invoquer("acquire_update_lock"), (json{{"ok", false}, {"valeur", "busy_parcours"}}));
  EXPECT_EQ(route(*borne), ecran_du_parcours) << "le parcours de l'invité continue";

  // The guest walks away; back home, the journey is over for the gate too.
  ASSERT_TRUE(attendre_la_route(*borne, "/booth/idle", 45s)) << diagnostic(*borne);
  ASSERT_TRUE(attendre_le_marqueur(*borne, "idle-root", 30s)) << diagnostic(*borne);
  EXPECT_TRUE(album.photographier("accueil-apres-le-parcours"));
  // The next round downloads and keeps the package; a round asked before the home screen's
  // reconciliation still sees the journey, so the request is repeated until one takes it.
  ASSERT_TRUE(attendre(
      [&] {
        if (borne->invoquer("mise_a_jour_telechargee")["valeur"] == "0.9.7") return true;
        (void)borne->invoquer("relire_la_mise_a_jour_en_fond");
        std::this_thread::sleep_for(2s);
        return false;
      },
      60s))
      << diagnostic(*borne);
  EXPECT_THAT(borne->journal_du_programme(),
              ::testing::HasSubstr("[maj-auto] telechargement en fond de la version 0.9.7 (priorite basse)"));

  // The kiosk installs it between guests as its update flow does: the lock first, which
  // the home screen shows and which turns the next guest away.
  ASSERT_EQ(borne->invoquer("acquire_update_lock"), (json{{"ok", true}, {"valeur", nullptr}})) << diagnostic(*borne);
  ASSERT_TRUE(attendre_le_marqueur(*borne, "maintenance", 30s)) << diagnostic(*borne);
  const auto debuts = requetes_du_moteur(*borne, "/api/v1/session/start");
  ASSERT_TRUE(toucher(*borne, "idle-root"));
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(route(*borne), "/booth/idle");
  EXPECT_EQ(requetes_du_moteur(*borne, "/api/v1/session/start"), debuts) << "aucune séance pendant la mise à jour";
  EXPECT_TRUE(album.photographier("accueil-en-maintenance"));
  EXPECT_TRUE(album.planche());

  EXPECT_EQ(borne->invoquer("backend_is_quiet_now"), (json{{"ok", true}, {"valeur", true}}));
  EXPECT_EQ(borne->invoquer("shutdown_backend_for_update"), (json{{"ok", true}, {"valeur", nullptr}}));
  // The install ends the program: its reply may never come.
  (void)borne->page().evaluer(
      "window.__VANTOR_INTERNALS__.invoke('installer_la_mise_a_jour_telechargee', {version: '0.9.7'}), true");
  EXPECT_EQ(borne->attendre_la_fin(30s), 0) << borne->sortie();
  ASSERT_TRUE(attendre([&] { return fs::exists(releve()); }, 30s)) << borne->journal_du_programme();
  EXPECT_THAT(lire_le_fichier(releve()), ::testing::HasSubstr("argument=--passive\n"));
  EXPECT_EQ(requetes_du_serveur(kPaquet), 1u) << "le paquet gardé, pas téléchargé une seconde fois";
}

}  // namespace
}  // namespace pelmorane::test
