#include "veille.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace pelmorane::veille
