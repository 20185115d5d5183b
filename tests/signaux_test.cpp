/*
 * Checks stop signals at two levels. The first two tests raise real signals in the test process
 * and read them back through the receiver's descriptor, while the last two hand a signal value
 * straight to the reaction and watch a fake kiosk. Signal dispositions belong to the whole
 * process, so each receiver test sets the ones it relies on before opening a receiver.
 */
#include <poll.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <vector>

#include "borne_factice.h"
#include "coquille/signaux_d_arret.h"
#include "plateforme/signaux.h"

namespace pelmorane {
namespace {

using plateforme::RecepteurDeSignaux;
using plateforme::SignalDArret;

// Atomic because the handler increments it in signal context, where taking a lock could deadlock.
std::atomic<int> appels_du_gestionnaire_de_l_essai{0};
void gestionnaire_de_l_essai(int) { ++appels_du_gestionnaire_de_l_essai; }

void donner(int signal, void (*gestionnaire)(int)) {
  struct sigaction action {};
  action.sa_handler = gestionnaire;
  sigemptyset(&action.sa_mask);
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_EQ(::sigaction(signal, &action, nullptr), 0);
}

// Takes a signal number and returns a pointer to a void(int) handler. A null new action makes
// sigaction report the current disposition without changing it.
void (*gestionnaire_de(int signal))(int) {
  struct sigaction action {};
  ::sigaction(signal, nullptr, &action);
  return action.sa_handler;
}

bool lisible(int descripteur) {
  pollfd attente{descripteur, POLLIN, 0};
  // The zero timeout makes poll return at once: 1 when there is something to read, 0 when there is
  // nothing. An error gives -1, which also counts as not readable.
  return ::poll(&attente, 1, 0) == 1;
}

TEST(Signaux, un_signal_attend_son_lecteur_sans_finir_le_processus) {
  // The receiver leaves an ignored signal ignored, so a SIGHUP ignored by the parent, as under
  // nohup, would be missing from the list read below.
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) donner(signal, SIG_DFL);
  auto recepteur = RecepteurDeSignaux::ouvrir();
  ASSERT_TRUE(recepteur) << recepteur.error();
  EXPECT_FALSE(lisible((*recepteur)->descripteur()));

  // Left to themselves these would end the test process.
  ::raise(SIGTERM);
  ::raise(SIGINT);
  ::raise(SIGHUP);
  ::raise(SIGTERM);
  EXPECT_TRUE(lisible((*recepteur)->descripteur()));
  // Order is kept and repeats are not merged: the second SIGTERM has its own entry.
  EXPECT_EQ((*recepteur)->lire(), (std::vector{SignalDArret::Terminaison, SignalDArret::Interruption,
                                               SignalDArret::Raccrochage, SignalDArret::Terminaison}));
  EXPECT_FALSE(lisible((*recepteur)->descripteur()));
  EXPECT_TRUE((*recepteur)->lire().empty());
}

TEST(Signaux, un_recepteur_a_la_fois_et_la_gestion_d_avant_rendue) {
  donner(SIGTERM, gestionnaire_de_l_essai);
  donner(SIGINT, SIG_DFL);
  // Ignored at start, as under nohup: it stays ignored.
  donner(SIGHUP, SIG_IGN);
  {
    auto recepteur = RecepteurDeSignaux::ouvrir();
    ASSERT_TRUE(recepteur) << recepteur.error();
    // The refusal must not disturb the first receiver, which still reads a SIGTERM below.
    const auto second = RecepteurDeSignaux::ouvrir();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "un récepteur de signaux est déjà ouvert");

    ::raise(SIGHUP);
    EXPECT_FALSE(lisible((*recepteur)->descripteur()));
    ::raise(SIGTERM);
    EXPECT_EQ((*recepteur)->lire(), std::vector{SignalDArret::Terminaison});
    // The receiver replaces the earlier handler while it is open; it does not call it as well.
    EXPECT_EQ(appels_du_gestionnaire_de_l_essai.load(), 0);
  }
  // The receiver was destroyed at the closing brace, which must give back all three dispositions.
  EXPECT_EQ(gestionnaire_de(SIGTERM), &gestionnaire_de_l_essai);
  EXPECT_EQ(gestionnaire_de(SIGINT), SIG_DFL);
  EXPECT_EQ(gestionnaire_de(SIGHUP), SIG_IGN);
  ::raise(SIGTERM);
  EXPECT_EQ(appels_du_gestionnaire_de_l_essai.load(), 1);

  // Gone, it leaves room for another.
  donner(SIGTERM, SIG_DFL);
  EXPECT_TRUE(RecepteurDeSignaux::ouvrir());
}

// Notes whether the end of the session was announced when the exit was requested: the
// run-event handler reads it then.
class BorneQuiNote final : public test::BorneFactice {
 public:
  // Stays empty until an exit is requested, so comparing it with a bool also fails when no request
  // came.
  std::optional<bool> annoncee_a_la_demande;
  Statut demander_la_sortie(std::optional<int> code) override {
    annoncee_a_la_demande = sup->fin_de_session_est_annoncee();
    return BorneFactice::demander_la_sortie(code);
  }
};

TEST(Signaux, fin_de_session_annoncee_avant_la_demande_de_sortie) {
  struct Cas {
    SignalDArret signal;
    bool fin_de_session;
  };
  for (const Cas& cas : {Cas{SignalDArret::Terminaison, true}, Cas{SignalDArret::Raccrochage, true},
                         Cas{SignalDArret::Interruption, false}}) {
    BorneQuiNote borne;
    borne.sup.emplace();
    evenements_d_execution::DrapeauxDeSortie drapeaux;
    signaux_d_arret::sur_signal_d_arret(borne, drapeaux, cas.signal);
    EXPECT_EQ(borne.annoncee_a_la_demande, cas.fin_de_session) << plateforme::nom_du_signal(cas.signal);
    // A plain request, like a window closing: the run-event handler decides.
    EXPECT_EQ(borne.sorties(), std::vector<std::optional<int>>{std::nullopt}) << plateforme::nom_du_signal(cas.signal);
    EXPECT_FALSE(drapeaux.sortie_decidee.load()) << plateforme::nom_du_signal(cas.signal);
  }
}

// In background mode the handler holds back every request nobody decided: the end of the
// session decides it, a user's interruption does not.
TEST(Signaux, en_fond_la_fin_de_session_decide_la_sortie) {
  for (const auto& [signal, decidee] : {std::pair{SignalDArret::Terminaison, true}, std::pair{SignalDArret::Raccrochage, true},
                                        std::pair{SignalDArret::Interruption, false}}) {
    BorneQuiNote borne;
    borne.sup.emplace();
    borne.sup->choisir_le_mode_fond(true);
    evenements_d_execution::DrapeauxDeSortie drapeaux;
    signaux_d_arret::sur_signal_d_arret(borne, drapeaux, signal);
    EXPECT_EQ(drapeaux.sortie_decidee.load(), decidee) << plateforme::nom_du_signal(signal);
    // The exit is requested in all three cases; only the flag differs.
    EXPECT_EQ(borne.sorties().size(), 1u);
  }
}

}  // namespace
}  // namespace pelmorane
