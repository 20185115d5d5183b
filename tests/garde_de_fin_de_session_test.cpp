/*
 * Runs the session-end guard against a fake booth, with its clock, user inputs and log under the
 * test's control. Messages go through procedure_de_fin_de_session, which either passes them down
 * the chain or answers 0 to hold the session end back. A refusal may start the watcher,
 * fil_de_la_retenue, which most tests call directly on their own thread so that its waits cost
 * only fake time. The supervisor's announced state and the retenue_en_cours flag link the two
 * halves: the first tells the watcher whether to go on, the second keeps a second watcher from
 * starting. The final test swaps the fake inputs for a real X server's idle counter.
 */
#include "fin_de_session/garde_de_fin_de_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "attente.h"
#include "borne_factice.h"
#include "ecran.h"
#include "outils.h"
#include "plateforme/fils.h"
#include "plateforme/journal.h"

namespace pelmorane::fin_de_session {
namespace {

using namespace std::chrono_literals;
using plateforme::MessageDeFinDeSession;

// Ticks stay frozen at this value even while the fake clock advances, so the watcher's 900 s can't
// come from ticks. It is large enough that the unsigned subtractions below don't wrap: 5,000,000 -
// 600,000 = 4,400,000.
constexpr std::uint32_t kMaintenant = 5'000'000;

// The last input as a function of the fake clock, so that the watcher sees the user come
// back at a given moment.
class EntreesFactices final : public plateforme::EntreesDeLUtilisateur {
 public:
  // The function is called again at each reading, so one object can report an old input first and
  // a fresh one later.
  explicit EntreesFactices(std::function<std::optional<std::uint32_t>()> derniere) : derniere_(std::move(derniere)) {}
  std::optional<std::uint32_t> derniere_entree() override { return derniere_(); }
  std::uint32_t ticks() override { return kMaintenant; }

 private:
  std::function<std::optional<std::uint32_t>()> derniere_;
};

// Holds what one scenario needs. The contexts it builds capture its address, so a bench must stay
// in place and outlive any watcher started from it.
struct Banc {
  EtatDeLaGarde etat;
  std::shared_ptr<test::BorneFactice> borne = std::make_shared<test::BorneFactice>();
  // 30 s of inactivity, well under the 600 s from which a session end is no longer held back.
  std::function<std::optional<std::uint32_t>()> derniere = [] { return kMaintenant - 30'000; };
  journal::CaptureInstallee capture;

  // sup() dereferences the optional without a check, so the supervisor has to exist before any
  // test code runs.
  Banc() { borne->sup.emplace(); }
  // Both layers of the inputs closure go through `this` and read `derniere` at call time, so a
  // test may replace that function after the context is built. The clock closure holds the shared
  // booth instead, which keeps the clock alive as long as the context.
  ContexteDeLaGarde contexte() {
    ContexteDeLaGarde c;
    c.etat = &etat;
    c.entrees = [this] { return std::make_unique<EntreesFactices>([this] { return derniere(); }); };
    c.horloge = [b = borne]() -> plateforme::Horloge& { return b->horloge_factice; };
    return c;
  }
  const backend::Supervisor& sup() { return *borne->sup; }
  // Delivers one message synchronously. The next procedure in the chain is played by a function
  // returning 77, so 77 means the message was passed on and 0 means the guard answered in its
  // place.
  std::int64_t remettre(std::uint32_t message, std::uint64_t wparam, std::uint64_t lparam) {
    EntreesFactices entrees([this] { return derniere(); });
    return procedure_de_fin_de_session(contexte(), sup(), entrees, MessageDeFinDeSession{message, wparam, lparam},
                                       [] { return std::int64_t{77}; });
  }
};

bool attendre(const std::function<bool()>& condition) { return test::attendre_que(condition); }

// With no guest photo waiting there is nothing to hold back: the end is announced to the
// supervisor, the chain gives the answer and no watcher is flagged.
TEST(GardeDeFinDeSession, requete_sans_photo_annoncee_et_transmise) {
  Banc b;
  EXPECT_EQ(b.remettre(0x11, 0, 0), 77);
  EXPECT_TRUE(b.sup().fin_de_session_est_annoncee());
  EXPECT_EQ(b.capture->messages(), (std::vector<std::string>{"[fin-de-session] Annoncer (message 0x0011, wparam 0)"}));
  // The message handler logs under its own target; the watcher's records carry a shorter one,
  // checked further down.
  EXPECT_EQ(b.capture->enregistrements()[0].cible, "vantor_app_lib::fin_de_session::windows_impl");
  EXPECT_FALSE(b.etat.retenue_en_cours.load());
}

// A refusal needs waiting photos, a readable last input less than 600 s old, and an lparam that
// doesn't carry 0x1. The two middle rows pin the limit: 600,000 ms lets the session end, 599,999
// ms holds it. 0x80000000 alone changes nothing in the decision.
TEST(GardeDeFinDeSession, refus_et_non_refus_journalises) {
  const struct {
    const char* cas;
    std::uint64_t photos;
    // Milliseconds since the last input; nullopt plays an unreadable counter, which counts against
    // holding back.
    std::optional<std::uint32_t> inactivite;
    std::uint64_t lparam;
    std::int64_t reponse;
    // Compared as a whole list, so a missing, extra or reordered record fails the case.
    std::vector<std::string> messages;
  } cas[] = {
      {"refusee", 2, 30'000, 0, 0,
       {"[fin-de-session] Annoncer (message 0x0011, wparam 0)",
        "[fin-de-session] fin de session retenue : 2 photo(s) d'invites pas encore envoyee(s) (lparam 0x0)"}},
      {"fermeture de session refusee aussi", 2, 30'000, 0x80000000, 0,
       {"[fin-de-session] Annoncer (message 0x0011, wparam 0)",
        "[fin-de-session] fin de session retenue : 2 photo(s) d'invites pas encore envoyee(s) (lparam 0x80000000)"}},
      {"fermeture des applications", 2, 30'000, 0x1, 77,
       {"[fin-de-session] Annoncer (message 0x0011, wparam 0)",
        "[fin-de-session] 2 photo(s) en attente mais fin de session NON retenue (lparam 0x1, inactivite Some(30s))"}},
      {"usage trop ancien", 1, 600'000, 0, 77,
       {"[fin-de-session] Annoncer (message 0x0011, wparam 0)",
        "[fin-de-session] 1 photo(s) en attente mais fin de session NON retenue (lparam 0x0, inactivite Some(600s))"}},
      {"juste sous la limite", 1, 599'999, 0, 0,
       {"[fin-de-session] Annoncer (message 0x0011, wparam 0)",
        "[fin-de-session] fin de session retenue : 1 photo(s) d'invites pas encore envoyee(s) (lparam 0x0)"}},
      {"derniere entree illisible", 1, std::nullopt, 0, 77,
       {"[fin-de-session] Annoncer (message 0x0011, wparam 0)",
        "[fin-de-session] 1 photo(s) en attente mais fin de session NON retenue (lparam 0x0, inactivite None)"}},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.cas);
    // A fresh bench for each row, since the announced state and the captured records would
    // otherwise carry over.
    Banc b;
    b.etat.photos_d_invites_en_attente = c.photos;
    // Turns an inactivity into a time of last input: 30,000 gives 5,000,000 - 30,000 = 4,970,000.
    // An absent value passes through as absent instead of becoming an input at tick 0.
    b.derniere = [i = c.inactivite]() -> std::optional<std::uint32_t> {
      if (!i) return std::nullopt;
      return kMaintenant - *i;
    };
    EXPECT_EQ(b.remettre(0x11, 0, c.lparam), c.reponse);
    EXPECT_EQ(b.capture->messages(), c.messages);
    // True on the refused rows too: announcing doesn't depend on whether the end is then held
    // back.
    EXPECT_TRUE(b.sup().fin_de_session_est_annoncee());
    // No application handle yet: no watcher, and the flag is free for the next refusal.
    EXPECT_FALSE(b.etat.retenue_en_cours.load());
  }
}

// Message 0x16 is read through its wparam: 0 withdraws the announcement, 1 asks the engine to
// stop. 0x02 goes down the chain without a record, which the three-line list at the end proves.
TEST(GardeDeFinDeSession, fin_annulee_arret_et_autres_messages) {
  Banc b;
  b.remettre(0x11, 0, 0);
  EXPECT_EQ(b.remettre(0x16, 0, 0), 77);
  EXPECT_FALSE(b.sup().fin_de_session_est_annoncee());
  EXPECT_EQ(b.remettre(0x16, 1, 0), 77);
  EXPECT_TRUE(b.sup().arret_est_demande());
  EXPECT_EQ(b.remettre(0x02, 0, 0), 77);
  EXPECT_EQ(b.capture->messages(), (std::vector<std::string>{"[fin-de-session] Annoncer (message 0x0011, wparam 0)",
                                                             "[fin-de-session] Annuler (message 0x0016, wparam 0)",
                                                             "[fin-de-session] ArreterLeMoteur (message 0x0016, wparam 1)"}));
}

TEST(GardeDeFinDeSession, deux_refus_un_seul_guetteur) {
  Banc b;
  // A refusal starts a watcher only once this handle is there; without it the flag would stay
  // down, as in the table test above.
  b.etat.offrir_la_poignee(b.borne);
  b.etat.photos_d_invites_en_attente = 3;
  // The watcher waits for real here: the first check comes after the test has looked.
  std::atomic<int> fils{0};
  // The clock is replaced by the system one because the fake clock's sleeps return at once, and
  // the watcher could finish before the second refusal is sent.
  auto c = b.contexte();
  c.horloge = []() -> plateforme::Horloge& { return plateforme::horloge_systeme(); };
  c.periode_de_la_retenue = 100ms;
  // The watcher builds its inputs on its own thread, so the thread's name tells its calls apart
  // from others and each watcher adds one to the count. The counter is atomic because the test
  // thread reads it meanwhile.
  c.entrees = [&fils, &b] {
    if (plateforme::nom_du_fil_courant() == "retenue-de-l-arret") ++fils;
    return std::make_unique<EntreesFactices>([&b] { return b.derniere(); });
  };
  EntreesFactices entrees([&b] { return b.derniere(); });
  const auto suite = [] { return std::int64_t{1}; };
  EXPECT_EQ(procedure_de_fin_de_session(c, b.sup(), entrees, {0x11, 0, 0}, suite), 0);
  // Still refused and still logged, but the flag set by the first refusal keeps a second thread
  // from starting.
  EXPECT_EQ(procedure_de_fin_de_session(c, b.sup(), entrees, {0x11, 0, 0}, suite), 0);
  EXPECT_EQ(b.capture->compter("fin de session retenue"), 2u);
  EXPECT_TRUE(b.etat.retenue_en_cours.load());
  // Cancelled: the watcher says so, frees the flag, and a later refusal starts a new one.
  procedure_de_fin_de_session(c, b.sup(), entrees, {0x16, 0, 0}, suite);
  // The next refusal must wait for the flag to drop, or it would be taken for one already being
  // watched and no second watcher would start. Hence an assertion that stops the test.
  ASSERT_TRUE(attendre([&] { return !b.etat.retenue_en_cours.load(); }));
  EXPECT_EQ(b.capture->compter("[fin-de-session] retenue : fin de session annulee, le Pelmorane continue"), 1u);
  EXPECT_EQ(fils.load(), 1);
  procedure_de_fin_de_session(c, b.sup(), entrees, {0x11, 0, 0}, suite);
  EXPECT_TRUE(attendre([&] { return fils.load() == 2; }));
  procedure_de_fin_de_session(c, b.sup(), entrees, {0x16, 0, 0}, suite);
  // The second watcher's closures refer to `b` and `fils`, both locals of this test, so it is
  // cancelled and waited for before they go out of scope.
  EXPECT_TRUE(attendre([&] { return !b.etat.retenue_en_cours.load(); }));
  // A cancelled session end leaves the program running: neither watcher asked for an exit.
  EXPECT_TRUE(b.borne->sorties().empty());
}

// The watcher on the fake clock: each check sleeps 5 s of it.
struct Guet {
  Banc b;
  std::chrono::seconds fin{};
  // Runs the watcher to its end on the calling thread and measures the fake time its sleeps used.
  // The end must be announced first, or the first check would take it for a cancelled one. The
  // starting input equals the default of `derniere`; a different value would look like an action
  // by the user.
  void lancer() {
    b.sup().annoncer_la_fin_de_session();
    const auto debut = b.borne->horloge_factice.monotone();
    fil_de_la_retenue(b.contexte(), b.borne, kMaintenant - 30'000);
    fin = std::chrono::duration_cast<std::chrono::seconds>(b.borne->horloge_factice.monotone() - debut);
  }
};

// With photos waiting and an unchanged last input, checks every 5 s reach the limit at the 180th:
// 180 x 5 s = 900 s. The watcher then requests an exit with code 0.
TEST(GardeDeFinDeSession, le_guetteur_rend_la_main_apres_900_s_sans_action) {
  Guet g;
  g.b.etat.photos_d_invites_en_attente = 4;
  // Set by hand because lancer() bypasses the message procedure, which would have raised it.
  g.b.etat.retenue_en_cours = true;
  g.b.derniere = [] { return kMaintenant - 30'000; };  // nobody touches the booth
  g.lancer();
  EXPECT_EQ(g.fin, 900s);
  EXPECT_EQ(g.b.borne->sorties(), (std::vector<std::optional<int>>{0}));
  EXPECT_EQ(g.b.capture->messages(),
            (std::vector<std::string>{"[fin-de-session] retenue sans suite (900 s depuis la derniere action) : le "
                                      "Pelmorane se ferme pour laisser Windows poursuivre"}));
  EXPECT_EQ(g.b.capture->enregistrements()[0].niveau, journal::Niveau::Avertissement);
  EXPECT_EQ(g.b.capture->enregistrements()[0].cible, "vantor_app_lib::fin_de_session");
  // Left set: the program is on its way out.
  EXPECT_TRUE(g.b.etat.retenue_en_cours.load());
}

// Checks fall on multiples of 5 s: the one at 300 s sees the old input, the one at 305 s sees the
// new one and restarts the count. The exit comes 900 s after that, at 1205 s.
TEST(GardeDeFinDeSession, une_action_remet_le_compte_a_zero) {
  Guet g;
  g.b.etat.photos_d_invites_en_attente = 4;
  const auto depart = g.b.borne->horloge_factice.monotone();
  // The user touches the booth 302 s after the start: noticed at the check of 305 s.
  g.b.derniere = [&]() -> std::optional<std::uint32_t> {
    // The value changes once, from 4,970,000 to 5,000,000, then stays put. It is the change
    // between two readings that counts as an action, not how recent the value is.
    return g.b.borne->horloge_factice.monotone() - depart >= 302s ? kMaintenant : kMaintenant - 30'000;
  };
  g.lancer();
  EXPECT_EQ(g.fin, 305s + 900s);
  // The record gives the time since the last action, 900 s, not the 1205 s the watcher has run.
  EXPECT_EQ(g.b.capture->compter("retenue sans suite (900 s depuis"), 1u);
}

// Once no photo is waiting there is no reason to hold the session, so the first check ends the
// watch after 5 s without waiting for the 900 s limit.
TEST(GardeDeFinDeSession, plus_de_photo_le_guetteur_rend_la_main) {
  Guet g;
  g.b.etat.photos_d_invites_en_attente = 0;
  g.lancer();
  EXPECT_EQ(g.fin, 5s);
  EXPECT_EQ(g.b.capture->messages(),
            (std::vector<std::string>{"[fin-de-session] retenue sans suite (5 s depuis la derniere action) : le "
                                      "Pelmorane se ferme pour laisser Windows poursuivre"}));
  EXPECT_EQ(g.b.borne->sorties(), (std::vector<std::optional<int>>{0}));
}

// Both reasons to stop hold at once: no photo left and the end withdrawn. The cancellation has to
// win, because the other branch would close the program although the session goes on.
TEST(GardeDeFinDeSession, l_annulation_passe_avant_tout) {
  Guet g;
  g.b.etat.photos_d_invites_en_attente = 0;
  g.b.etat.retenue_en_cours = true;
  g.b.sup().annoncer_la_fin_de_session();
  ContexteDeLaGarde c = g.b.contexte();
  g.b.sup().annuler_la_fin_de_session();
  fil_de_la_retenue(c, g.b.borne, kMaintenant);
  EXPECT_EQ(g.b.capture->messages(),
            (std::vector<std::string>{"[fin-de-session] retenue : fin de session annulee, le Pelmorane continue"}));
  EXPECT_FALSE(g.b.etat.retenue_en_cours.load());
  EXPECT_TRUE(g.b.borne->sorties().empty());
}

// The first handle offered stays; a later offer is ignored, and before any offer the handle is
// null.
TEST(GardeDeFinDeSession, la_poignee_ne_se_remplit_qu_une_fois) {
  EtatDeLaGarde etat;
  EXPECT_EQ(etat.poignee(), nullptr);
  auto premiere = std::make_shared<test::BorneFactice>();
  auto seconde = std::make_shared<test::BorneFactice>();
  etat.offrir_la_poignee(premiere);
  etat.offrir_la_poignee(seconde);
  EXPECT_EQ(etat.poignee(), premiere);
}

// Plays the platform's hook function to catch what is registered, then calls the captured
// procedure as the platform would. The chain's 1 comes back unchanged, and the installer's own
// result, true or false, is what the caller receives.
TEST(GardeDeFinDeSession, installation_dans_la_chaine) {
  Banc b;
  std::optional<std::uint32_t> identifiant;
  plateforme::ProcedureDeFinDeSession procedure;
  EXPECT_TRUE(installer_le_crochet_de_fin_de_session(
      [&](std::uint32_t id, plateforme::ProcedureDeFinDeSession p) {
        identifiant = id;
        procedure = std::move(p);
        return true;
      },
      b.sup(), b.contexte()));
  EXPECT_EQ(identifiant, 0x504C4D42u);
  EXPECT_EQ(procedure({0x11, 0, 0}, [] { return std::int64_t{1}; }), 1);
  EXPECT_TRUE(b.sup().fin_de_session_est_annoncee());
  EXPECT_FALSE(installer_le_crochet_de_fin_de_session([](std::uint32_t, plateforme::ProcedureDeFinDeSession) { return false; },
                                                      b.sup(), b.contexte()));
}

// The fake clock's sleeps also take a little real time, so that each check reads the real X
// server's idle counter at another moment; past `borne` of fake time the end of the session
// is cancelled, so that a watcher that never gives up ends all the same.
class HorlogeAuRalenti final : public plateforme::HorlogeFactice {
 public:
  HorlogeAuRalenti(const backend::Supervisor& superviseur, std::chrono::seconds borne)
      : superviseur_(superviseur), borne_(borne) {}
  // The base clock moves first, so the slept time compared with the bound includes this sleep.
  // With 5 s checks, 900 s of fake time is 180 sleeps, about 3.6 s of real time.
  void dormir(std::chrono::nanoseconds duree) override {
    std::this_thread::sleep_for(20ms);
    plateforme::HorlogeFactice::dormir(duree);
    if (temps_dormi() > borne_) superviseur_.annuler_la_fin_de_session();
  }

 private:
  const backend::Supervisor& superviseur_;
  std::chrono::seconds borne_;
};

// Nobody at the booth, against a real X server: its last-input time, "now minus idle",
// moves by a millisecond now and then on its own, which is no input.
TEST(GardeDeFinDeSession, le_guetteur_rend_la_main_face_au_compteur_d_un_vrai_serveur_x) {
  if (!test::programme_present("Xvfb")) OUTIL_MANQUANT("Xvfb absent");
  test::EcranVirtuel ecran;
  ASSERT_FALSE(ecran.affichage().empty()) << "Xvfb n'a pas démarré";
  ::setenv("DISPLAY", ecran.affichage().c_str(), 1);
  // This reading becomes the watcher's starting point, so it is taken from the same counter the
  // watcher will read.
  const auto derniere = plateforme::entrees_de_l_utilisateur()->derniere_entree();
  ASSERT_TRUE(derniere.has_value()) << "compteur d'inactivité illisible sur " << ecran.affichage();

  Banc b;
  b.etat.photos_d_invites_en_attente = 4;
  b.etat.retenue_en_cours = true;
  b.sup().annoncer_la_fin_de_session();
  // 1000 s lies beyond the 905 s accepted below, so the clock cancels only when the watcher has
  // failed to give up by itself.
  HorlogeAuRalenti horloge(b.sup(), 1000s);
  auto c = b.contexte();
  c.entrees = plateforme::entrees_de_l_utilisateur;
  c.horloge = [&horloge]() -> plateforme::Horloge& { return horloge; };
  const auto debut = horloge.monotone();
  // Runs on this thread, which lets the context refer to the local clock.
  fil_de_la_retenue(c, b.borne, *derniere);
  const auto duree = std::chrono::duration_cast<std::chrono::seconds>(horloge.monotone() - debut);

  // Also tells the two endings apart: a cancellation by the slowed clock would leave the list of
  // exits empty.
  EXPECT_EQ(b.borne->sorties(), (std::vector<std::optional<int>>{0})) << ::testing::PrintToString(b.capture->messages());
  // At the first check past 899 whole seconds: 900 s, or one check later.
  EXPECT_GE(duree, 900s);
  EXPECT_LE(duree, 905s);
  EXPECT_EQ(b.capture->compter("retenue sans suite (9"), 1u);
}

}  // namespace
}  // namespace pelmorane::fin_de_session
