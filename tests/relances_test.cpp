#include "backend/relances.h"

#include <gtest/gtest.h>

#include <vector>

namespace pelmorane::backend {
namespace {

using namespace std::chrono_literals;
using plateforme::Instant;

const Instant t0{std::chrono::hours(5)};

TEST(BudgetDeRelance, la_quatrieme_mort_en_600_s_epuise_le_budget) {
  std::deque<Instant> morts;
  for (int i = 1; i <= 3; ++i) {
    auto fin = compter_les_relances(morts, t0 + i * 10s, false, CodeDeSortie{"1"});
    ASSERT_TRUE(std::holds_alternative<Relance>(fin));
    EXPECT_EQ(std::get<Relance>(fin).morts, static_cast<std::uint32_t>(i));
  }
  auto fin = compter_les_relances(morts, t0 + 40s, false, CodeDeSortie{"1"});
  ASSERT_TRUE(std::holds_alternative<BudgetEpuise>(fin));
  EXPECT_EQ(std::get<BudgetEpuise>(fin).morts, 4u);
  EXPECT_EQ(morts.size(), 3u) << "the death beyond the budget is not recorded";
}

TEST(BudgetDeRelance, en_mode_fond_la_deuxieme_mort_epuise) {
  std::deque<Instant> morts;
  EXPECT_TRUE(std::holds_alternative<Relance>(compter_les_relances(morts, t0, true, Fige{3, 95s})));
  auto fin = compter_les_relances(morts, t0 + 1s, true, Fige{3, 95s});
  ASSERT_TRUE(std::holds_alternative<BudgetEpuise>(fin));
  EXPECT_EQ(std::get<BudgetEpuise>(fin).morts, 2u);
}

TEST(BudgetDeRelance, une_mort_vieille_de_600_s_sort_de_la_fenetre) {
  std::deque<Instant> morts{t0, t0 + 100s, t0 + 200s};
  // 599.9 s after the oldest: still counted in whole seconds as 599.
  EXPECT_TRUE(std::holds_alternative<BudgetEpuise>(
      compter_les_relances(morts, t0 + 599s + 900ms, false, CodeDeSortie{"1"})));
  auto fin = compter_les_relances(morts, t0 + 600s, false, CodeDeSortie{"1"});
  ASSERT_TRUE(std::holds_alternative<Relance>(fin));
  EXPECT_EQ(std::get<Relance>(fin).morts, 3u);
  EXPECT_EQ(morts.front(), t0 + 100s);
}

ReglageDeSurveillance reglage_a(Instant instant) {
  ReglageDeSurveillance r;
  r.derniere_sonde = r.derniere_reponse = instant;
  return r;
}

// A probe answered, or not, at once.
LeconDeLaSonde sonde_breve(ReglageDeSurveillance& r, Instant instant, bool a_repondu) {
  return noter_la_sonde(r, instant, instant, a_repondu);
}

TEST(Surveillance, sonde_due_apres_l_intervalle) {
  const auto r = reglage_a(t0);
  EXPECT_FALSE(sonde_due(r, t0 + 29s));
  EXPECT_TRUE(sonde_due(r, t0 + 30s));
}

TEST(Surveillance, fige_declare_a_la_troisieme_sonde_ratee_et_90_s_sans_reponse) {
  auto r = reglage_a(t0);
  EXPECT_TRUE(std::holds_alternative<Ratee>(sonde_breve(r, t0 + 30s, false)));
  EXPECT_TRUE(std::holds_alternative<Ratee>(sonde_breve(r, t0 + 60s, false)));
  // Third miss, but only 89 s since the last answer: not yet.
  auto lecon = sonde_breve(r, t0 + 89s, false);
  ASSERT_TRUE(std::holds_alternative<Ratee>(lecon));
  EXPECT_EQ(std::get<Ratee>(lecon).sondes_ratees, 3u);
  lecon = sonde_breve(r, t0 + 119s, false);
  ASSERT_TRUE(std::holds_alternative<FigeProbable>(lecon));
  EXPECT_EQ(std::get<FigeProbable>(lecon).sondes_ratees, 4u);
  EXPECT_EQ(std::get<FigeProbable>(lecon).depuis, 119s);
}

TEST(Surveillance, une_reponse_remet_les_ratees_a_zero) {
  auto r = reglage_a(t0);
  sonde_breve(r, t0 + 30s, false);
  sonde_breve(r, t0 + 60s, false);
  auto lecon = sonde_breve(r, t0 + 90s, true);
  ASSERT_TRUE(std::holds_alternative<Repondu>(lecon));
  EXPECT_EQ(std::get<Repondu>(lecon).ratees_avant, 2u);
  EXPECT_EQ(r.sondes_ratees, 0u);
  EXPECT_EQ(r.derniere_reponse, t0 + 90s);
}

TEST(Surveillance, un_grand_ecart_est_une_veille_meme_si_la_sonde_echoue) {
  auto r = reglage_a(t0);
  sonde_breve(r, t0 + 30s, false);
  sonde_breve(r, t0 + 60s, false);
  auto lecon = sonde_breve(r, t0 + 60s + 1h, false);
  ASSERT_TRUE(std::holds_alternative<VeilleProbable>(lecon));
  EXPECT_EQ(std::get<VeilleProbable>(lecon).ecart, 1h);
  EXPECT_EQ(r.sondes_ratees, 0u);
  // The next miss counts from zero again.
  lecon = sonde_breve(r, t0 + 90s + 1h, false);
  ASSERT_TRUE(std::holds_alternative<Ratee>(lecon));
  EXPECT_EQ(std::get<Ratee>(lecon).sondes_ratees, 1u);
  // A gap of exactly the threshold is no sleep.
  auto r2 = reglage_a(t0);
  EXPECT_TRUE(std::holds_alternative<Ratee>(sonde_breve(r2, t0 + 60s, false)));
}

TEST(Surveillance, un_moteur_qui_repond_au_goutte_a_goutte_est_tenu_pour_fige) {
  // Every probe runs up to the client's whole cap (4 x 10 s) and fails; 30 s between the
  // end of one and the start of the next. The time a probe takes is no sleep of the PC.
  auto r = reglage_a(t0);
  Instant fin = t0;
  std::vector<LeconDeLaSonde> lecons;
  for (int i = 0; i < 3; ++i) {
    const Instant debut = fin + 30s;
    ASSERT_TRUE(sonde_due(r, debut));
    fin = debut + 40s;
    lecons.push_back(noter_la_sonde(r, debut, fin, false));
  }
  ASSERT_TRUE(std::holds_alternative<Ratee>(lecons[0]));
  ASSERT_TRUE(std::holds_alternative<Ratee>(lecons[1]));
  ASSERT_TRUE(std::holds_alternative<FigeProbable>(lecons[2]));
  EXPECT_EQ(std::get<FigeProbable>(lecons[2]).sondes_ratees, 3u);
  EXPECT_EQ(std::get<FigeProbable>(lecons[2]).depuis, 210s);
}

TEST(Surveillance, l_ecart_de_veille_finit_au_debut_de_la_sonde) {
  // A PC asleep between two probes: seen, even though the probe after waking is quick.
  auto r = reglage_a(t0);
  auto lecon = noter_la_sonde(r, t0 + 1h, t0 + 1h + 2s, false);
  ASSERT_TRUE(std::holds_alternative<VeilleProbable>(lecon));
  EXPECT_EQ(std::get<VeilleProbable>(lecon).ecart, 1h);
  EXPECT_EQ(r.derniere_sonde, t0 + 1h + 2s);
  EXPECT_EQ(r.derniere_reponse, t0 + 1h + 2s);
  // The next probe is due an interval after the end of this one.
  EXPECT_FALSE(sonde_due(r, t0 + 1h + 31s));
  EXPECT_TRUE(sonde_due(r, t0 + 1h + 32s));
}

}  // namespace
}  // namespace pelmorane::backend
