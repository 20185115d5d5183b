#pragma once
// Guest journeys in the program, under a private X server, against the simulated engine on
// its real port: the fixture shared by the journey tests. The walk itself, the screens'
// markers and the event the engine plays are in marche_dans_la_borne.h.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "comparaison_avec_chromium.h"
#include "journees_des_invites.h"
#include "marche_dans_la_borne.h"
#include "outils.h"

namespace pelmorane::test {

// A journey's name as a test's name: gtest takes no dash there.
inline std::string nom_du_test(std::string nom) {
  std::replace(nom.begin(), nom.end(), '-', '_');
  return nom;
}

class ParcoursDansLaBorne : public ::testing::Test, public MarcheDansLaBorne {
 protected:
  // Before anything a test adds to this fixture (update servers, trap servers) starts: they
  // must listen in the network the kiosk will have.
  ParcoursDansLaBorne() { entrer_dans_un_reseau_a_soi(); }

  void SetUp() override {
    if (ecran_.affichage().empty()) OUTIL_MANQUANT("Xvfb n'a pas démarré");
    port_.emplace();
    ASSERT_TRUE(port_->libre());
  }

  // A kiosk in French on the engine's real port, on the booth's home screen. `preparer`
  // changes the kiosk before it starts (another build, a scenario, settings).
  std::unique_ptr<Borne> lancer(nlohmann::json controle = nlohmann::json::object(),
                                const std::function<void(Borne&)>& preparer = {}) {
    return lancer_une_borne(ecran_, std::move(controle), preparer);
  }

  // The kiosk on the booth's home screen, the camera's live view asked for: where a guest's
  // journey starts.
  static void attendre_l_accueil_en_direct(Borne& borne) {
    using namespace std::chrono_literals;
    EXPECT_TRUE(attendre_la_route(borne, "/booth/idle", 60s)) << diagnostic(borne);
    EXPECT_TRUE(attendre_le_marqueur(borne, "idle-root", 30s)) << diagnostic(borne);
    EXPECT_TRUE(attendre([&] { return requetes_du_moteur(borne, "/api/v1/camera/start") > 0; }, 30s))
        << borne.journal_du_moteur();
  }

  // The booth's screen size at which the journeys are played and every screen they
  // photograph is compared with Chromium's drawing of it.
  static constexpr TailleDEcran kTailleDeLaBorne{1920, 1080};

  // A journey of the table played once: its kiosk started and waited for on the home
  // screen with the live view running, then walked back home with every screen photographed
  // and the contact sheet written. Unless `comparer` is false, the page is laid out at the
  // booth's size and each screen photographed while it waits for the guest is also drawn by
  // Chromium and compared (images in build/artefacts/comparaison/parcours/<journey>-1920x1080). The kiosk stays up for the checks on
  // what the engine got; the way home, the screens passed and the comparison are checked here.
  struct JourneeJouee {
    std::unique_ptr<Borne> borne;
    ParcoursFait fait;
  };
  JourneeJouee jouer_la_journee(const JourneeDInvite& journee, const SaisiesDuParcours& saisies, bool comparer = true) {
    using namespace std::chrono_literals;
    JourneeJouee jouee{lancer(journee.controle,
                              [&](Borne& b) {
                                preparer_la_journee(b, journee);
                                if (comparer) jouer_le_scenario(b, merci_visible(journee.scenario()));
                              }),
                       {}};
    Borne& borne = *jouee.borne;
    AlbumDuParcours album(borne, journee.nom);
    const auto nom = journee.nom + "-" + kTailleDeLaBorne.nom();
    std::optional<ComparaisonAvecChromium> comparaison;
    if (comparer) {
      comparaison.emplace(std::filesystem::path(PELMORANE_ARTEFACTS) / "comparaison" / "parcours" / nom, PELMORANE_PAGES,
                          kTailleDeLaBorne);
      EXPECT_TRUE(comparaison->dimensionner(borne));
      // Only the screens that wait for the guest: a comparison takes seconds, and a passing
      // state (a payment accepted, a screen that ends by itself) would be gone meanwhile.
      album.apres_chaque_ecran([&](const std::string& ecran, bool attend_l_invite) {
        if (attend_l_invite) comparaison->comparer(borne, ecran);
      });
    }
    attendre_l_accueil_en_direct(borne);
    // The comparisons take the guest's time on the screens they are made on.
    jouee.fait = parcourir(borne, &album, journee.gestes, comparer ? 2 * journee.patience : journee.patience, saisies);
    album.apres_chaque_ecran({});
    EXPECT_TRUE(album.planche());
    EXPECT_TRUE(jouee.fait.revenu_a_l_accueil) << "bloqué sur " << jouee.fait.bloque_sur << "\n" << diagnostic(borne);
    EXPECT_EQ(jouee.fait.ecrans, journee.ecrans);
    if (comparaison) {
      EXPECT_TRUE(comparaison->dans_la_tolerance("parcours/" + nom));
      std::fprintf(stderr, "comparaison de %zu écrans avec chromium : %lld ms\n", comparaison->ecarts().size(),
                   static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(comparaison->duree()).count()));
    }
    return jouee;
  }

  // The thank-you screen shown 3 s at least: a second is too short for the walker to see
  // it between two screenshots at the booth's size on a busy machine.
  static nlohmann::json merci_visible(nlohmann::json scenario) {
    for (auto& ecran : scenario["screens"])
      if (ecran.value("screen_id", "") == "thank_you" && ecran.contains("options") &&
          ecran["options"].value("duration_seconds", 3) < 3)
        ecran["options"]["duration_seconds"] = 3;
    return scenario;
  }

  static void quitter(Borne& borne) {
    (void)borne.invoquer("quitter_par_la_croix");
    EXPECT_EQ(borne.attendre_la_fin(std::chrono::seconds(30)), 0) << borne.sortie();
  }

  // The engine killed while the guest is on some screen: its relaunch answers /health only
  // once the test says so, so that the restart screen stays long enough to be seen and
  // photographed; then the relaunched engine is let through.
  static void tuer_le_moteur_jusqu_a_la_relance(Borne& borne, AlbumDuParcours& album) {
    const auto moteurs = borne.pids_du_moteur();
    ASSERT_EQ(moteurs.size(), 1u) << borne.journal_du_moteur();
    ASSERT_GT(moteurs.front(), 0);
    borne.ecrire_le_controle(nlohmann::json{{"sante", "404"}});
    ASSERT_EQ(::kill(moteurs.front(), SIGKILL), 0);
    ASSERT_TRUE(attendre_le_marqueur(borne, "backend-gate-relance", std::chrono::seconds(30))) << diagnostic(borne);
    EXPECT_TRUE(album.photographier("relance-du-moteur"));
    borne.ecrire_le_controle(nlohmann::json::object());
  }

  EcranVirtuel ecran_;
  std::optional<PortReelDuMoteur> port_;
};

}  // namespace pelmorane::test
