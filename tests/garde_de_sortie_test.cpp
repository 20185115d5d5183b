/*
 * Checks when closing the back-office window quits the program, and what a second launch does to
 * the running one. Window events go through on_window_event on a fake booth, which records window
 * operations and exits in order. The guard keeps the time of a first close request between events,
 * so an armed guard quits only on a second request made soon enough. The exit flags and the
 * supervisor's background mode take precedence over it, both for closing and for a second launch.
 */
#include "coquille/garde_de_sortie.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "borne_factice.h"
#include "plateforme/journal.h"

namespace pelmorane::garde_de_sortie {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// One booth with its guard and flags, starting unarmed with the kiosk and back-office windows
// open. Opening them leaves no trace in operations(), so the expected lists begin with what a test
// does.
struct Scene {
  test::BorneFactice borne;
  GardeDeSortie garde;
  evenements_d_execution::DrapeauxDeSortie drapeaux;

  Scene() {
    borne.sup.emplace();
    borne.ouvrir("main");
    borne.ouvrir("backoffice");
  }
  // Only sends the request; the window stays open, so a test can ask again.
  void fermer(std::string_view label = "backoffice") {
    on_window_event(borne, garde, drapeaux, label, EvenementDeFenetre::DemandeDeFermeture);
  }
  // Removes the window before sending the event, so the handler runs with it already gone. The
  // "detruire" entry in the expected lists comes from this call, not from the guard.
  void detruire(std::string_view label = "backoffice", EvenementDeFenetre comment = EvenementDeFenetre::Destruction) {
    (void)borne.detruire_la_fenetre(label);
    on_window_event(borne, garde, drapeaux, label, comment);
  }
  std::size_t sorties() const { return borne.sorties().size(); }
};

// The limit is inclusive and counted from the first request: at 30 s it is still a second request
// and t0 is kept, at 31 s it becomes a new first one dated t0 + 31 s.
TEST(GardeDeSortie, regle_des_trente_secondes) {
  const plateforme::Instant t0{std::chrono::hours(1)};
  EXPECT_EQ(classer(std::nullopt, t0), (Classement{DemandeDeFermeture::Premiere, t0}));
  EXPECT_EQ(classer(t0, t0 + 10s), (Classement{DemandeDeFermeture::Seconde, t0}));
  EXPECT_EQ(classer(t0, t0 + 30s), (Classement{DemandeDeFermeture::Seconde, t0}));
  EXPECT_EQ(classer(t0, t0 + 31s), (Classement{DemandeDeFermeture::Premiere, t0 + 31s}));
}

// Unarmed, a single request exits with code 0. The flag it raises makes later requests do nothing,
// so the exit isn't asked for twice.
TEST(GardeDeSortie, garde_non_armee_la_croix_quitte) {
  Scene scene;
  scene.fermer();
  EXPECT_EQ(scene.borne.sorties(), std::vector<std::optional<int>>{0});
  EXPECT_TRUE(scene.garde.sortie_par_la_croix.load());
  // From then on the back-office window is left alone.
  scene.fermer();
  EXPECT_EQ(scene.sorties(), 1u);
}

// In the 31 s row the late request restarts the window, so the one 10 s later quits although 41 s
// have passed since the very first.
TEST(GardeDeSortie, garde_armee_10_s_30_s_31_s) {
  for (const auto& [ecart, quitte] : {std::pair{10s, true}, std::pair{30s, true}, std::pair{31s, false}}) {
    Scene scene;
    armer_la_garde_de_sortie(scene.garde, true);
    scene.fermer();
    EXPECT_EQ(scene.sorties(), 0u) << "la première demande ne fait rien";
    scene.borne.horloge_factice.avancer(ecart);
    scene.fermer();
    EXPECT_EQ(scene.sorties(), quitte ? 1u : 0u) << ecart.count() << " s";
    if (!quitte) {
      // The late request became the new first one: 10 s after it quits.
      scene.borne.horloge_factice.avancer(10s);
      scene.fermer();
      EXPECT_EQ(scene.sorties(), 1u);
    }
  }
}

// Without the reset, the request 5 s after rearming would count as a second one and quit. It
// becomes a first request instead, and disarming then makes the next one quit at once.
TEST(GardeDeSortie, armer_ou_desarmer_oublie_la_premiere_demande) {
  Scene scene;
  armer_la_garde_de_sortie(scene.garde, true);
  scene.fermer();
  armer_la_garde_de_sortie(scene.garde, true);
  scene.borne.horloge_factice.avancer(5s);
  scene.fermer();
  EXPECT_EQ(scene.sorties(), 0u) << "le réarmement a oublié la première demande";

  armer_la_garde_de_sortie(scene.garde, false);
  scene.fermer();
  EXPECT_EQ(scene.sorties(), 1u) << "désarmée, la croix quitte";
}

// Closed (its close box, its own page), the back-office gives way to the kiosk. Destroyed by
// the kiosk page (a replacement with another access, the booth's launch), it leaves the kiosk
// window to the page, which shows it only once no back-office is left. Disarmed either way.
TEST(GardeDeSortie, backoffice_detruit_desarme_et_remontre_la_borne_s_il_est_ferme) {
  // "montrer main" is the only entry the handler adds; its absence in the second row shows that
  // the kiosk window is left alone.
  for (const auto& [comment, operations] :
       {std::pair{EvenementDeFenetre::Destruction, std::vector<std::string>{"detruire backoffice", "montrer main"}},
        std::pair{EvenementDeFenetre::DestructionParLaBorne, std::vector<std::string>{"detruire backoffice"}}}) {
    Scene scene;
    armer_la_garde_de_sortie(scene.garde, true);
    // Leaves a first request pending, so that the destruction is also shown not to count as the
    // second.
    scene.fermer();
    scene.detruire("backoffice", comment);
    EXPECT_FALSE(scene.garde.garde_de_sortie_armee.load());
    EXPECT_EQ(scene.borne.operations(), operations);
    EXPECT_EQ(scene.sorties(), 0u);
  }
}

// An unarmed guard would normally quit on this close, and a destruction would show the kiosk
// again. A decision in progress suppresses both.
TEST(GardeDeSortie, pendant_une_decision_ou_en_fond_la_croix_ne_quitte_pas) {
  {
    Scene scene;
    scene.drapeaux.decision_en_cours = true;
    scene.fermer();
    scene.detruire();
    EXPECT_EQ(scene.sorties(), 0u);
    EXPECT_THAT(scene.borne.operations(), ElementsAre("detruire backoffice"));
  }
  {
    Scene scene;
    scene.borne.sup->choisir_le_mode_fond(true);
    // Armed only to show that destruction still disarms while the rest of the handling is skipped.
    armer_la_garde_de_sortie(scene.garde, true);
    scene.fermer();
    scene.detruire();
    EXPECT_EQ(scene.sorties(), 0u);
    EXPECT_FALSE(scene.garde.garde_de_sortie_armee.load()) << "la destruction désarme quoi qu'il arrive";
  }
}

// The guard is unarmed here, so the same close on the back-office would have quit; the label alone
// makes the difference.
TEST(GardeDeSortie, la_fenetre_de_la_borne_n_est_pas_gardee) {
  Scene scene;
  scene.fermer("main");
  scene.detruire("main");
  EXPECT_EQ(scene.sorties(), 0u);
  EXPECT_THAT(scene.borne.operations(), ElementsAre("detruire main"));
}

// A second launch brings forward the back-office if it is open, otherwise the kiosk. In background
// mode or during a decision it asks for a restart instead; in the background case no window is
// touched.
TEST(GardeDeSortie, seconde_instance) {
  {
    Scene scene;
    sur_seconde_instance(scene.borne, scene.drapeaux);
    EXPECT_THAT(scene.borne.operations(), ElementsAre("deminimiser backoffice", "montrer backoffice", "focus backoffice"));
    EXPECT_EQ(scene.borne.redemarrages(), 0);
  }
  {
    Scene scene;
    (void)scene.borne.detruire_la_fenetre("backoffice");
    sur_seconde_instance(scene.borne, scene.drapeaux);
    // The first entry is the test's own removal of the back-office; the other three come from the
    // second launch.
    EXPECT_THAT(scene.borne.operations(),
                ElementsAre("detruire backoffice", "deminimiser main", "montrer main", "focus main"));
  }
  {
    Scene scene;
    scene.borne.sup->choisir_le_mode_fond(true);
    journal::CaptureInstallee capture;
    sur_seconde_instance(scene.borne, scene.drapeaux);
    EXPECT_EQ(scene.borne.redemarrages(), 1);
    EXPECT_TRUE(scene.borne.operations().empty());
    EXPECT_TRUE(capture->contient("[envoi-de-fond] le Pelmorane est rouvert pendant l'envoi de fond : relance"));
  }
  {
    Scene scene;
    scene.drapeaux.decision_en_cours = true;
    sur_seconde_instance(scene.borne, scene.drapeaux);
    EXPECT_EQ(scene.borne.redemarrages(), 1);
  }
}

}  // namespace
}  // namespace pelmorane::garde_de_sortie
