#include "plateforme/qt/source_de_position_qt.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <future>

#include "outils.h"

namespace pelmorane::plateforme {
namespace {

using namespace std::chrono_literals;

// Without a location service (no GeoClue on the bus, or no bus at all) every operation
// answers "cannot tell" within its time limit, from a thread that is not Qt's own, as the
// reading thread does.
TEST(SourceDePositionQt, sans_service_de_localisation_rien_ne_bloque) {
  test::DossierTemporaire dossier;
  const std::string absent = "unix:path=" + (dossier / "pas-de-bus").string();
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", absent.c_str(), 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", absent.c_str(), 1);
  int argc = 1;
  char nom[] = "essai";
  char* argv[] = {nom, nullptr};
  QCoreApplication application(argc, argv);

  auto source = source_de_position_qt();
  auto lecture = std::async(std::launch::async, [&] {
    return std::make_tuple(source->localisation_desactivee(), source->acces_refuse(), source->lire(500ms));
  });
  ASSERT_EQ(lecture.wait_for(20s), std::future_status::ready);
  const auto [desactivee, refuse, lue] = lecture.get();
  EXPECT_FALSE(desactivee);
  EXPECT_FALSE(refuse);
  EXPECT_FALSE(lue.has_value());
}

TEST(SourceDePositionQt, la_variable_de_simulation_choisit_le_fichier) {
  test::DossierTemporaire dossier;
  const auto chemin = dossier / "position.json";
  test::ecrire_le_fichier(chemin, R"({"localisation_desactivee":true})");
  ::setenv(kVariableDePositionSimulee, chemin.c_str(), 1);
  EXPECT_TRUE(source_de_position_du_poste()->localisation_desactivee());
}

}  // namespace
}  // namespace pelmorane::plateforme
