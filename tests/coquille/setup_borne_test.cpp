// The normal run's real set-up hook, in the window layer's real run, when the built-in
// configuration has no kiosk window: the program stops with the hook's error.
#include "coquille/sur_vantor/setup_borne.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "ecran.h"
#include "outils.h"
#include "vantor/application.h"
#include "vantor/constructeur.h"
#include "vantor/contexte.h"

namespace pelmorane::coquille {
namespace {

// Runs in the death test's own process: the built-in context without window "main", the
// real hook, the framework's run.
void executer_sans_fenetre_de_la_borne(const std::string& affichage, const std::filesystem::path& donnees) {
  ::setenv("DISPLAY", affichage.c_str(), 1);
  ::setenv("LOCALAPPDATA", donnees.c_str(), 1);
  ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  // A hook that let the run go on would never end it: the alarm does, with another status.
  ::alarm(60);
  auto contexte = vantor::contexte_de_l_application();
  std::erase_if(contexte.fenetres, [](const auto& fenetre) { return fenetre.label == kFenetreDeLaBorne; });

  auto borne = std::make_shared<BorneVantor>(backend::kAdresseDuMoteur);
  vantor::Constructeur constructeur;
  constructeur.mise_en_place([borne](vantor::Application&) { return setup_borne(borne); });
  auto application = constructeur.construire(std::move(contexte));
  if (!application) std::_Exit(2);
  borne->lier(**application);
  (*application)->executer([](vantor::Application&, vantor::EvenementDExecution&) {});
}

TEST(SetupBorne, fenetre_de_la_borne_absente_arrete_le_programme) {
  test::EcranVirtuel ecran;
  ASSERT_FALSE(ecran.affichage().empty()) << "Xvfb n'a pas démarré";
  test::DossierTemporaire dossier;
  // The child is this process forked at the statement: Qt starts there for the first time.
  EXPECT_EXIT(executer_sans_fenetre_de_la_borne(ecran.affichage(), dossier.chemin()), ::testing::ExitedWithCode(1),
              "Failed to setup app: fenetre de la borne absente de vantor\\.conf\\.json");
}

}  // namespace
}  // namespace pelmorane::coquille
