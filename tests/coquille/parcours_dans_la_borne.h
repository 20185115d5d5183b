#pragma once
// Guest journeys in the program, under a private X server, against the simulated engine on
// its real port: the fixture shared by the journey tests. The walk itself, the screens'
// markers and the event the engine plays are in marche_dans_la_borne.h.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "marche_dans_la_borne.h"

namespace pelmorane::test {

class ParcoursDansLaBorne : public ::testing::Test, public MarcheDansLaBorne {
 protected:
  void SetUp() override {
    if (ecran_.affichage().empty()) GTEST_SKIP() << "Xvfb n'a pas démarré";
    port_.emplace();
    ASSERT_TRUE(port_->libre());
  }

  // A kiosk in French on the engine's real port, on the booth's home screen. `preparer`
  // changes the kiosk before it starts (another build, a scenario, settings).
  std::unique_ptr<Borne> lancer(nlohmann::json controle = nlohmann::json::object(),
                                const std::function<void(Borne&)>& preparer = {}) {
    return lancer_une_borne(ecran_, std::move(controle), preparer);
  }

  static void quitter(Borne& borne) {
    (void)borne.invoquer("quitter_par_la_croix");
    EXPECT_EQ(borne.attendre_la_fin(std::chrono::seconds(30)), 0) << borne.sortie();
  }

  EcranVirtuel ecran_;
  std::optional<PortReelDuMoteur> port_;
};

}  // namespace pelmorane::test
