// The Linux sources of the end of the session and the block reason, against a stand-in
// logind on a private bus and the test socket in a private named-objects folder.
#include "plateforme/fin_de_session.h"

#include <dbus/dbus.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

#include "bus_prive.h"
#include "logind_de_remplacement.h"
#include "attente.h"
#include "outils.h"

namespace pelmorane::plateforme {
namespace {

using namespace std::chrono_literals;

bool attendre(const std::function<bool()>& condition) { return test::attendre_que(condition); }

struct Remises {
  std::mutex mutex;
  std::vector<std::string> messages;
  void noter(const MessageDeFinDeSession& m) {
    std::lock_guard verrou(mutex);
    messages.push_back(std::to_string(m.message) + " " + std::to_string(m.wparam) + " " + std::to_string(m.lparam));
  }
  std::vector<std::string> lire() {
    std::lock_guard verrou(mutex);
    return messages;
  }
};

class FinDeSessionLinux : public ::testing::Test {
 protected:
  void SetUp() override {
    dbus_daemon_ = test::trouver_le_programme("dbus-daemon");
    if (dbus_daemon_.empty()) OUTIL_MANQUANT("dbus-daemon absent");
    bus_ = std::make_unique<test::BusPrive>(dbus_daemon_, dossier_.chemin());
    ASSERT_TRUE(bus_->pret());
    logind_ = std::make_unique<test::LogindDeRemplacement>(bus_->adresse());
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_->adresse().c_str(), 1);
    std::filesystem::create_directories(objets_);
    std::filesystem::permissions(objets_, std::filesystem::perms::owner_all);
    ::setenv("PELMORANE_OBJETS_NOMMES", objets_.c_str(), 1);
  }

  test::DossierTemporaire dossier_;
  std::filesystem::path objets_ = dossier_ / "objets";
  std::string dbus_daemon_;
  std::unique_ptr<test::BusPrive> bus_;
  std::unique_ptr<test::LogindDeRemplacement> logind_;
};

TEST_F(FinDeSessionLinux, la_raison_est_un_inhibiteur_bloquant_renouvele_puis_rendu) {
  auto raison = raison_de_blocage_du_systeme();
  raison->poser("3 guest sessions");
  EXPECT_EQ(logind_->tenus(), (std::vector<std::string>{"3 guest sessions"}));
  raison->poser("1 guest session");
  EXPECT_EQ(logind_->tenus(), (std::vector<std::string>{"1 guest session"}));
  EXPECT_EQ(logind_->appels(), (std::vector<std::string>{"shutdown:sleep Pelmorane 3 guest sessions block",
                                                         "shutdown:sleep Pelmorane 1 guest session block"}));
  raison->retirer();
  EXPECT_TRUE(attendre([&] { return logind_->tenus().empty(); }));
  // Like a window's reason, it outlives its object until removed.
  raison->poser("2 guest sessions");
  raison.reset();
  EXPECT_EQ(logind_->tenus(), (std::vector<std::string>{"2 guest sessions"}));
}

TEST_F(FinDeSessionLinux, sans_logind_la_raison_ne_tient_rien) {
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (dossier_ / "pas-de-bus").string()).c_str(), 1);
  auto raison = raison_de_blocage_du_systeme();
  raison->poser("3 guest sessions");
  raison->retirer();
  EXPECT_TRUE(logind_->appels().empty());
}

TEST_F(FinDeSessionLinux, prepare_for_shutdown_devient_requete_puis_fin) {
  Remises remises;
  const auto source = ecouter_la_fin_de_session(
      [&](const MessageDeFinDeSession& m, std::function<void(std::int64_t)>) { remises.noter(m); });
  // The source subscribes on its own thread: send until it hears.
  ASSERT_TRUE(attendre([&] {
    if (!remises.lire().empty()) return true;
    logind_->preparer_l_extinction(true);
    std::this_thread::sleep_for(50ms);
    return !remises.lire().empty();
  }));
  const auto apres_extinction = remises.lire();
  ASSERT_GE(apres_extinction.size(), 2u);
  // A forced end: a query that cannot be refused (ENDSESSION_CRITICAL), then the end.
  EXPECT_EQ(apres_extinction[0], "17 0 1073741824");
  EXPECT_EQ(apres_extinction[1], "22 1 0");
  const auto avant = apres_extinction.size();
  logind_->preparer_l_extinction(false);
  ASSERT_TRUE(attendre([&] { return remises.lire().size() > avant && remises.lire().back() == "22 0 0"; }));
}

// Any process on the system bus may send a signal to one connection, past its match rule:
// a PrepareForShutdown that does not come from logind's connection is not the system's end.
TEST_F(FinDeSessionLinux, prepare_for_shutdown_d_un_autre_que_logind_ignore) {
  Remises remises;
  const auto source = ecouter_la_fin_de_session(
      [&](const MessageDeFinDeSession& m, std::function<void(std::int64_t)>) { remises.noter(m); });
  ASSERT_TRUE(attendre([&] {
    if (!remises.lire().empty()) return true;
    logind_->preparer_l_extinction(false);
    std::this_thread::sleep_for(50ms);
    return !remises.lire().empty();
  }));
  // The loop above may have sent more than the one heard: a forced end, sent after them and
  // read after them, tells when they are all in.
  logind_->preparer_l_extinction(true);
  ASSERT_TRUE(attendre([&] { return !remises.lire().empty() && remises.lire().back() == "22 1 0"; }));
  const auto avant = remises.lire().size();

  // The forger sends to every connection on the bus, the listening one among them.
  DBusConnection* faussaire = dbus_connection_open_private(bus_->adresse().c_str(), nullptr);
  ASSERT_NE(faussaire, nullptr);
  ASSERT_TRUE(dbus_bus_register(faussaire, nullptr));
  DBusMessage* liste = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "ListNames");
  DBusMessage* noms = dbus_connection_send_with_reply_and_block(faussaire, liste, 2000, nullptr);
  dbus_message_unref(liste);
  ASSERT_NE(noms, nullptr);
  char** tableau = nullptr;
  int nombre = 0;
  ASSERT_TRUE(dbus_message_get_args(noms, nullptr, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &tableau, &nombre, DBUS_TYPE_INVALID));
  int envois = 0;
  for (int i = 0; i < nombre; ++i) {
    if (tableau[i][0] != ':' || std::strcmp(tableau[i], dbus_bus_get_unique_name(faussaire)) == 0) continue;
    DBusMessage* signal =
        dbus_message_new_signal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForShutdown");
    dbus_message_set_destination(signal, tableau[i]);
    dbus_bool_t vrai = TRUE;
    dbus_message_append_args(signal, DBUS_TYPE_BOOLEAN, &vrai, DBUS_TYPE_INVALID);
    if (dbus_connection_send(faussaire, signal, nullptr)) ++envois;
    dbus_message_unref(signal);
  }
  dbus_free_string_array(tableau);
  dbus_message_unref(noms);
  dbus_connection_flush(faussaire);
  EXPECT_GE(envois, 2);

  // logind's own signal, sent after, still comes: by then the forged ones were read.
  logind_->preparer_l_extinction(false);
  ASSERT_TRUE(attendre([&] { return remises.lire().size() > avant; }));
  std::this_thread::sleep_for(200ms);
  const auto apres = remises.lire();
  EXPECT_EQ(std::vector<std::string>(apres.begin() + static_cast<std::ptrdiff_t>(avant), apres.end()),
            (std::vector<std::string>{"22 0 0"}));
  dbus_connection_close(faussaire);
  dbus_connection_unref(faussaire);
}

TEST_F(FinDeSessionLinux, la_prise_d_essai_joue_la_requete_et_rend_la_reponse) {
  Remises remises;
  const auto source = ecouter_la_fin_de_session([&](const MessageDeFinDeSession& m, std::function<void(std::int64_t)> repondre) {
    remises.noter(m);
    repondre(m.message == kRequeteDeFinDeSession ? 0 : 5);
  });
  ASSERT_TRUE(attendre([&] { return std::filesystem::exists(objets_ / "fin-de-session"); }));

  const int client = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un ici{}, la{};
  ici.sun_family = la.sun_family = AF_UNIX;
  std::strcpy(ici.sun_path, (objets_ / "client").c_str());
  std::strcpy(la.sun_path, (objets_ / "fin-de-session").c_str());
  ASSERT_EQ(::bind(client, reinterpret_cast<sockaddr*>(&ici), sizeof ici), 0);
  timeval limite{5, 0};
  ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limite, sizeof limite);
  const auto echanger = [&](const std::string& texte) -> std::string {
    ::sendto(client, texte.data(), texte.size(), 0, reinterpret_cast<sockaddr*>(&la), sizeof la);
    char reponse[64];
    const ssize_t lus = ::recv(client, reponse, sizeof reponse, 0);
    return lus > 0 ? std::string(reponse, static_cast<std::size_t>(lus)) : std::string("(rien)");
  };
  EXPECT_EQ(echanger("17 0 2147483648"), "0");
  EXPECT_EQ(echanger("22 0 0"), "5");
  // Anything else is dropped unanswered.
  ::sendto(client, "17 0", 4, 0, reinterpret_cast<sockaddr*>(&la), sizeof la);
  ::sendto(client, "17 0 0 9", 8, 0, reinterpret_cast<sockaddr*>(&la), sizeof la);
  // Longer than any message: read whole, not as its beginning.
  const std::string long_ = "17 9 0" + std::string(1000, ' ') + "x";
  ::sendto(client, long_.data(), long_.size(), 0, reinterpret_cast<sockaddr*>(&la), sizeof la);
  EXPECT_EQ(echanger("22 1 0"), "5");
  ::close(client);
  EXPECT_EQ(remises.lire(), (std::vector<std::string>{"17 0 2147483648", "22 0 0", "22 1 0"}));
}

// A flood from a process of the user's waits in the socket while the window has not answered
// the message handed over: otherwise each datagram read would wait in the main thread's
// queue, without bound (800 MB after 8 s in the kiosk).
TEST_F(FinDeSessionLinux, un_deluge_attend_la_reponse_de_la_fenetre) {
  Remises remises;
  std::mutex mutex;
  std::vector<std::function<void(std::int64_t)>> sans_reponse;
  const auto source = ecouter_la_fin_de_session([&](const MessageDeFinDeSession& m, std::function<void(std::int64_t)> repondre) {
    remises.noter(m);
    std::lock_guard verrou(mutex);
    sans_reponse.push_back(std::move(repondre));
  });
  ASSERT_TRUE(attendre([&] { return std::filesystem::exists(objets_ / "fin-de-session"); }));
  const int client = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un la{};
  la.sun_family = AF_UNIX;
  std::strcpy(la.sun_path, (objets_ / "fin-de-session").c_str());
  int envoyes = 0;
  for (int i = 0; i < 2000; ++i) {
    const std::string texte = "17 " + std::to_string(i) + " 0";
    if (::sendto(client, texte.data(), texte.size(), 0, reinterpret_cast<sockaddr*>(&la), sizeof la) > 0) ++envoyes;
  }
  ::close(client);
  EXPECT_GT(envoyes, 1);
  // The window holds the answer once the handler kept it, not merely once it was called.
  const auto reponses_en_attente = [&](std::size_t n) {
    return attendre([&] {
      std::lock_guard verrou(mutex);
      return sans_reponse.size() == n;
    });
  };
  ASSERT_TRUE(reponses_en_attente(1));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(remises.lire(), (std::vector<std::string>{"17 0 0"}));

  // Answered: the next one comes. Dropped unanswered (the main loop ended first): the
  // next one comes too.
  {
    std::lock_guard verrou(mutex);
    sans_reponse.back()(1);
    sans_reponse.clear();
  }
  ASSERT_TRUE(reponses_en_attente(1));
  ASSERT_EQ(remises.lire().size(), 2u);
  EXPECT_EQ(remises.lire().back(), "17 1 0");
  {
    std::lock_guard verrou(mutex);
    sans_reponse.clear();
  }
  ASSERT_TRUE(attendre([&] { return remises.lire().size() == 3; }));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(remises.lire().size(), 3u);
}

TEST(FinDeSession, reponses_par_defaut) {
  EXPECT_EQ(reponse_par_defaut({kRequeteDeFinDeSession, 0, 0}), 1);
  EXPECT_EQ(reponse_par_defaut({kFinDeSession, 1, 0}), 0);
}

}  // namespace
}  // namespace pelmorane::plateforme
