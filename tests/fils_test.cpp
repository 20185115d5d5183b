/*
 * Tests named threads, each started with a name and a function and then joined or let go. They
 * check the name seen by the program and by the system, what happens to an exception that leaves
 * the function, the stack size, and the move to background priority. Results come back through
 * captured locals, read once the thread is joined.
 */
#include "plateforme/fils.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <stdexcept>

#include "plateforme/journal.h"

namespace pelmorane::plateforme {
namespace {

std::string nom_systeme_du_fil_courant() {
  char nom[32] = {};
  ::pthread_getname_np(::pthread_self(), nom, sizeof nom);
  return nom;
}

TEST(Fils, le_nom_complet_pour_le_programme_15_octets_pour_le_systeme) {
  struct Cas {
    std::string nom;
    std::string systeme;
  };
  // The system keeps at most 15 bytes: "backend-supervisor" has 18 and loses its last three.
  // "décision-ééé" takes 16 bytes, as each é takes two; a cut at 15 would split the last é, so the
  // name stops at 14, on a whole character.
  for (const Cas& cas : {Cas{"backend-supervisor", "backend-supervi"}, Cas{"maj-en-fond", "maj-en-fond"},
                         Cas{"priere-du-pelmorane", "priere-du-pelmo"}, Cas{"décision-ééé", "décision-éé"}}) {
    std::string vu_par_le_programme;
    std::string vu_par_le_systeme;
    auto fil = lancer_un_fil(cas.nom, [&] {
      vu_par_le_programme = nom_du_fil_courant();
      vu_par_le_systeme = nom_systeme_du_fil_courant();
    });
    ASSERT_TRUE(fil.has_value()) << fil.error();
    EXPECT_EQ(fil->nom(), cas.nom);
    ASSERT_TRUE(fil->joindre().has_value());
    EXPECT_EQ(vu_par_le_programme, cas.nom);
    EXPECT_EQ(vu_par_le_systeme, cas.systeme);
  }
  // The test's own thread wasn't started with a name, and those given to the others don't reach
  // it.
  EXPECT_EQ(nom_du_fil_courant(), "");
}

TEST(Fils, une_exception_echappee_est_journalisee_et_n_arrete_que_son_fil) {
  // Installed before the threads start, so that what they log on their way out is captured.
  journal::CaptureInstallee capture;
  auto fatal = lancer_un_fil("backend-supervisor", [] { erreur_fatale("supervisor poisoned"); });
  auto exception = lancer_un_fil("maj-en-fond", [] { throw std::runtime_error("disque plein"); });
  ASSERT_TRUE(fatal.has_value() && exception.has_value());
  ASSERT_TRUE(fatal->joindre().has_value());
  ASSERT_TRUE(exception->joindre().has_value());
  EXPECT_TRUE(fatal->est_termine());
  EXPECT_TRUE(capture->contient("« backend-supervisor »"));
  EXPECT_TRUE(capture->contient("supervisor poisoned"));
  EXPECT_TRUE(capture->contient("« maj-en-fond »"));
  EXPECT_TRUE(capture->contient("disque plein"));
  for (const auto& enregistrement : capture->enregistrements()) {
    EXPECT_EQ(enregistrement.niveau, journal::Niveau::Erreur);
  }
}

TEST(Fils, un_fil_lache_continue_et_la_pile_demandee_est_donnee) {
  std::promise<void> fin;
  std::atomic<bool> continuer{true};
  {
    // The handle goes out of scope while the thread still loops. The flag is cleared only after
    // this block, so a destructor that joined would hang here.
    auto fil = lancer_un_fil("libre", [&] {
      while (continuer.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      fin.set_value();
    });
    ASSERT_TRUE(fil.has_value());
  }
  continuer = false;
  EXPECT_EQ(fin.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

  std::size_t pile = 0;
  auto gros = lancer_un_fil(
      "configuration",
      [&] {
        // Asks the running thread for its real stack size: 8u << 20 is 8 MiB, or 8,388,608 bytes,
        // and the system may give more.
        pthread_attr_t attributs;
        ::pthread_getattr_np(::pthread_self(), &attributs);
        ::pthread_attr_getstacksize(&attributs, &pile);
        ::pthread_attr_destroy(&attributs);
      },
      OptionsDuFil{8u << 20});
  ASSERT_TRUE(gros.has_value());
  ASSERT_TRUE(gros->joindre().has_value());
  EXPECT_GE(pile, 8u << 20);
  EXPECT_FALSE(gros->joindre().has_value()) << "un fil se joint une fois";
}

TEST(Fils, passer_en_arriere_plan_ne_touche_que_le_fil_appelant) {
  // Neither a policy nor a class is -1, so a value that was never read can't pass for a right one.
  int politique = -1;
  int classe_es = -1;
  Statut statut;
  auto fil = lancer_un_fil("maj-en-fond", [&] {
    statut = passer_en_arriere_plan();
    politique = ::sched_getscheduler(0);
    // Called by number because glibc has no wrapper. The class sits above the low 13 bits: 3 << 13
    // is 24576, and shifting back gives 3, the idle class.
    const long ioprio = ::syscall(SYS_ioprio_get, 1, 0);
    classe_es = ioprio < 0 ? -1 : static_cast<int>(ioprio >> 13);
  });
  ASSERT_TRUE(fil.has_value());
  ASSERT_TRUE(fil->joindre().has_value());
  ASSERT_TRUE(statut.has_value()) << statut.error();
  EXPECT_EQ(politique, SCHED_IDLE);
  EXPECT_EQ(classe_es, 3);
  // Linux keeps both priorities per thread, so the calling test must still have its own.
  EXPECT_EQ(::sched_getscheduler(0), SCHED_OTHER);
  EXPECT_NE(::syscall(SYS_ioprio_get, 1, 0) >> 13, 3);
}

}  // namespace
}  // namespace pelmorane::plateforme
