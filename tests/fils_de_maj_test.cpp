// The background update's threads with short waits: the review once at normal priority,
// then rounds in background mode with the period counted from the end of a round; the
// re-read's one round; and the watcher of a download back at normal priority.
#include "maj_en_fond/fils_de_maj.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "outils.h"
#include "plateforme/fils.h"
#include "service_de_maj_scripte.h"

namespace pelmorane::maj_en_fond {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool attendre(const std::function<bool()>& condition, std::chrono::milliseconds patience) {
  const auto limite = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < limite) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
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
  ASSERT_TRUE(attendre([&] { return s->lus().size() >= 4; }, 10s));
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
  ASSERT_TRUE(attendre([&] { return !s->lus().empty(); }, 10s));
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
  ASSERT_TRUE(attendre([] { return politique_du_fil("maj-en-fond-gue") >= 0; }, 5s));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(politique_du_fil("maj-en-fond-gue"), SCHED_OTHER);
  ASSERT_TRUE(update_gate::try_acquire_parcours_token(s.gate));
  tour.join();
}

}  // namespace
}  // namespace pelmorane::maj_en_fond
