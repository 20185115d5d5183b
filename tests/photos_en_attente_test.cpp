#include "fin_de_session/photos_en_attente.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "attente.h"
#include "borne_factice.h"
#include "bus_prive.h"
#include "logind_de_remplacement.h"
#include "plateforme/fin_de_session.h"
#include "plateforme/fils.h"
#include "plateforme/journal.h"
#include "outils.h"

namespace pelmorane::fin_de_session {
namespace {

using namespace std::chrono_literals;

// One session takes the singular in both languages, and the number is written without a thousands
// separator, as 12345 shows.
TEST(PhotosEnAttente, textes_de_la_retenue) {
  EXPECT_EQ(texte_de_la_retenue(true, 1),
            "1 guest session has not been sent yet. Leave the booth on and connected for a few minutes.");
  EXPECT_EQ(texte_de_la_retenue(true, 3),
            "3 guest sessions have not been sent yet. Leave the booth on and connected for a few minutes.");
  EXPECT_EQ(texte_de_la_retenue(true, 12345),
            "12345 guest sessions have not been sent yet. Leave the booth on and connected for a few minutes.");
  EXPECT_EQ(texte_de_la_retenue(false, 1),
            "1 session d'invité n'est pas encore envoyée. Laissez la borne allumée et connectée quelques minutes.");
  EXPECT_EQ(texte_de_la_retenue(false, 3),
            "3 sessions d'invités ne sont pas encore envoyées. Laissez la borne allumée et connectée quelques minutes.");
}

// One tick of the engine as the thread will find it.
struct Tic {
  // Written into the supervisor's state when the tick begins; the thread sends its request only if
  // this is Ready.
  backend::BackendStatus statut;
  std::optional<std::uint64_t> photos;  // none: no answer within the limit
  // Handed over beside the photos but not part of the count: a tick with 0 photos and 5 of these
  // still counts as 0.
  std::uint64_t intentions = 0;
  // Switches the supervisor to background mode while the thread waits for its answer, between its
  // asking and its use of the count.
  bool mode_fond_pendant_la_requete = false;
};

// Each sleep of the thread brings the next scripted tick; after the last one the kiosk
// window is gone, which ends the thread.
class BorneScriptee : public test::BorneFactice {
 public:
  class Horloge final : public plateforme::HorlogeFactice {
   public:
    explicit Horloge(BorneScriptee& borne) : borne_(borne) {}
    // The fake time advances first, then the script moves on. Both happen on the thread that
    // sleeps, so in these runs the script needs no lock.
    void dormir(std::chrono::nanoseconds duree) override {
      HorlogeFactice::dormir(duree);
      borne_.tic_suivant();
    }

   private:
    BorneScriptee& borne_;
  };

  // The supervisor and the "main" window must exist before the run: tic_suivant writes into the
  // first, and destroying the second is what ends the thread.
  explicit BorneScriptee(std::deque<Tic> script) : script_(std::move(script)) {
    sup.emplace();
    ouvrir("main");
  }
  plateforme::Horloge& horloge() override { return horloge_; }

  // Plays the engine's answer to one request. Requests are counted even when no answer comes, so a
  // test can tell "not asked" from "asked, but silent".
  std::optional<envoi_de_fond::EtatDeLEnvoi> lire() {
    ++requetes;
    // Done before the answer is returned, so the count reaches the thread when the mode has
    // already changed.
    if (courant_.mode_fond_pendant_la_requete) sup->choisir_le_mode_fond(true);
    if (!courant_.photos) return std::nullopt;
    envoi_de_fond::EtatDeLEnvoi etat;
    etat.photos_a_envoyer = *courant_.photos;
    etat.intentions_a_deposer = courant_.intentions;
    return etat;
  }

  int requetes = 0;

 private:
  // Runs once per sleep. With n ticks in the script, the sleep n + 1 finds it empty and removes
  // the window.
  void tic_suivant() {
    if (script_.empty()) {
      detruire_la_fenetre("main");
      return;
    }
    courant_ = script_.front();
    script_.pop_front();
    sup->avec_l_etat([&](backend::EtatDuSuperviseur& e) { e.statut = courant_.statut; });
  }

  Horloge horloge_{*this};
  std::deque<Tic> script_;
  // Not seen by the thread, which sleeps before its first request and so has the first scripted
  // tick in place by then.
  Tic courant_{backend::Ready{}, std::nullopt};
};

struct Resultat {
  // One entry for each call to set the reason, in order; an empty optional stands for a
  // withdrawal.
  std::vector<std::optional<std::string>> raisons;
  std::vector<std::string> messages;
  std::uint64_t compte = 0;
  int requetes = 0;
  std::chrono::nanoseconds dormi{};
};

// Runs the whole script to its end before returning. The local state, the capture and the
// callbacks' references stay valid because nothing here goes to another thread.
Resultat derouler(std::deque<Tic> script, bool anglais, std::uint64_t compte_initial = 0) {
  auto borne = std::make_shared<BorneScriptee>(std::move(script));
  EtatDeLaGarde etat;
  etat.photos_d_invites_en_attente = compte_initial;
  // Must be installed before the run, or the thread's messages would not be caught.
  journal::CaptureInstallee capture;
  Resultat r;
  ContexteDuGuet c;
  c.borne = borne;
  c.etat = &etat;
  c.anglais = [anglais] { return anglais; };
  c.lire_l_etat = [borne] { return borne->lire(); };
  c.poser_la_raison = [&r](std::optional<std::string> raison) {
    r.raisons.push_back(std::move(raison));
    return true;
  };
  fil_des_photos_en_attente(c);
  r.messages = capture->messages();
  r.compte = etat.photos_d_invites_en_attente.load();
  r.requetes = borne->requetes;
  // The cast is valid because the kiosk made above returns its own clock, which derives from
  // HorlogeFactice.
  r.dormi = static_cast<plateforme::HorlogeFactice&>(borne->horloge()).temps_dormi();
  return r;
}

const backend::BackendStatus kPret = backend::Ready{};
const backend::BackendStatus kPretRepris = backend::Ready{true};
const backend::BackendStatus kDemarrage = backend::Starting{1, 0};
const backend::BackendStatus kEchec = backend::Failed{"x"};

TEST(PhotosEnAttente, la_raison_suit_le_compte_du_moteur) {
  // Counts 3, 3, 1, 2, 0 give four reasons from five requests: the second 3 changes nothing, so it
  // sets no reason and logs nothing. The tick with 2 shows that the other Ready value counts as
  // ready as well, and the last one that 0 withdraws the reason.
  const auto r = derouler({{kPret, 3}, {kPret, 3}, {kPret, 1}, {kPretRepris, 2}, {kPret, 0, 5}}, true);
  EXPECT_EQ(r.raisons, (std::vector<std::optional<std::string>>{
                           texte_de_la_retenue(true, 3), texte_de_la_retenue(true, 1), texte_de_la_retenue(true, 2),
                           std::nullopt}));
  EXPECT_EQ(r.messages, (std::vector<std::string>{"[fin-de-session] photos d'invites en attente : 3",
                                                  "[fin-de-session] photos d'invites en attente : 1",
                                                  "[fin-de-session] photos d'invites en attente : 2",
                                                  "[fin-de-session] photos d'invites en attente : 0"}));
  EXPECT_EQ(r.compte, 0u);
  EXPECT_EQ(r.requetes, 5);
  // 15 s before each tick, the first one included, and one more before the window is missed.
  EXPECT_EQ(r.dormi, 6 * 15s);
}

TEST(PhotosEnAttente, en_francais) {
  const auto r = derouler({{kPret, 3}, {kPret, 1}}, false);
  EXPECT_EQ(r.raisons,
            (std::vector<std::optional<std::string>>{
                "3 sessions d'invités ne sont pas encore envoyées. Laissez la borne allumée et connectée quelques minutes.",
                "1 session d'invité n'est pas encore envoyée. Laissez la borne allumée et connectée quelques minutes."}));
  EXPECT_EQ(r.compte, 1u);
}

TEST(PhotosEnAttente, moteur_pas_pret_ou_muet_compte_zero) {
  for (const auto& statut : {kDemarrage, kEchec}) {
    // The 9 must not show up: a status other than Ready gives 0 without asking, which withdraws
    // the reason set for 2.
    const auto r = derouler({{kPret, 2}, {statut, 9}}, true);
    EXPECT_EQ(r.requetes, 1);  // not asked unless ready
    EXPECT_EQ(r.raisons, (std::vector<std::optional<std::string>>{texte_de_la_retenue(true, 2), std::nullopt}));
    EXPECT_EQ(r.messages.back(), "[fin-de-session] photos d'invites en attente : 0");
  }
  // Here the engine is ready and is asked, but gives no answer; that too counts as 0 and does not
  // keep the old 2.
  const auto muet = derouler({{kPret, 2}, {kPret, std::nullopt}}, true);
  EXPECT_EQ(muet.raisons, (std::vector<std::optional<std::string>>{texte_de_la_retenue(true, 2), std::nullopt}));
}

TEST(PhotosEnAttente, premier_compte_nul_rien_a_dire) {
  // The count starts at 0, so a first 0 is no change: no reason is withdrawn and no message is
  // written.
  const auto r = derouler({{kPret, 0, 5}, {kPret, 0}}, true);
  EXPECT_TRUE(r.raisons.empty());
  EXPECT_TRUE(r.messages.empty());
}

TEST(PhotosEnAttente, passage_en_fond_pendant_la_requete) {
  // The 7 arrives after the switch to background mode, and the tick with 1 is never played.
  const auto r = derouler({{kPret, 2}, {kPret, 7, 0, true}, {kPret, 1}}, true);
  EXPECT_EQ(r.compte, 2u);  // that tick's count was dropped, and the thread ended
  EXPECT_EQ(r.requetes, 2);
  EXPECT_EQ(r.raisons.size(), 1u);
}

TEST(PhotosEnAttente, fenetre_detruite_le_compte_reste) {
  // Losing the window ends the thread without resetting anything: the 4 and its reason stay,
  // unlike the engine failure, which brings both down to 0.
  const auto r = derouler({{kPret, 4}}, true);
  EXPECT_EQ(r.compte, 4u);
  EXPECT_EQ(r.raisons.size(), 1u);  // the reason is left as it was
}

// The reason as the system holds it: logind's block inhibitor, whose "why" follows the count.
TEST(PhotosEnAttente, l_inhibiteur_de_logind_suit_le_compte) {
  const std::string dbus_daemon = test::trouver_le_programme("dbus-daemon");
  if (dbus_daemon.empty()) OUTIL_MANQUANT("dbus-daemon absent");
  test::DossierTemporaire dossier;
  test::BusPrive bus(dbus_daemon, dossier.chemin());
  ASSERT_TRUE(bus.pret());
  test::LogindDeRemplacement logind(bus.adresse());
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.adresse().c_str(), 1);

  auto raison = plateforme::raison_de_blocage_du_systeme();
  std::vector<std::vector<std::string>> tenus;
  // Gives three steps: the text for 3, the text for 1, then a withdrawal when the engine is
  // starting again.
  const auto r = derouler({{kPret, 3}, {kPret, 3}, {kPret, 1}, {kDemarrage, 1}}, false);
  // Replayed on the real reason, in the order the thread handed them to the main thread.
  for (const auto& texte : r.raisons) {
    if (texte)
      raison->poser(*texte);
    else
      raison->retirer();
    // With a text, waits for the list of held inhibitors to be non-empty; without one, for it to
    // be empty.
    test::attendre_que([&] { return texte.has_value() != logind.tenus().empty(); });
    tenus.push_back(logind.tenus());
  }
  EXPECT_EQ(tenus, (std::vector<std::vector<std::string>>{{texte_de_la_retenue(false, 3)}, {texte_de_la_retenue(false, 1)}, {}}));
  // Two recorded calls for three steps: the withdrawal lets go of the inhibitor without asking for
  // another.
  EXPECT_EQ(logind.appels(),
            (std::vector<std::string>{"shutdown:sleep Pelmorane " + texte_de_la_retenue(false, 3) + " block",
                                      "shutdown:sleep Pelmorane " + texte_de_la_retenue(false, 1) + " block"}));
}

TEST(PhotosEnAttente, le_lancement_remplit_la_poignee_et_nomme_le_fil) {
  auto borne = std::make_shared<test::BorneFactice>();
  borne->sup.emplace();
  borne->sup->choisir_le_mode_fond(true);  // ends the thread at its first tick
  EtatDeLaGarde etat;
  std::atomic<bool> fini{false};
  std::string nom;
  ContexteDuGuet c;
  c.borne = borne;
  c.etat = &etat;
  // The thread asks for the language itself, so this callback is a way to run code on it and read
  // its name from inside.
  c.anglais = [&] {
    nom = plateforme::nom_du_fil_courant();
    // Set after the name is written: once the test sees the flag it can read the string without a
    // data race.
    fini = true;
    return true;
  };
  lancer_le_guet_des_photos(c);
  // Checked without waiting, as the handle has to be filled by the time the launch returns.
  EXPECT_EQ(etat.poignee(), borne);
  test::attendre_que([&] { return fini.load(); });
  EXPECT_EQ(nom, "photos-en-attente");
}

}  // namespace
}  // namespace pelmorane::fin_de_session
