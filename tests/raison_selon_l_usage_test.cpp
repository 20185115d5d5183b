#include "fin_de_session/raison_selon_l_usage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "attente.h"
#include "plateforme/fils.h"

namespace pelmorane::fin_de_session {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kMaintenant = 9'000'000;

struct Systeme {
  std::mutex mutex;
  std::vector<std::string> appels;
  std::vector<std::string> fils;
  std::vector<std::string> lire() {
    std::lock_guard verrou(mutex);
    return appels;
  }
};

class RaisonFactice final : public plateforme::RaisonDeBlocage {
 public:
  explicit RaisonFactice(std::shared_ptr<Systeme> s) : s_(std::move(s)) {}
  void poser(const std::string& texte) override { noter("poser " + texte); }
  void retirer() override { noter("retirer"); }

 private:
  void noter(std::string appel) {
    std::lock_guard verrou(s_->mutex);
    s_->appels.push_back(std::move(appel));
    s_->fils.push_back(plateforme::nom_du_fil_courant());
  }
  std::shared_ptr<Systeme> s_;
};

// The user's idle time, changed by the test; none: the system cannot tell. Each reading is
// counted: a decision round was made.
class EntreesReglables final : public plateforme::EntreesDeLUtilisateur {
 public:
  EntreesReglables(std::shared_ptr<std::atomic<std::int64_t>> inactivite, std::shared_ptr<std::atomic<int>> lectures)
      : inactivite_(std::move(inactivite)), lectures_(std::move(lectures)) {}
  std::optional<std::uint32_t> derniere_entree() override {
    ++*lectures_;
    const auto i = inactivite_->load();
    if (i < 0) return std::nullopt;
    return kMaintenant - static_cast<std::uint32_t>(i);
  }
  std::uint32_t ticks() override { return kMaintenant; }

 private:
  std::shared_ptr<std::atomic<std::int64_t>> inactivite_;
  std::shared_ptr<std::atomic<int>> lectures_;
};

bool attendre(const std::function<bool()>& condition) { return test::attendre_que(condition); }

TEST(RaisonSelonLUsage, en_vigueur_tant_que_la_borne_sert) {
  auto systeme = std::make_shared<Systeme>();
  auto inactivite = std::make_shared<std::atomic<std::int64_t>>(30'000);
  auto lectures = std::make_shared<std::atomic<int>>(0);
  {
    RaisonSelonLUsage raison(std::make_unique<RaisonFactice>(systeme),
                             [inactivite, lectures] { return std::make_unique<EntreesReglables>(inactivite, lectures); }, 20ms);
    std::this_thread::sleep_for(60ms);
    EXPECT_TRUE(systeme->lire().empty());  // nothing to hold

    raison.poser("3 sessions");
    ASSERT_TRUE(attendre([&] { return systeme->lire() == std::vector<std::string>{"poser 3 sessions"}; }));
    raison.poser("1 session");
    ASSERT_TRUE(attendre([&] { return systeme->lire().size() == 2; }));
    EXPECT_EQ(systeme->lire().back(), "poser 1 session");

    // Ten minutes without input: the system may end the session.
    inactivite->store(600'000);
    ASSERT_TRUE(attendre([&] { return systeme->lire().size() == 3; }));
    EXPECT_EQ(systeme->lire().back(), "retirer");
    const int lues = lectures->load();
    raison.poser("2 sessions");  // pending photos alone do not hold it back
    // The round that saw the change, and the next one, both decided.
    ASSERT_TRUE(attendre([&] { return lectures->load() >= lues + 2; }));
    EXPECT_EQ(systeme->lire().size(), 3u);

    // Someone touches the booth again.
    inactivite->store(599'999);
    ASSERT_TRUE(attendre([&] { return systeme->lire().size() == 4; }));
    EXPECT_EQ(systeme->lire().back(), "poser 2 sessions");

    // The idle time cannot be read: no refusal on a query, so nothing held either.
    inactivite->store(-1);
    ASSERT_TRUE(attendre([&] { return systeme->lire().size() == 5; }));
    EXPECT_EQ(systeme->lire().back(), "retirer");
    inactivite->store(0);
    ASSERT_TRUE(attendre([&] { return systeme->lire().size() == 6; }));

    raison.retirer();
    ASSERT_TRUE(attendre([&] { return systeme->lire().size() == 7; }));
    EXPECT_EQ(systeme->lire().back(), "retirer");
  }
  std::lock_guard verrou(systeme->mutex);
  for (const auto& fil : systeme->fils) EXPECT_EQ(fil, "raison-de-blocage");
}

}  // namespace
}  // namespace pelmorane::fin_de_session
