// Single instance: a second launch hands its arguments and folder to the first and ends
// with 0; the first runs its callback on the main thread.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

#include "ecran.h"
#include "outils.h"
#include "vantor/json.h"

extern char** environ;

namespace {

using pelmorane::test::DossierTemporaire;
using pelmorane::test::EcranVirtuel;
using vantor::Json;

TEST(InstanceUnique, le_second_lancement_est_remis_au_premier) {
  EcranVirtuel ecran;
  ASSERT_FALSE(ecran.affichage().empty()) << "Xvfb n'a pas démarré";
  DossierTemporaire dossier;
  const auto objets = dossier / "objets";
  std::filesystem::create_directories(objets);
  std::filesystem::permissions(objets, std::filesystem::perms::owner_all);
  const std::vector<std::string> environnement{"DISPLAY=" + ecran.affichage(),
                                               "VANTOR_DEMO_DONNEES=" + dossier.chemin().string(),
                                               "PELMORANE_OBJETS_NOMMES=" + objets.string()};

  // The first instance, in the background.
  int code_du_premier = -3;
  std::thread premier([&] {
    code_du_premier = pelmorane::test::executer({VANTOR_DEMO, "instance"}, environnement,
                                                (dossier / "premier.txt").string(), 90);
  });
  const auto pret = dossier / "premiere-prete";
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(pret) && std::chrono::steady_clock::now() < limite)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(std::filesystem::exists(pret)) << pelmorane::test::lire_le_fichier(dossier / "premier.txt");

  const std::vector<std::string> arguments{VANTOR_DEMO, "instance", "--bonjour", "x y"};
  const auto debut = std::chrono::steady_clock::now();
  const int code_du_second = pelmorane::test::executer(arguments, environnement, (dossier / "second.txt").string(), 30);
  EXPECT_EQ(code_du_second, 0) << pelmorane::test::lire_le_fichier(dossier / "second.txt");
  // It ended before its own start-up went anywhere (no web engine, no set-up).
  EXPECT_LT(std::chrono::steady_clock::now() - debut, std::chrono::seconds(5));

  premier.join();
  EXPECT_EQ(code_du_premier, 0) << pelmorane::test::lire_le_fichier(dossier / "premier.txt");
  const auto rapport = Json::parse(pelmorane::test::lire_le_fichier(dossier / "seconde-instance.json"));
  EXPECT_EQ(rapport["arguments"], Json(arguments));
  EXPECT_EQ(rapport["dossier"], std::filesystem::current_path().string());
  EXPECT_EQ(rapport["fil_principal"], true);
}

}  // namespace
