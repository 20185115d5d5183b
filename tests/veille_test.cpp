#include "services/veille.h"

#include <dbus/dbus.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "attente.h"
#include "bus_prive.h"
#include "logind_de_remplacement.h"
#include "outils.h"
#include "plateforme/journal.h"

namespace pelmorane::veille {
namespace {

using namespace std::chrono_literals;
using plateforme::kVeilleEmpechee;
using plateforme::kVeilleRendue;

// Compared as whole strings, so a change to the logged wording has to be made here too.
constexpr const char* kTenue = "[veille] mode borne : veille du PC et extinction de l'ecran empechees";
constexpr const char* kLevee = "[veille] demande levee : Windows reprend ses delais";

// What the system was asked, shared between the test and the keep-awake thread.
struct Systeme {
  // Guards the fields below: the keep-awake thread writes them while the test waits on `appel`.
  std::mutex mutex;
  std::condition_variable appel;
  std::vector<std::uint32_t> appels;
  std::deque<bool> reponses;  // answered in order; true once they run out
  int demandes_creees = 0;

  // The call is recorded before it is answered, so refused calls appear in `appels` as well.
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

  // Returns a copy taken under the lock. After 5s it returns whatever has arrived, so a missing
  // call shows up as a failed comparison and not as a test that hangs.
  std::vector<std::uint32_t> attendre_les_appels(std::size_t nombre) {
    std::unique_lock verrou(mutex);
    appel.wait_for(verrou, 5s, [&] { return appels.size() >= nombre; });
    return appels;
  }
};

// The guard owns this object while the test keeps its own share of `Systeme`, so the calls can
// still be read once the guard is gone.
class DemandeFactice final : public plateforme::DemandeDeVeille {
 public:
  explicit DemandeFactice(std::shared_ptr<Systeme> systeme) : systeme_(std::move(systeme)) {}
  bool definir_l_etat_d_execution(std::uint32_t drapeaux) override { return systeme_->repondre(drapeaux); }

 private:
  std::shared_ptr<Systeme> systeme_;
};

// The thread logs after the system answered: wait for its records too.
void attendre_les_messages(journal::Capture& capture, std::size_t nombre) {
  // The result is dropped on purpose: after a timeout the caller's comparison fails and prints the
  // records that did arrive.
  test::attendre_que([&] { return capture.messages().size() >= nombre; });
}

// True once the condition has become false, false if it still holds when the wait runs out.
bool attendre_que_faux(const std::function<bool()>& condition) {
  return test::attendre_que([&] { return !condition(); });
}

plateforme::FabriqueDeDemandeDeVeille fabrique(const std::shared_ptr<Systeme>& systeme) {
  return [systeme] {
    {
      // Counts requests as they are made, which lets the tests tell one reused request from
      // several.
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
  // The request is created on the first real need: switching off what is already off does not
  // create it.
  EXPECT_EQ(systeme->demandes_creees, 0);
  EXPECT_TRUE(capture->messages().empty());
}

TEST(Veille, seuls_les_changements_atteignent_le_systeme) {
  journal::CaptureInstallee capture;
  auto systeme = std::make_shared<Systeme>();
  GardeDeVeille garde(fabrique(systeme));
  // Five switches, three changes: the second true and the second false repeat the state already
  // held and are dropped.
  for (bool actif : {true, true, false, false, true}) basculer_la_veille(garde, actif);

  EXPECT_EQ(systeme->attendre_les_appels(3), (std::vector<std::uint32_t>{kVeilleEmpechee, kVeilleRendue, kVeilleEmpechee}));
  // The same request object serves the whole on, off, on sequence.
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
  // Set before the guard exists, so no lock is needed. One refusal is queued; later calls find the
  // queue empty and are accepted.
  systeme->reponses = {false};
  GardeDeVeille garde(fabrique(systeme));
  basculer_la_veille(garde, true);   // refused: still off
  basculer_la_veille(garde, false);  // same as the state held: no call
  basculer_la_veille(garde, true);   // tried again

  // Two calls for three switches: the refusal left the state off, so the false in the middle was
  // no change. Had the state been set in spite of the refusal, a release would appear here and the
  // retry would follow it.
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
    // The block ends the guard's life while it is on; destruction itself has to send the release.
    GardeDeVeille garde(fabrique(systeme));
    basculer_la_veille(garde, true);
  }
  EXPECT_EQ(systeme->attendre_les_appels(2), (std::vector<std::uint32_t>{kVeilleEmpechee, kVeilleRendue}));
  // The release reached the system, but the line announcing it is kept for an explicit switch off.
  EXPECT_EQ(capture->compter(kLevee), 0u);
}

// Without any bus the real request is refused, and giving it back still succeeds; nothing
// is started to make a bus appear.
TEST(Veille, sans_bus_d_bus_la_demande_du_systeme_est_refusee) {
  test::DossierTemporaire dossier;
  // A path in a fresh, empty folder, where no socket listens. Giving an explicit address, rather
  // than unsetting the variable, keeps libdbus from trying to launch a session bus.
  const std::string absent = "unix:path=" + (dossier / "pas-de-bus").string();
  ::setenv("DBUS_SESSION_BUS_ADDRESS", absent.c_str(), 1);
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", absent.c_str(), 1);

  auto demande = plateforme::demande_de_veille_du_systeme();
  EXPECT_FALSE(demande->definir_l_etat_d_execution(kVeilleEmpechee));
  EXPECT_TRUE(demande->definir_l_etat_d_execution(kVeilleRendue));

  journal::CaptureInstallee capture;
  {
    // Built without a factory, so the guard goes through the real request.
    GardeDeVeille garde;
    basculer_la_veille(garde, true);
    // Waits for the record inside the block, while the guard is still alive; the counts below do
    // the judging.
    test::attendre_que([&] { return capture->contient("refuse la demande"); });
  }
  EXPECT_EQ(capture->compter("[veille] Windows a refuse la demande (0x80000003)"), 1u);
  EXPECT_EQ(capture->compter(kTenue), 0u);
}

// ---- The real request against a private bus where test services stand in for the
// desktop's screen saver and logind ----

// Answers Inhibit/UnInhibit as the desktop's screen saver does, with cookie 42.
class EconomiseurDEcran {
 public:
  // The handler captures `this`, so the object must stay where it was built.
  explicit EconomiseurDEcran(const std::string& adresse)
      : service_(adresse, "org.freedesktop.ScreenSaver", [this](DBusMessage* m) { return repondre(m); }) {}
  std::vector<std::string> appels() { return service_.appels(); }

 private:
  DBusMessage* repondre(DBusMessage* m) {
    if (dbus_message_is_method_call(m, "org.freedesktop.ScreenSaver", "Inhibit")) {
      service_.noter("Inhibit" + test::ServiceDuBusPrive::arguments(m));
      DBusMessage* reponse = dbus_message_new_method_return(m);
      // libdbus takes the address of each argument, hence the named variable. The client must hand
      // this number back to UnInhibit, which the test checks as "UnInhibit 42".
      dbus_uint32_t cookie = 42;
      dbus_message_append_args(reponse, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID);
      return reponse;
    }
    if (dbus_message_is_method_call(m, "org.freedesktop.ScreenSaver", "UnInhibit")) {
      service_.noter("UnInhibit" + test::ServiceDuBusPrive::arguments(m));
      return dbus_message_new_method_return(m);
    }
    // No reply is built here for other messages.
    return nullptr;
  }

  test::ServiceDuBusPrive service_;
};

TEST(Veille, la_demande_du_systeme_tient_l_ecran_et_la_mise_en_veille_par_d_bus) {
  const std::string dbus_daemon = test::trouver_le_programme("dbus-daemon");
  if (dbus_daemon.empty()) OUTIL_MANQUANT("dbus-daemon absent");
  test::DossierTemporaire dossier;
  test::BusPrive bus(dbus_daemon, dossier.chemin());
  ASSERT_TRUE(bus.pret());
  // Both services must be on the bus before the request looks for them. The session and system
  // addresses name the same private bus, so one daemon plays both.
  EconomiseurDEcran ecran(bus.adresse());
  test::LogindDeRemplacement logind(bus.adresse());
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.adresse().c_str(), 1);
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.adresse().c_str(), 1);

  auto demande = plateforme::demande_de_veille_du_systeme();
  ASSERT_TRUE(demande->definir_l_etat_d_execution(kVeilleEmpechee));
  EXPECT_TRUE(demande->definir_l_etat_d_execution(kVeilleEmpechee));  // already held: no new call
  // A single entry after two demands shows that the second was answered from the state already
  // held.
  EXPECT_EQ(ecran.appels(), (std::vector<std::string>{"Inhibit Pelmorane mode borne"}));
  EXPECT_EQ(logind.appels(), (std::vector<std::string>{"idle:sleep Pelmorane mode borne block"}));
  EXPECT_EQ(logind.tenus(), (std::vector<std::string>{"mode borne"}));

  EXPECT_TRUE(demande->definir_l_etat_d_execution(kVeilleRendue));
  EXPECT_EQ(ecran.appels().back(), "UnInhibit 42");
  // A logind inhibitor is given back by closing its file descriptor, not by a method call, so the
  // test polls until the service notices.
  EXPECT_TRUE(attendre_que_faux([&] { return !logind.tenus().empty(); }));
}

TEST(Veille, un_seul_service_du_bureau_suffit) {
  const std::string dbus_daemon = test::trouver_le_programme("dbus-daemon");
  if (dbus_daemon.empty()) OUTIL_MANQUANT("dbus-daemon absent");
  test::DossierTemporaire dossier;
  test::BusPrive bus(dbus_daemon, dossier.chemin());
  ASSERT_TRUE(bus.pret());
  // No screen saver is started: its failure must not turn the demand into a refusal as long as
  // logind accepts.
  test::LogindDeRemplacement logind(bus.adresse());
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.adresse().c_str(), 1);
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.adresse().c_str(), 1);

  auto demande = plateforme::demande_de_veille_du_systeme();
  EXPECT_TRUE(demande->definir_l_etat_d_execution(kVeilleEmpechee));
  EXPECT_EQ(logind.tenus(), (std::vector<std::string>{"mode borne"}));
  // The object dropped gives everything back.
  demande.reset();
  // No explicit release was sent; destroying the request is enough to close the inhibitor.
  EXPECT_TRUE(attendre_que_faux([&] { return !logind.tenus().empty(); }));
}

}  // namespace
}  // namespace pelmorane::veille
