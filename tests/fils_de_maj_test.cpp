// The background update's threads with short waits: the review once at normal priority,
// then rounds in background mode with the period counted from the end of a round; the
// re-read's one round; the watcher of a download back at normal priority; and the share of
// the processor a round's download gets beside a busy thread on the same core.
#include "maj_en_fond/fils_de_maj.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "attente.h"
#include "outils.h"
#include "plateforme/fils.h"
#include "service_de_maj_scripte.h"

namespace pelmorane::maj_en_fond {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool attendre(const std::function<bool()>& condition, std::chrono::milliseconds patience = test::kPatience) {
  return test::attendre_que(condition, patience);
}

// The scheduling policy of the thread whose system name is `nom`, from /proc; -1 if none.
int politique_du_fil(const std::string& nom) {
  for (const auto& tache : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(tache.path() / "comm");
    std::string lu;
    std::getline(comm, lu);
    if (lu != nom) continue;
    std::ifstream stat(tache.path() / "stat");
    std::string ligne;
    std::getline(stat, ligne);
    // Fields after the name in parentheses; the policy is field 41.
    std::istringstream suite(ligne.substr(ligne.rfind(')') + 2));
    std::string champ;
    for (int i = 3; i <= 41 && suite >> champ; ++i) {
    }
    return std::stoi(champ);
  }
  return -1;
}

struct Scene {
  test::DossierTemporaire dossier;
  test::ServiceDeMajScripte service;
  MiseAJourEnFond etat = MiseAJourEnFond_nouveau();
  update_gate::UpdateGate gate;
  std::mutex mutex;
  std::vector<std::string> evenements;  // "examen <thread> <policy>", "tour <thread> <policy>"

  void noter(const std::string& quoi) {
    const std::lock_guard verrou(mutex);
    evenements.push_back(quoi + " " + plateforme::nom_du_fil_courant() + " " + std::to_string(sched_getscheduler(0)));
  }
  std::vector<std::string> lus() {
    const std::lock_guard verrou(mutex);
    return evenements;
  }
  ContexteDesFils contexte() {
    ContexteDesFils c;
    c.examen = [this] {
      noter("examen");
      ContexteDeLExamen e;
      e.etat = etat;
      e.service = &service;
      e.dossier_de_donnees = [this] { return dossier.chemin(); };
      return e;
    };
    c.tour = [this] {
      ContexteDuTour t;
      t.etat = etat;
      t.gate = gate;
      t.service = &service;
      t.lire_la_preference = [this] {
        noter("tour");
        return std::optional(false);
      };
      t.est_en_mode_fond = [] { return false; };
      t.dossier_de_donnees = [this] { return dossier.chemin(); };
      t.espace_libre = [](const fs::path&) -> Resultat<std::uint64_t> { return std::uint64_t{1} << 40; };
      return t;
    };
    c.attente_initiale = 150ms;
    c.periode = 100ms;
    return c;
  }
};

TEST(FilsDeMaj, examen_puis_tours_en_arriere_plan) {
  auto s = std::make_shared<Scene>();
  lancer_la_maj_en_fond(s->contexte());
  ASSERT_TRUE(attendre([&] { return s->lus().size() >= 4; }));
  const auto lus = s->lus();
  EXPECT_EQ(lus[0], "examen maj-en-fond " + std::to_string(SCHED_OTHER)) << "l'examen à la priorité normale";
  for (std::size_t i = 1; i < lus.size(); ++i)
    EXPECT_EQ(lus[i], "tour maj-en-fond " + std::to_string(SCHED_IDLE)) << i;
  // The thread lives for the process; the scene stays alive with it.
  new std::shared_ptr<Scene>(s);
}

TEST(FilsDeMaj, relecture_un_seul_tour_sans_examen) {
  auto s = std::make_shared<Scene>();
  relire_la_mise_a_jour_en_fond(s->contexte());
  ASSERT_TRUE(attendre([&] { return !s->lus().empty(); }));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(s->lus(), std::vector<std::string>{"tour maj-en-fond-relecture " + std::to_string(SCHED_IDLE)});
  new std::shared_ptr<Scene>(s);
}

TEST(FilsDeMaj, le_guetteur_d_un_telechargement_revient_a_la_priorite_normale) {
  Scene s;
  s.service.offerte = std::optional(test::description("0.9.8"));
  s.service.duree_du_transfert = 3s;
  ContexteDuTour t;
  t.etat = s.etat;
  t.gate = s.gate;
  t.service = &s.service;
  t.lire_la_preference = [] { return std::optional(true); };
  t.est_en_mode_fond = [] { return false; };
  t.dossier_de_donnees = [&] { return s.dossier.chemin(); };
  t.espace_libre = [](const fs::path&) -> Resultat<std::uint64_t> { return std::uint64_t{1} << 40; };
  std::thread tour([&] {
    ASSERT_TRUE(plateforme::passer_en_arriere_plan());
    tour_du_guetteur(t);
  });
  // Named before its priority is set back: the policy is waited for, not its name.
  EXPECT_TRUE(attendre([] { return politique_du_fil("maj-en-fond-gue") == SCHED_OTHER; }))
      << politique_du_fil("maj-en-fond-gue");
  ASSERT_TRUE(update_gate::try_acquire_parcours_token(s.gate));
  tour.join();
}

// A download that wants the processor the whole time: whatever share it gets is the share its
// thread's priority leaves it. It spins until released and publishes its thread's CPU clock.
class TelechargementGourmand : public test::ServiceDeMajScripte {
 public:
  std::atomic<bool> commence{false}, relache{false};
  std::atomic<clockid_t> horloge{};

  mise_a_jour::ResultatDeMiseAJour<std::vector<std::uint8_t>> telecharger(const mise_a_jour::DescriptionDeMiseAJour&,
                                                                          mise_a_jour::Progression,
                                                                          mise_a_jour::DemandeDArret) override {
    ++telechargements;
    clockid_t h{};
    ::pthread_getcpuclockid(::pthread_self(), &h);
    horloge = h;
    commence = true;
    volatile std::uint64_t tours = 0;
    while (!relache.load(std::memory_order_relaxed)) tours = tours + 1;
    return std::vector<std::uint8_t>(contenu.begin(), contenu.end());
  }
};

std::chrono::nanoseconds temps_processeur(clockid_t horloge) {
  timespec t{};
  ::clock_gettime(horloge, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

TEST(FilsDeMaj, le_telechargement_laisse_le_processeur_a_la_borne) {
  // Both the round and a busy thread at normal priority on one core: they compete for it
  // alone, whatever else loads the machine.
  cpu_set_t permis;
  ASSERT_EQ(::sched_getaffinity(0, sizeof permis, &permis), 0);
  int coeur = 0;
  while (coeur < CPU_SETSIZE && !CPU_ISSET(coeur, &permis)) ++coeur;
  ASSERT_LT(coeur, CPU_SETSIZE);
  cpu_set_t un_seul;
  CPU_ZERO(&un_seul);
  CPU_SET(coeur, &un_seul);

  struct Scene {
    test::DossierTemporaire dossier;
    TelechargementGourmand service;
    MiseAJourEnFond etat = MiseAJourEnFond_nouveau();
    update_gate::UpdateGate gate;
  };
  auto s = std::make_shared<Scene>();
  s->service.offerte = std::optional(test::description("0.9.8"));
  ContexteDesFils c;
  c.tour = [s] {
    ContexteDuTour t;
    t.etat = s->etat;
    t.gate = s->gate;
    t.service = &s->service;
    t.lire_la_preference = [] { return std::optional(true); };
    t.est_en_mode_fond = [] { return false; };
    t.dossier_de_donnees = [s] { return s->dossier.chemin(); };
    t.espace_libre = [](const fs::path&) -> Resultat<std::uint64_t> { return std::uint64_t{1} << 40; };
    return t;
  };
  // The re-read's thread inherits this thread's core.
  ASSERT_EQ(::sched_setaffinity(0, sizeof un_seul, &un_seul), 0);
  relire_la_mise_a_jour_en_fond(c);
  ASSERT_EQ(::sched_setaffinity(0, sizeof permis, &permis), 0);
  const bool commence = attendre([&] { return s->service.commence.load(); });
  if (!commence) s->service.relache = true;
  ASSERT_TRUE(commence) << "téléchargement jamais commencé";

  std::atomic<bool> pret{false}, fini{false};
  std::thread occupe([&] {
    (void)::sched_setaffinity(0, sizeof un_seul, &un_seul);
    pret = true;
    volatile std::uint64_t tours = 0;
    while (!fini.load(std::memory_order_relaxed)) tours = tours + 1;
  });
  clockid_t horloge_occupe{};
  ASSERT_EQ(::pthread_getcpuclockid(occupe.native_handle(), &horloge_occupe), 0);
  while (!pret) std::this_thread::sleep_for(1ms);
  const auto telecharge_avant = temps_processeur(s->service.horloge);
  const auto occupe_avant = temps_processeur(horloge_occupe);
  // Measured over processor time given to the core, not over a length of wall time: other
  // work on the machine may take most of that core.
  const bool mesure = attendre([&] { return temps_processeur(horloge_occupe) - occupe_avant >= 1500ms; }, 60s);
  const auto telecharge = temps_processeur(s->service.horloge) - telecharge_avant;
  const auto occupe_pendant = temps_processeur(horloge_occupe) - occupe_avant;
  fini = true;
  occupe.join();
  s->service.relache = true;

  using ms = std::chrono::milliseconds;
  const double part = static_cast<double>(telecharge.count()) / static_cast<double>((telecharge + occupe_pendant).count());
  // At equal priority each would get half; in background the download gets a sliver.
  EXPECT_LT(part, 0.15) << "téléchargement " << std::chrono::duration_cast<ms>(telecharge).count() << " ms, boucle "
                        << std::chrono::duration_cast<ms>(occupe_pendant).count() << " ms";
  EXPECT_TRUE(mesure) << "la boucle n'a presque pas tourné : " << std::chrono::duration_cast<ms>(occupe_pendant).count() << " ms";
  // The round ends on its own thread after the release; its context keeps the scene alive.
}

}  // namespace
}  // namespace pelmorane::maj_en_fond
