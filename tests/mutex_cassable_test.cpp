/*
 * Checks when a mutex that guards a value becomes broken. An exception that crosses the guard's
 * scope, or a fatal error in a thread that holds the guard, makes the next lock attempt return an
 * error instead of the value. An exception thrown after the release leaves the mutex usable. The
 * last test counts increments from several threads to show mutual exclusion.
 */
#include "plateforme/mutex_cassable.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "plateforme/fils.h"

namespace pelmorane::plateforme {
namespace {

struct Compteur {
  int valeur = 0;
};

TEST(MutexCassable, une_exception_qui_traverse_le_verrou_le_casse) {
  MutexCassable<Compteur> etat;
  try {
    auto garde = etat.verrouiller();
    ASSERT_TRUE(garde.has_value());
    (*garde)->valeur = 1;
    throw std::runtime_error("échec au milieu d'une mise à jour");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(etat.est_casse());
  const auto ensuite = etat.verrouiller();
  ASSERT_FALSE(ensuite.has_value());
  EXPECT_EQ(ensuite.error(), kMutexCasse);
}

TEST(MutexCassable, une_exception_levee_hors_du_verrou_ne_le_casse_pas) {
  MutexCassable<Compteur> etat(Compteur{4});
  try {
    {
      auto garde = etat.verrouiller();
      (*garde)->valeur = 5;
    }
    throw std::runtime_error("après la libération");
  } catch (const std::runtime_error&) {
  }
  // A lock taken while an exception is already being handled (in a destructor during
  // unwinding) and released normally does not break the mutex either.
  struct Nettoyage {
    MutexCassable<Compteur>& etat;
    ~Nettoyage() {
      auto garde = etat.verrouiller();
      if (garde) (*garde)->valeur += 1;
    }
  };
  try {
    Nettoyage nettoyage{etat};
    throw std::runtime_error("déroulement");
  } catch (const std::runtime_error&) {
  }
  auto garde = etat.verrouiller();
  ASSERT_TRUE(garde.has_value()) << garde.error();
  // The first block writes 5 over the initial 4, then the destructor run by unwinding adds 1.
  // Reaching 6 also proves that Nettoyage got its lock, since a refused one would skip the
  // increment silently.
  EXPECT_EQ((*garde)->valeur, 6);
}

TEST(MutexCassable, un_fil_mort_sur_erreur_fatale_le_verrou_en_main_le_casse) {
  MutexCassable<Compteur> etat;
  auto fil = lancer_un_fil("casseur", [&etat] {
    auto garde = etat.verrouiller();
    (*garde)->valeur = 7;
    erreur_fatale("supervisor poisoned");
  });
  ASSERT_TRUE(fil.has_value()) << fil.error();
  // Joining first ensures the lambda is over before the mutex is examined; it also shows that the
  // fatal error ended that thread and not the test process.
  ASSERT_TRUE(fil->joindre().has_value());
  EXPECT_FALSE(etat.verrouiller().has_value());
}

TEST(MutexCassable, exclusion_entre_fils) {
  MutexCassable<Compteur> etat;
  std::vector<std::thread> fils;
  for (int i = 0; i < 8; ++i) {
    fils.emplace_back([&etat] {
      for (int j = 0; j < 10000; ++j) {
        auto garde = etat.verrouiller();
        (*garde)->valeur += 1;
      }
    });
  }
  for (auto& f : fils) f.join();
  // 8 threads times 10000 increments; an update lost between two threads would leave less than
  // 80000.
  EXPECT_EQ((*etat.verrouiller())->valeur, 80000);
}

}  // namespace
}  // namespace pelmorane::plateforme
