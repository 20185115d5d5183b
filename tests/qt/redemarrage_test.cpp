// Restart: a new process with the same arguments, showing the embedded page, with the
// pages' local storage kept.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "ecran.h"
#include "outils.h"
#include "vantor/json.h"

namespace {

using pelmorane::test::DossierTemporaire;
using pelmorane::test::EcranVirtuel;
using vantor::Json;

TEST(Redemarrage, meme_programme_memes_arguments_stockage_conserve) {
  EcranVirtuel ecran;
  ASSERT_FALSE(ecran.affichage().empty()) << "Xvfb n'a pas démarré";
  DossierTemporaire dossier;
  const std::vector<std::string> arguments{VANTOR_DEMO, "redemarrage", "--un", "deux trois"};
  const int code = pelmorane::test::executer(
      arguments, {"DISPLAY=" + ecran.affichage(), "VANTOR_DEMO_DONNEES=" + dossier.chemin().string()},
      (dossier / "sortie.txt").string(), 90);
  ASSERT_EQ(code, 0) << pelmorane::test::lire_le_fichier(dossier / "sortie.txt");
  const auto premier = Json::parse(pelmorane::test::lire_le_fichier(dossier / "rapport-1.json"));
  EXPECT_EQ(premier["demandes_de_sortie"], Json::parse("[2147483647]"));

  // The restarted process is not our child: wait for its report.
  const auto second_rapport = dossier / "rapport-2.json";
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (!std::filesystem::exists(second_rapport) && std::chrono::steady_clock::now() < limite)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(std::filesystem::exists(second_rapport));
  const auto second = Json::parse(pelmorane::test::lire_le_fichier(second_rapport));
  EXPECT_NE(second["pid"], premier["pid"]);
  EXPECT_EQ(second["arguments"], Json(arguments));
  EXPECT_EQ(second["arguments"], premier["arguments"]);
  EXPECT_EQ(second["stockage"], "conservee");
  // Window main shows the embedded kiosk page on the local origin.
  EXPECT_EQ(second["page"]["titre"], "pelmorane");
  EXPECT_EQ(second["page"]["racine"], true);
  EXPECT_TRUE(second["page"]["adresse"].get<std::string>().starts_with("vantor://localhost/")) << second["page"];

  // It ends by itself once it has reported; make sure nothing is left behind.
  const pid_t pid = second["pid"].get<pid_t>();
  for (int i = 0; i < 100 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (::kill(pid, 0) == 0) {
    ::kill(pid, SIGKILL);
    ADD_FAILURE() << "le programme relancé ne s'est pas arrêté";
  }
}

}  // namespace
