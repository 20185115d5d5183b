// The end-of-session guard in the running kiosk, under a private X server against the
// simulated engine: the pending photos come from the engine every 15 s, the block reason is
// a logind inhibitor held by a stand-in logind on a private bus, and the system's query and
// end are played through the kiosk's socket in its named-objects folder.
#include <sys/socket.h>
#include <sys/un.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "borne_sous_xvfb.h"
#include "bus_prive.h"
#include "logind_de_remplacement.h"
#include "outils.h"

namespace pelmorane::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

json etat_d_envoi(std::uint64_t photos) {
  return json{{"envoi", json{{"mode", "normal"}, {"photos_a_envoyer", photos}, {"intentions_a_deposer", 0},
                              {"cloud_joignable", true}, {"fin", nullptr}}}};
}

// Plays the system's side of the end of the session on the kiosk's socket.
class Systeme {
 public:
  explicit Systeme(const std::filesystem::path& objets) {
    prise_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un ici{};
    ici.sun_family = AF_UNIX;
    std::strcpy(ici.sun_path, (objets / "systeme-d-essai").c_str());
    ::bind(prise_, reinterpret_cast<sockaddr*>(&ici), sizeof ici);
    la_.sun_family = AF_UNIX;
    std::strcpy(la_.sun_path, (objets / "fin-de-session").c_str());
    timeval limite{10, 0};
    ::setsockopt(prise_, SOL_SOCKET, SO_RCVTIMEO, &limite, sizeof limite);
  }
  ~Systeme() { ::close(prise_); }
  // The window's answer, or none.
  std::optional<std::string> envoyer(std::uint32_t message, std::uint64_t wparam, std::uint64_t lparam) {
    const std::string texte = std::to_string(message) + " " + std::to_string(wparam) + " " + std::to_string(lparam);
    if (::sendto(prise_, texte.data(), texte.size(), 0, reinterpret_cast<sockaddr*>(&la_), sizeof la_) < 0)
      return std::nullopt;
    char reponse[64];
    const ssize_t lus = ::recv(prise_, reponse, sizeof reponse, 0);
    if (lus <= 0) return std::nullopt;
    return std::string(reponse, static_cast<std::size_t>(lus));
  }

 private:
  int prise_ = -1;
  sockaddr_un la_{};
};

class FinDeSessionDansLaBorne : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!programme_present("Xvfb")) OUTIL_MANQUANT("Xvfb absent");
    ASSERT_FALSE(ecran_.affichage().empty()) << "Xvfb n'a pas démarré";
    dbus_daemon_ = trouver_le_programme("dbus-daemon");
    if (dbus_daemon_.empty()) OUTIL_MANQUANT("dbus-daemon absent");
  }
  EcranVirtuel ecran_;
  std::string dbus_daemon_;
};

TEST_F(FinDeSessionDansLaBorne, retenue_tant_que_des_photos_attendent_puis_laissee_aller) {
  DossierTemporaire dossier_du_bus;
  BusPrive bus(dbus_daemon_, dossier_du_bus.chemin());
  ASSERT_TRUE(bus.pret());
  LogindDeRemplacement logind(bus.adresse());

  Borne borne(ecran_, etat_d_envoi(2));
  borne.utiliser_le_programme(PELMORANE_PROGRAMME_D_ESSAI);
  borne.ajouter("DBUS_SYSTEM_BUS_ADDRESS=" + bus.adresse());
  borne.ajouter("LC_ALL=");
  borne.ajouter("LC_MESSAGES=fr_FR.UTF-8");
  borne.lancer();
  ASSERT_TRUE(borne.attendre_le_moteur_pret(30s)) << borne.sortie();
  const auto journal = [&] { return borne.journal_du_programme(); };
  // The keep-awake request holds an inhibitor of its own ("mode borne"): only the block
  // reason's are looked at.
  const auto raisons = [&] {
    auto tenus = logind.tenus();
    std::erase(tenus, "mode borne");
    return tenus;
  };
  const auto blocages = [&] {
    auto appels = logind.appels();
    std::erase_if(appels, [](const std::string& a) { return !a.starts_with("shutdown:"); });
    return appels;
  };
  const auto dans_le_journal = [&](const std::string& texte) { return journal().find(texte) != std::string::npos; };

  // The first count, 15 s after the start: the inhibitor is taken with the French reason.
  const std::string deux = "2 sessions d'invités ne sont pas encore envoyées. Laissez la borne allumée et connectée quelques minutes.";
  ASSERT_TRUE(attendre([&] { return raisons() == std::vector<std::string>{deux}; }, 40s))
      << ::testing::PrintToString(logind.appels()) << journal();
  EXPECT_TRUE(dans_le_journal("[fin-de-session] photos d'invites en attente : 2"));
  EXPECT_EQ(blocages(), (std::vector<std::string>{"shutdown:sleep Pelmorane " + deux + " block"}));

  // The system asks: refused (the display was used moments ago), and a watcher waits.
  Systeme systeme(borne.dossier() / "objets");
  EXPECT_EQ(systeme.envoyer(0x11, 0, 0), "0");
  EXPECT_TRUE(dans_le_journal("[fin-de-session] Annoncer (message 0x0011, wparam 0)"));
  EXPECT_TRUE(dans_le_journal("[fin-de-session] fin de session retenue : 2 photo(s) d'invites pas encore envoyee(s) (lparam 0x0)"));
  // A forced end is never held back.
  EXPECT_EQ(systeme.envoyer(0x11, 0, 0x40000000), "1");
  EXPECT_TRUE(dans_le_journal("NON retenue (lparam 0x40000000, inactivite Some("));

  // The system gives up: the watcher says so within 5 s, and the kiosk goes on.
  EXPECT_EQ(systeme.envoyer(0x16, 0, 0), "0");
  EXPECT_TRUE(attendre([&] { return dans_le_journal("[fin-de-session] retenue : fin de session annulee, le Pelmorane continue"); },
                       15s))
      << journal();
  EXPECT_GT(borne.pid(), 0);

  // The engine's count changes: the reason is renewed, then released at 0.
  borne.ecrire_le_controle(etat_d_envoi(1));
  const std::string une = "1 session d'invité n'est pas encore envoyée. Laissez la borne allumée et connectée quelques minutes.";
  EXPECT_TRUE(attendre([&] { return raisons() == std::vector<std::string>{une}; }, 40s)) << journal();
  borne.ecrire_le_controle(etat_d_envoi(0));
  EXPECT_TRUE(attendre([&] { return raisons().empty(); }, 40s)) << journal();
  EXPECT_TRUE(dans_le_journal("[fin-de-session] photos d'invites en attente : 0"));
  // Nothing pending any more: the query goes through.
  EXPECT_EQ(systeme.envoyer(0x11, 0, 0), "1");

  // The session really ends: the engine is stopped with "extinction", then SIGTERM ends
  // the program as the system does.
  EXPECT_EQ(systeme.envoyer(0x16, 1, 0), "0");
  EXPECT_TRUE(dans_le_journal("[fin-de-session] ArreterLeMoteur (message 0x0016, wparam 1)"));
  EXPECT_TRUE(attendre([&] { return borne.journal_du_moteur().find(R"("motif":"extinction")") != std::string::npos; }, 30s))
      << borne.journal_du_moteur();
  borne.signaler(SIGTERM);
  EXPECT_EQ(borne.attendre_la_fin(30s), 0);
}


// The kiosk's resident memory, in kiB.
std::uint64_t memoire_residente_kib(pid_t pid) {
  std::ifstream flux("/proc/" + std::to_string(pid) + "/status");
  for (std::string ligne; std::getline(flux, ligne);)
    if (ligne.starts_with("VmRSS:")) return std::stoull(ligne.substr(6));
  return 0;
}

// Another process of the user's floods the socket with queries faster than the window
// answers them: they wait in the socket, not in the kiosk's memory (which grew by 500 MB
// in 8 s when each datagram read waited in the main thread's queue), and the kiosk still
// answers the system afterwards.
TEST_F(FinDeSessionDansLaBorne, un_deluge_sur_la_prise_ne_gonfle_pas_la_borne) {
  DossierTemporaire dossier_du_bus;
  BusPrive bus(dbus_daemon_, dossier_du_bus.chemin());
  ASSERT_TRUE(bus.pret());
  LogindDeRemplacement logind(bus.adresse());
  Borne borne(ecran_, etat_d_envoi(0));
  borne.utiliser_le_programme(PELMORANE_PROGRAMME_D_ESSAI);
  borne.ajouter("DBUS_SYSTEM_BUS_ADDRESS=" + bus.adresse());
  borne.lancer();
  ASSERT_TRUE(borne.attendre_le_moteur_pret(30s)) << borne.sortie();
  Systeme systeme(borne.dossier() / "objets");
  ASSERT_EQ(systeme.envoyer(0x11, 0, 1), "1");
  const auto avant = memoire_residente_kib(borne.pid());

  const int deluge = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un la{};
  la.sun_family = AF_UNIX;
  std::strcpy(la.sun_path, (borne.dossier() / "objets" / "fin-de-session").c_str());
  timeval limite{0, 100'000};
  ::setsockopt(deluge, SOL_SOCKET, SO_SNDTIMEO, &limite, sizeof limite);
  std::uint64_t envoyes = 0;
  for (const auto fin = std::chrono::steady_clock::now() + 4s; std::chrono::steady_clock::now() < fin;)
    if (::sendto(deluge, "17 0 1", 6, 0, reinterpret_cast<sockaddr*>(&la), sizeof la) > 0) ++envoyes;
  ::close(deluge);
  const auto apres = memoire_residente_kib(borne.pid());
  ASSERT_GT(borne.pid(), 0);
  EXPECT_LT(apres, avant + 64 * 1024) << envoyes << " datagrammes, " << avant << " -> " << apres << " kiB";
  EXPECT_EQ(systeme.envoyer(0x16, 0, 0), "0") << borne.journal_du_programme().size();
}

// The block reason belongs to the kiosk window: when the exit decision destroys it (here to
// hand over to background upload), the inhibitor goes with it, though the process lives on
// and photos are still pending.
TEST_F(FinDeSessionDansLaBorne, la_raison_part_avec_la_fenetre_de_la_borne) {
  DossierTemporaire dossier_du_bus;
  BusPrive bus(dbus_daemon_, dossier_du_bus.chemin());
  ASSERT_TRUE(bus.pret());
  LogindDeRemplacement logind(bus.adresse());
  Borne borne(ecran_, etat_d_envoi(2));
  borne.ajouter("DBUS_SYSTEM_BUS_ADDRESS=" + bus.adresse());
  borne.ajouter("LC_ALL=");
  borne.ajouter("LC_MESSAGES=en_US.UTF-8");
  borne.lancer();
  ASSERT_TRUE(borne.attendre_le_moteur_pret(30s)) << borne.sortie();
  const std::string deux = "2 guest sessions have not been sent yet. Leave the booth on and connected for a few minutes.";
  const auto raisons = [&] {
    auto tenus = logind.tenus();
    std::erase(tenus, "mode borne");
    return tenus;
  };
  ASSERT_TRUE(attendre([&] { return raisons() == std::vector<std::string>{deux}; }, 40s))
      << ::testing::PrintToString(logind.appels()) << borne.journal_du_programme();

  // Ctrl-C: the exit decision destroys the windows and hands over to background upload.
  borne.signaler(SIGINT);
  ASSERT_TRUE(attendre([&] { return borne.journal_du_programme().find("le moteur repart en fond") != std::string::npos; },
                       30s))
      << borne.journal_du_programme();
  EXPECT_TRUE(attendre([&] { return raisons().empty(); }, 10s)) << ::testing::PrintToString(raisons());
  EXPECT_EQ(borne.attendre_la_fin(100ms), std::nullopt) << "l'envoi de fond continue";
  // The end of the session once the engine runs again in background mode (the hand-over
  // over): then it ends the upload.
  ASSERT_TRUE(attendre([&] { return borne.journal_du_moteur().find(R"("valeur":"fond")") != std::string::npos; }, 30s))
      << borne.journal_du_moteur();
  ASSERT_TRUE(attendre([&] {
    const auto journal = borne.journal_du_programme();
    const auto depart = journal.find("le moteur repart en fond");
    return depart != std::string::npos && journal.find("Ready { reused: false }", depart) != std::string::npos;
  }, 30s)) << borne.journal_du_programme();
  borne.signaler(SIGTERM);
  EXPECT_EQ(borne.attendre_la_fin(30s), 0);
}

// The test socket is a door of the test program alone: the shipped program binds none.
TEST_F(FinDeSessionDansLaBorne, le_programme_livre_n_ouvre_pas_de_prise_d_essai) {
  for (const std::string programme : {PELMORANE_PROGRAMME, PELMORANE_PROGRAMME_D_ESSAI}) {
    SCOPED_TRACE(programme);
    Borne borne(ecran_, etat_d_envoi(0));
    borne.utiliser_le_programme(programme);
    borne.lancer();
    ASSERT_TRUE(borne.attendre_le_moteur_pret(30s)) << borne.sortie();
    const bool d_essai = programme == PELMORANE_PROGRAMME_D_ESSAI;
    const auto prise = borne.dossier() / "objets" / "fin-de-session";
    if (d_essai) {
      EXPECT_TRUE(attendre([&] { return std::filesystem::exists(prise); }, 10s));
    } else {
      EXPECT_FALSE(std::filesystem::exists(prise));
    }
    borne.signaler(SIGTERM);
    EXPECT_EQ(borne.attendre_la_fin(30s), 0);
  }
}

}  // namespace
}  // namespace pelmorane::test
