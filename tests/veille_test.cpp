#include "services/veille.h"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "outils.h"
#include "plateforme/journal.h"

namespace pelmorane::veille {
namespace {

using namespace std::chrono_literals;
using plateforme::kVeilleEmpechee;
using plateforme::kVeilleRendue;

constexpr const char* kTenue = "[veille] mode borne : veille du PC et extinction de l'ecran empechees";
constexpr const char* kLevee = "[veille] demande levee : Windows reprend ses delais";

// What the system was asked, shared between the test and the keep-awake thread.
struct Systeme {
  std::mutex mutex;
  std::condition_variable appel;
  std::vector<std::uint32_t> appels;
  std::deque<bool> reponses;  // answered in order; true once they run out
  int demandes_creees = 0;

  bool repondre(std::uint32_t drapeaux) {
    std::lock_guard verrou(mutex);
    appels.push_back(drapeaux);
    bool accepte = true;
    if (!reponses.empty()) {
      accepte = reponses.front();
      reponses.pop_front();
    }
    appel.notify_all();
    return accepte;
  }

  std::vector<std::uint32_t> attendre_les_appels(std::size_t nombre) {
    std::unique_lock verrou(mutex);
    appel.wait_for(verrou, 5s, [&] { return appels.size() >= nombre; });
    return appels;
  }
};

class DemandeFactice final : public plateforme::DemandeDeVeille {
 public:
  explicit DemandeFactice(std::shared_ptr<Systeme> systeme) : systeme_(std::move(systeme)) {}
  bool definir_l_etat_d_execution(std::uint32_t drapeaux) override { return systeme_->repondre(drapeaux); }

 private:
  std::shared_ptr<Systeme> systeme_;
};

// The thread logs after the system answered: wait for its records too.
void attendre_les_messages(journal::Capture& capture, std::size_t nombre) {
  for (int i = 0; i < 500 && capture.messages().size() < nombre; ++i) std::this_thread::sleep_for(10ms);
}

bool attendre_que_faux(const std::function<bool()>& condition) {
  for (int i = 0; i < 500 && condition(); ++i) std::this_thread::sleep_for(10ms);
  return !condition();
}

plateforme::FabriqueDeDemandeDeVeille fabrique(const std::shared_ptr<Systeme>& systeme) {
  return [systeme] {
    {
      std::lock_guard verrou(systeme->mutex);
      ++systeme->demandes_creees;
    }
    return std::make_unique<DemandeFactice>(systeme);
  };
}

TEST(Veille, eteindre_avant_d_allumer_ne_lance_rien) {
  journal::CaptureInstallee capture;
  auto systeme = std::make_shared<Systeme>();
  GardeDeVeille garde(fabrique(systeme));
  basculer_la_veille(garde, false);
  basculer_la_veille(garde, false);
  EXPECT_EQ(systeme->demandes_creees, 0);
  EXPECT_TRUE(capture->messages().empty());
}

TEST(Veille, seuls_les_changements_atteignent_le_systeme) {
  journal::CaptureInstallee capture;
  auto systeme = std::make_shared<Systeme>();
  GardeDeVeille garde(fabrique(systeme));
  for (bool actif : {true, true, false, false, true}) basculer_la_veille(garde, actif);

  EXPECT_EQ(systeme->attendre_les_appels(3), (std::vector<std::uint32_t>{kVeilleEmpechee, kVeilleRendue, kVeilleEmpechee}));
  EXPECT_EQ(systeme->demandes_creees, 1);
  attendre_les_messages(*capture, 3);
  EXPECT_EQ(capture->messages(), (std::vector<std::string>{kTenue, kLevee, kTenue}));
  for (const auto& e : capture->enregistrements()) {
    EXPECT_EQ(e.niveau, journal::Niveau::Info);
    EXPECT_EQ(e.cible, "vantor_app_lib::veille");
  }
}

TEST(Veille, un_refus_laisse_l_etat_et_la_demande_suivante_retente) {
  journal::CaptureInstallee capture;
  auto systeme = std::make_shared<Systeme>();
  systeme->reponses = {false};
  GardeDeVeille garde(fabrique(systeme));
  basculer_la_veille(garde, true);   // refused: still off
  basculer_la_veille(garde, false);  // same as the state held: no call
  basculer_la_veille(garde, true);   // tried again

  EXPECT_EQ(systeme->attendre_les_appels(2), (std::vector<std::uint32_t>{kVeilleEmpechee, kVeilleEmpechee}));
  attendre_les_messages(*capture, 2);
  EXPECT_EQ(capture->messages(),
            (std::vector<std::string>{"[veille] Windows a refuse la demande (0x80000003)", kTenue}));
  EXPECT_EQ(capture->enregistrements().front().niveau, journal::Niveau::Avertissement);
}

TEST(Veille, une_garde_lachee_rend_la_demande_sans_rien_journaliser) {
  journal::CaptureInstallee capture;
  auto systeme = std::make_shared<Systeme>();
  {
    GardeDeVeille garde(fabrique(systeme));
    basculer_la_veille(garde, true);
  }
  EXPECT_EQ(systeme->attendre_les_appels(2), (std::vector<std::uint32_t>{kVeilleEmpechee, kVeilleRendue}));
  EXPECT_EQ(capture->compter(kLevee), 0u);
}

// Without any bus the real request is refused, and giving it back still succeeds; nothing
// is started to make a bus appear.
TEST(Veille, sans_bus_d_bus_la_demande_du_systeme_est_refusee) {
  test::DossierTemporaire dossier;
  const std::string absent = "unix:path=" + (dossier / "pas-de-bus").string();
  ::setenv("DBUS_SESSION_BUS_ADDRESS", absent.c_str(), 1);
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", absent.c_str(), 1);

  auto demande = plateforme::demande_de_veille_du_systeme();
  EXPECT_FALSE(demande->definir_l_etat_d_execution(kVeilleEmpechee));
  EXPECT_TRUE(demande->definir_l_etat_d_execution(kVeilleRendue));

  journal::CaptureInstallee capture;
  {
    GardeDeVeille garde;
    basculer_la_veille(garde, true);
    for (int i = 0; i < 500 && !capture->contient("refuse la demande"); ++i) std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(capture->compter("[veille] Windows a refuse la demande (0x80000003)"), 1u);
  EXPECT_EQ(capture->compter(kTenue), 0u);
}

// ---- The real request against a private bus where test services stand in for the
// desktop's screen saver and logind ----

std::string trouver(const char* programme) {
  for (const char* dossier : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    const std::string chemin = std::string(dossier) + "/" + programme;
    if (::access(chemin.c_str(), X_OK) == 0) return chemin;
  }
  return {};
}

class BusPrive {
 public:
  BusPrive(const std::string& dbus_daemon, const std::filesystem::path& dossier) {
    const auto prise = dossier / "bus";
    adresse_ = "unix:path=" + prise.string();
    const auto configuration = dossier / "bus.conf";
    test::ecrire_le_fichier(configuration,
                            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                            "<busconfig><type>session</type><listen>" + adresse_ +
                                "</listen><auth>EXTERNAL</auth>"
                                "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      const int nul = ::open("/dev/null", O_RDWR);
      ::dup2(nul, 1);
      ::dup2(nul, 2);
      const std::string option = "--config-file=" + configuration.string();
      ::execl(dbus_daemon.c_str(), "dbus-daemon", option.c_str(), "--nofork", "--nopidfile", nullptr);
      ::_exit(127);
    }
    for (int i = 0; i < 500 && !std::filesystem::exists(prise); ++i) std::this_thread::sleep_for(10ms);
  }
  ~BusPrive() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  const std::string& adresse() const { return adresse_; }
  bool pret() const { return std::filesystem::exists(adresse_.substr(std::string("unix:path=").size())); }

 private:
  pid_t pid_ = -1;
  std::string adresse_;
};

// Answers Inhibit/UnInhibit as the screen saver (cookie 42) and Inhibit as logind (the
// read end of a pipe: its write end tells when every holder has closed it).
class ServicesDuBureau {
 public:
  ServicesDuBureau(const std::string& adresse, bool avec_ecran, bool avec_logind) {
    connexion_ = dbus_connection_open_private(adresse.c_str(), nullptr);
    if (connexion_ == nullptr || !dbus_bus_register(connexion_, nullptr)) return;
    if (avec_ecran) dbus_bus_request_name(connexion_, "org.freedesktop.ScreenSaver", DBUS_NAME_FLAG_DO_NOT_QUEUE, nullptr);
    if (avec_logind) dbus_bus_request_name(connexion_, "org.freedesktop.login1", DBUS_NAME_FLAG_DO_NOT_QUEUE, nullptr);
    fil_ = std::thread([this] { servir(); });
  }
  ~ServicesDuBureau() {
    arret_ = true;
    if (fil_.joinable()) fil_.join();
    if (connexion_ != nullptr) {
      dbus_connection_close(connexion_);
      dbus_connection_unref(connexion_);
    }
    if (inhibiteur_ >= 0) ::close(inhibiteur_);
  }
  std::vector<std::string> appels() {
    std::lock_guard verrou(mutex_);
    return appels_;
  }
  // Whether logind's inhibitor is still held by someone.
  bool inhibiteur_tenu() {
    std::lock_guard verrou(mutex_);
    if (inhibiteur_ < 0) return false;
    pollfd p{inhibiteur_, 0, 0};
    return ::poll(&p, 1, 0) == 0;
  }

 private:
  std::string chaines(DBusMessage* m) {
    std::string texte;
    DBusMessageIter it;
    if (!dbus_message_iter_init(m, &it)) return texte;
    do {
      if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_STRING) {
        const char* s;
        dbus_message_iter_get_basic(&it, &s);
        texte += std::string(" ") + s;
      } else if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_UINT32) {
        dbus_uint32_t u;
        dbus_message_iter_get_basic(&it, &u);
        texte += " " + std::to_string(u);
      }
    } while (dbus_message_iter_next(&it));
    return texte;
  }
  void servir() {
    while (!arret_) {
      dbus_connection_read_write(connexion_, 20);
      while (DBusMessage* m = dbus_connection_pop_message(connexion_)) {
        DBusMessage* reponse = nullptr;
        std::string appel;
        if (dbus_message_is_method_call(m, "org.freedesktop.ScreenSaver", "Inhibit")) {
          appel = "ScreenSaver.Inhibit" + chaines(m);
          reponse = dbus_message_new_method_return(m);
          dbus_uint32_t cookie = 42;
          dbus_message_append_args(reponse, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
        } else if (dbus_message_is_method_call(m, "org.freedesktop.ScreenSaver", "UnInhibit")) {
          appel = "ScreenSaver.UnInhibit" + chaines(m);
          reponse = dbus_message_new_method_return(m);
        } else if (dbus_message_is_method_call(m, "org.freedesktop.login1.Manager", "Inhibit")) {
          appel = "login1.Inhibit" + chaines(m);
          int tube[2];
          if (::pipe2(tube, O_CLOEXEC) == 0) {
            reponse = dbus_message_new_method_return(m);
            dbus_message_append_args(reponse, DBUS_TYPE_UNIX_FD, &tube[0], DBUS_TYPE_INVALID);
            ::close(tube[0]);
            std::lock_guard verrou(mutex_);
            if (inhibiteur_ >= 0) ::close(inhibiteur_);
            inhibiteur_ = tube[1];
          }
        }
        if (!appel.empty()) {
          std::lock_guard verrou(mutex_);
          appels_.push_back(appel);
        }
        if (reponse != nullptr) {
          dbus_connection_send(connexion_, reponse, nullptr);
          dbus_connection_flush(connexion_);
          dbus_message_unref(reponse);
        }
        dbus_message_unref(m);
      }
    }
  }

  DBusConnection* connexion_ = nullptr;
  std::atomic<bool> arret_{false};
  std::thread fil_;
  std::mutex mutex_;
  std::vector<std::string> appels_;
  int inhibiteur_ = -1;
};

TEST(Veille, la_demande_du_systeme_tient_l_ecran_et_la_mise_en_veille_par_d_bus) {
  const std::string dbus_daemon = trouver("dbus-daemon");
  if (dbus_daemon.empty()) GTEST_SKIP() << "dbus-daemon absent";
  test::DossierTemporaire dossier;
  BusPrive bus(dbus_daemon, dossier.chemin());
  ASSERT_TRUE(bus.pret());
  ServicesDuBureau services(bus.adresse(), true, true);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.adresse().c_str(), 1);
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.adresse().c_str(), 1);

  auto demande = plateforme::demande_de_veille_du_systeme();
  ASSERT_TRUE(demande->definir_l_etat_d_execution(kVeilleEmpechee));
  EXPECT_TRUE(demande->definir_l_etat_d_execution(kVeilleEmpechee));  // already held: no new call
  EXPECT_EQ(services.appels(), (std::vector<std::string>{"ScreenSaver.Inhibit Pelmorane mode borne",
                                                         "login1.Inhibit idle:sleep Pelmorane mode borne block"}));
  EXPECT_TRUE(services.inhibiteur_tenu());

  EXPECT_TRUE(demande->definir_l_etat_d_execution(kVeilleRendue));
  EXPECT_EQ(services.appels().back(), "ScreenSaver.UnInhibit 42");
  EXPECT_TRUE(attendre_que_faux([&] { return services.inhibiteur_tenu(); }));
}

TEST(Veille, un_seul_service_du_bureau_suffit) {
  const std::string dbus_daemon = trouver("dbus-daemon");
  if (dbus_daemon.empty()) GTEST_SKIP() << "dbus-daemon absent";
  test::DossierTemporaire dossier;
  BusPrive bus(dbus_daemon, dossier.chemin());
  ASSERT_TRUE(bus.pret());
  ServicesDuBureau services(bus.adresse(), false, true);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.adresse().c_str(), 1);
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.adresse().c_str(), 1);

  auto demande = plateforme::demande_de_veille_du_systeme();
  EXPECT_TRUE(demande->definir_l_etat_d_execution(kVeilleEmpechee));
  EXPECT_TRUE(services.inhibiteur_tenu());
  // The object dropped gives everything back.
  demande.reset();
  EXPECT_TRUE(attendre_que_faux([&] { return services.inhibiteur_tenu(); }));
}

}  // namespace
}  // namespace pelmorane::veille
