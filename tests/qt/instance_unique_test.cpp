// Single instance: a second launch hands its arguments and folder to the first and ends
// with 0; the first runs its callback on the main thread.
#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <linux/sockios.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>

#include "attente.h"
#include "ecran.h"
#include "outils.h"
#include "vantor/json.h"

extern char** environ;

namespace {

using pelmorane::test::DossierTemporaire;
using pelmorane::test::EcranVirtuel;
using vantor::Json;

// A first instance of the demo program, running in the background until a second launch
// reaches it.
class PremiereInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(ecran_.affichage().empty()) << "Xvfb n'a pas démarré";
    std::filesystem::create_directories(objets_);
    std::filesystem::permissions(objets_, std::filesystem::perms::owner_all);
    premier_ = std::thread([this] {
      code_du_premier_ = pelmorane::test::executer({VANTOR_DEMO, "instance"}, environnement_,
                                                   (dossier_ / "premier.txt").string(), 90);
    });
    const auto pret = dossier_ / "premiere-prete";
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(pret) && std::chrono::steady_clock::now() < limite)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(std::filesystem::exists(pret)) << pelmorane::test::lire_le_fichier(dossier_ / "premier.txt");
  }
  void TearDown() override {
    if (premier_.joinable()) premier_.join();
  }

  EcranVirtuel ecran_;
  DossierTemporaire dossier_;
  const std::filesystem::path objets_ = dossier_ / "objets";
  const std::vector<std::string> environnement_{"DISPLAY=" + ecran_.affichage(),
                                                "VANTOR_DEMO_DONNEES=" + dossier_.chemin().string(),
                                                "PELMORANE_OBJETS_NOMMES=" + objets_.string()};
  int code_du_premier_ = -3;
  std::thread premier_;
};

TEST_F(PremiereInstance, le_second_lancement_est_remis_au_premier) {
  const auto& dossier = dossier_;
  const auto& environnement = environnement_;

  const std::vector<std::string> arguments{VANTOR_DEMO, "instance", "--bonjour", "x y"};
  const auto debut = std::chrono::steady_clock::now();
  const int code_du_second = pelmorane::test::executer(arguments, environnement, (dossier / "second.txt").string(), 30);
  EXPECT_EQ(code_du_second, 0) << pelmorane::test::lire_le_fichier(dossier / "second.txt");
  // It ended before its own start-up went anywhere (no web engine, no set-up).
  EXPECT_LT(std::chrono::steady_clock::now() - debut, std::chrono::seconds(5));

  premier_.join();
  EXPECT_EQ(code_du_premier_, 0) << pelmorane::test::lire_le_fichier(dossier / "premier.txt");
  const auto rapport = Json::parse(pelmorane::test::lire_le_fichier(dossier / "seconde-instance.json"));
  EXPECT_EQ(rapport["arguments"], Json(arguments));
  EXPECT_EQ(rapport["dossier"], std::filesystem::current_path().string());
  EXPECT_EQ(rapport["fil_principal"], true);
}

// Another program of the same user connects first and sends a byte every 1.5 s, as a
// hung or hostile one could: the real second launch is still handed over at once. It drips
// for a minute, so that a first instance held by it stands far apart from a slow machine.
TEST_F(PremiereInstance, un_client_qui_goutte_ne_retient_pas_le_second_lancement) {
  std::filesystem::path rendez_vous;
  for (const auto& entree : std::filesystem::directory_iterator(objets_))
    if (entree.path().string().ends_with(".instance.socket")) rendez_vous = entree.path();
  ASSERT_FALSE(rendez_vous.empty());

  std::atomic<bool> fin{false};
  std::atomic<bool> connecte{false};
  std::thread goutte([&] {
    const int prise = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un adresse{};
    adresse.sun_family = AF_UNIX;
    std::strncpy(adresse.sun_path, rendez_vous.c_str(), sizeof adresse.sun_path - 1);
    if (::connect(prise, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) == 0) {
      const auto arret = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!fin && std::chrono::steady_clock::now() < arret) {
        if (::send(prise, "{", 1, MSG_NOSIGNAL) != 1) break;
        // Taken by the first instance (nothing left unread) before the second launch comes.
        if (!connecte) {
          connecte = pelmorane::test::attendre_que([&] {
            int non_lus = -1;
            return ::ioctl(prise, SIOCOUTQ, &non_lus) == 0 && non_lus == 0;
          });
          if (!connecte) break;
        }
        for (int i = 0; i < 15 && !fin; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    ::close(prise);
  });
  ASSERT_TRUE(pelmorane::test::attendre_que([&] { return connecte.load(); })) << "premier octet jamais lu";

  const auto debut = std::chrono::steady_clock::now();
  const int code_du_second = pelmorane::test::executer({VANTOR_DEMO, "instance", "--apres-la-goutte"}, environnement_,
                                                       (dossier_ / "second.txt").string(), 30);
  const auto fin_du_second = std::chrono::steady_clock::now();
  EXPECT_EQ(code_du_second, 0) << pelmorane::test::lire_le_fichier(dossier_ / "second.txt");
  const auto rapport = dossier_ / "seconde-instance.json";
  while (!std::filesystem::exists(rapport) && std::chrono::steady_clock::now() - debut < std::chrono::seconds(50))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto remis = std::chrono::steady_clock::now();
  fin = true;
  goutte.join();
  ASSERT_TRUE(std::filesystem::exists(rapport));
  const auto ms = [](auto duree) { return std::chrono::duration_cast<std::chrono::milliseconds>(duree).count(); };
  // The first has the second's arguments as soon as the second is done, not once the drip
  // ends; the bounds leave a loaded machine its slowness and stay far below the drip.
  EXPECT_LT(fin_du_second - debut, std::chrono::seconds(20)) << ms(fin_du_second - debut) << " ms";
  EXPECT_LT(remis - fin_du_second, std::chrono::seconds(15)) << ms(remis - fin_du_second) << " ms";
  EXPECT_EQ(Json::parse(pelmorane::test::lire_le_fichier(rapport))["arguments"][2], "--apres-la-goutte");
  premier_.join();
  EXPECT_EQ(code_du_premier_, 0) << pelmorane::test::lire_le_fichier(dossier_ / "premier.txt");
}

}  // namespace
