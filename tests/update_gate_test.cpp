/*
 * Exercises the gate that lets either counted journeys or one update through, but not both. Each
 * case starts from a fresh gate, with a scripted HTTP server standing in for the engine and an
 * emitter that records what would go to the pages. After a call the tests compare its result with
 * its traces: the marker file, the emitted events, the requests the engine received and, in some
 * cases, the log. Races are staged by delaying the engine's answer and acting on the gate from the
 * test thread while another thread waits for that answer.
 */
#include "maj_en_fond/update_gate.h"

#include <gtest/gtest.h>

#include <future>
#include <limits>
#include <thread>

#include "attente.h"
#include "emetteur_enregistreur.h"
#include "outils.h"
#include "plateforme/journal.h"
#include "serveur_scripte.h"

using namespace pelmorane;
using namespace pelmorane::update_gate;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// With `en_echec` set, emissions fail, yet the attempt is still expected in the recorded list; the
// last lock test relies on that.
class Emetteur : public test::EmetteurEnregistreur {
 public:
  explicit Emetteur(bool en_echec = false) {
    if (en_echec) echouer_avec("fenetres fermees");
  }
  // "name payload" of each emission, in order.
  std::vector<std::string> emis() const {
    // `dump()` without arguments writes compact JSON, so `kActive` and `kInactive` must contain no
    // space inside the braces.
    std::vector<std::string> emis;
    for (const auto& e : emissions()) emis.push_back(e.nom + " " + e.charge.dump());
    return emis;
  }
};

// The length is computed from the body, so it stays right for every state: "idle" gives 34 bytes.
// The state is pasted in unescaped and must hold no quote or backslash.
std::string etat_de_session(const std::string& etat) {
  const std::string corps = R"({"state":")" + etat + R"(","session_id":null})";
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(corps.size()) + "\r\n\r\n" + corps;
}

// A non-zero `attente` delays the answer and opens the window in which the concurrent tests act.
test::Script moteur(const std::string& etat, std::chrono::milliseconds attente = 0ms) {
  return {.reponse = etat_de_session(etat), .attente = attente};
}

backend::AdresseDuMoteur adresse_de(const test::ServeurScripte& serveur) { return {"127.0.0.1", serveur.port()}; }

// A port on which the test starts no server, to play an engine that cannot be reached.
backend::AdresseDuMoteur personne_n_ecoute() { return {"127.0.0.1", test::port_libre()}; }

const std::string kActive = "update-maintenance {\"active\":true}";
const std::string kInactive = "update-maintenance {\"active\":false}";

// One bench per case, so that no token, event or marker leaks into the next one. The marker's name
// is spelled out here, which pins the name the gate has to use on disk.
struct Banc {
  test::DossierTemporaire dossier;
  Emetteur emetteur;
  UpdateGate gate;
  fs::path marqueur() const { return dossier / "mise-a-jour-en-cours"; }
};

// Runs `action` while the slow engine holds its answer, once the gate shows `pret`.
template <class Pret, class Action>
void pendant_la_question_au_moteur(Pret pret, Action action) {
  // ASSERT leaves this helper, not the test that called it: on a timeout the action is skipped and
  // the caller goes on to its own checks. The 1ms step is short beside the engine's 300ms delay,
  // so the window is not missed.
  ASSERT_TRUE(test::attendre_que([&] { return static_cast<bool>(pret()); }, test::kPatience, 1ms));
  action();
}

}  // namespace

TEST(UpdateGate, un_parcours_ferme_la_porte_aux_mises_a_jour_sans_demander_au_moteur) {
  Banc banc;
  test::ServeurScripte serveur(moteur("idle"));
  EXPECT_FALSE(parcours_en_cours(banc.gate));
  EXPECT_TRUE(try_acquire_parcours_token(banc.gate));
  EXPECT_TRUE(parcours_en_cours(banc.gate));
  // The engine would answer "idle", so this refusal can come from nothing but the token; the empty
  // request list below confirms that the count is looked at first.
  EXPECT_EQ(acquire_update_lock(banc.emetteur, banc.dossier.chemin(), banc.gate, adresse_de(serveur)),
            Statut(echec("busy_parcours")));
  // The other way into an update, which takes neither folder nor engine address, obeys the same
  // count.
  EXPECT_FALSE(commencer_la_maj(banc.gate));
  EXPECT_TRUE(serveur.requetes().empty());
  EXPECT_TRUE(banc.emetteur.emis().empty());
  EXPECT_FALSE(fs::exists(banc.marqueur()));
}

TEST(UpdateGate, prise_puis_seconde_prise_refusee_puis_liberation) {
  Banc banc;
  test::ServeurScripte serveur(moteur("idle"));
  // ASSERT, because everything below describes a gate that is held.
  ASSERT_TRUE(acquire_update_lock(banc.emetteur, banc.dossier.chemin(), banc.gate, adresse_de(serveur)));
  EXPECT_TRUE(maj_en_cours(banc.gate));
  EXPECT_EQ(test::lire_le_fichier(banc.marqueur()), "mise a jour en cours");
  EXPECT_EQ(banc.emetteur.emis(), std::vector{kActive});
  ASSERT_EQ(serveur.requetes().size(), 1u);
  EXPECT_TRUE(serveur.requetes()[0].starts_with("GET /api/v1/session/state HTTP/1.1\r\n"));

  // While the update holds the gate: no journey, no reconciliation, no second update.
  EXPECT_FALSE(try_acquire_parcours_token(banc.gate));
  EXPECT_FALSE(parcours_en_cours(banc.gate));
  EXPECT_FALSE(reconcile_parcours_token(banc.gate, adresse_de(serveur)));
  // The marker is removed by hand so that a refused second lock which wrote it again would be
  // noticed.
  fs::remove(banc.marqueur());
  EXPECT_EQ(acquire_update_lock(banc.emetteur, banc.dossier.chemin(), banc.gate, adresse_de(serveur)),
            Statut(echec("busy_parcours")));
  EXPECT_FALSE(fs::exists(banc.marqueur()));
  // Still the single request of the first lock: the refused reconciliation and the refused second
  // lock were both settled without the engine.
  EXPECT_EQ(serveur.requetes().size(), 1u);
  EXPECT_EQ(banc.emetteur.emis(), std::vector{kActive});

  // Put back so that the release has a file to delete.
  test::ecrire_le_fichier(banc.marqueur(), "mise a jour en cours");
  release_update_lock(banc.emetteur, banc.dossier.chemin(), banc.gate);
  EXPECT_FALSE(maj_en_cours(banc.gate));
  EXPECT_FALSE(fs::exists(banc.marqueur()));
  EXPECT_EQ(banc.emetteur.emis(), (std::vector{kActive, kInactive}));
  // The release must really reopen the gate, beyond clearing what `maj_en_cours` reports.
  EXPECT_TRUE(try_acquire_parcours_token(banc.gate));
}

TEST(UpdateGate, refus_du_moteur_rend_la_porte_sans_marqueur_ni_evenement) {
  struct Cas {
    std::optional<test::Script> script;  // none: nobody listens
    const char* erreur;
  };
  // The 500 answer carries an idle body and is still refused, so the status counts as well as the
  // body. A 200 without the "state" key is unknown too. A state that can be read but is not
  // exactly "idle" means busy, which is why "Idle" is in the table.
  const Cas cas[] = {
      {std::nullopt, "backend_unknown"},
      {test::Script{.reponse = "HTTP/1.1 500 Internal Server Error\r\n\r\n{\"state\":\"idle\"}"}, "backend_unknown"},
      {test::Script{.reponse = "HTTP/1.1 200 OK\r\n\r\n{\"etat\":\"idle\"}"}, "backend_unknown"},
      {moteur("capture"), "busy_backend"},
      {moteur("Idle"), "busy_backend"},
  };
  for (const auto& c : cas) {
    journal::CaptureInstallee capture;
    Banc banc;
    std::optional<test::ServeurScripte> serveur;
    // Built in place, and just for the cases with a script; otherwise the address points to a port
    // without a server.
    if (c.script) serveur.emplace(*c.script);
    const auto adresse = serveur ? adresse_de(*serveur) : personne_n_ecoute();
    EXPECT_EQ(acquire_update_lock(banc.emetteur, banc.dossier.chemin(), banc.gate, adresse), Statut(echec(c.erreur)))
        << c.erreur;
    // The gate is closed before the engine is asked, so each refusal has to undo that closing.
    EXPECT_FALSE(maj_en_cours(banc.gate));
    EXPECT_FALSE(fs::exists(banc.marqueur()));
    EXPECT_TRUE(banc.emetteur.emis().empty());
    EXPECT_TRUE(capture->messages().empty());
    // The gate is free again: a journey may start.
    EXPECT_TRUE(try_acquire_parcours_token(banc.gate));
  }
}

TEST(UpdateGate, jeton_demande_pendant_la_question_au_moteur_refuse_et_non_compte) {
  // Both outcomes are played, since the calls made meanwhile must be refused whether the lock is
  // finally granted or not.
  for (const char* etat : {"idle", "capture"}) {
    Banc banc;
    test::ServeurScripte serveur(moteur(etat, 300ms));
    // The lambda works on `banc` and `serveur` by reference. The future is declared after them, so
    // its destructor waits for the thread before they are destroyed.
    auto prise = std::async(std::launch::async, [&] {
      return acquire_update_lock(banc.emetteur, banc.dossier.chemin(), banc.gate, adresse_de(serveur));
    });
    // `maj_en_cours` turns true while the answer is still pending: the gate is taken first and the
    // engine asked second. In the other order a journey could start between the answer and the
    // taking.
    pendant_la_question_au_moteur([&] { return maj_en_cours(banc.gate); }, [&] {
      EXPECT_FALSE(try_acquire_parcours_token(banc.gate)) << etat;
      EXPECT_FALSE(commencer_la_maj(banc.gate));
      // A second page's update lock is refused as well, without asking the engine.
      EXPECT_EQ(acquire_update_lock(banc.emetteur, banc.dossier.chemin(), banc.gate, adresse_de(serveur)),
                Statut(echec("busy_parcours")));
    });
    const Statut resultat = prise.get();
    EXPECT_EQ(resultat.has_value(), std::string(etat) == "idle") << etat;
    // In the "capture" round the gate has been given back, so a token counted despite its refusal
    // would show here.
    EXPECT_FALSE(parcours_en_cours(banc.gate)) << etat;
    EXPECT_EQ(serveur.requetes().size(), 1u);
  }
}

TEST(UpdateGate, liberation_sans_rien_tenu_emet_quand_meme) {
  journal::CaptureInstallee capture;
  Banc banc;
  // Nothing is held and no marker exists: the pages are still told the update is inactive, and the
  // absent file leaves no trace in the log.
  release_update_lock(banc.emetteur, banc.dossier.chemin(), banc.gate);
  EXPECT_FALSE(maj_en_cours(banc.gate));
  EXPECT_EQ(banc.emetteur.emis(), std::vector{kInactive});
  EXPECT_TRUE(capture->messages().empty());

  // Journeys counted stay counted; the install at exit's hold is cleared too.
  EXPECT_TRUE(try_acquire_parcours_token(banc.gate));
  release_update_lock(banc.emetteur, banc.dossier.chemin(), banc.gate);
  EXPECT_TRUE(parcours_en_cours(banc.gate));

  // A second bench is needed because the first still counts a journey, which would make
  // `commencer_la_maj` refuse.
  Banc sortie;
  ASSERT_TRUE(commencer_la_maj(sortie.gate));
  release_update_lock(sortie.emetteur, sortie.dossier.chemin(), sortie.gate);
  EXPECT_FALSE(maj_en_cours(sortie.gate));
}

TEST(UpdateGate, reconciliation_des_jetons) {
  {
    Banc banc;
    test::ServeurScripte serveur(moteur("idle"));
    EXPECT_FALSE(reconcile_parcours_token(banc.gate, adresse_de(serveur)));
    EXPECT_TRUE(serveur.requetes().empty());  // no token: the engine is not asked
  }
  // An engine that is not exactly "idle" may be serving the counted journey, so the tokens stay.
  for (const char* etat : {"capture", "Idle"}) {
    Banc banc;
    test::ServeurScripte serveur(moteur(etat));
    ASSERT_TRUE(try_acquire_parcours_token(banc.gate));
    EXPECT_FALSE(reconcile_parcours_token(banc.gate, adresse_de(serveur)));
    EXPECT_TRUE(parcours_en_cours(banc.gate));
  }
  {
    Banc banc;
    ASSERT_TRUE(try_acquire_parcours_token(banc.gate));
    // No answer is no proof of idleness: the tokens are kept.
    EXPECT_FALSE(reconcile_parcours_token(banc.gate, personne_n_ecoute()));
    EXPECT_TRUE(parcours_en_cours(banc.gate));
  }
  {
    // Tokens taken while the engine is asked are cleared with the others.
    Banc banc;
    test::ServeurScripte serveur(moteur("idle", 300ms));
    ASSERT_TRUE(try_acquire_parcours_token(banc.gate));
    auto reconciliation =
        std::async(std::launch::async, [&] { return reconcile_parcours_token(banc.gate, adresse_de(serveur)); });
    // Waits for the request to arrive, not for a closed gate: reconciliation leaves the gate open,
    // so the second token is granted. Two are then counted, and the idle answer clears both.
    pendant_la_question_au_moteur([&] { return !serveur.requetes().empty(); },
                                  [&] { EXPECT_TRUE(try_acquire_parcours_token(banc.gate)); });
    EXPECT_TRUE(reconciliation.get());
    EXPECT_FALSE(parcours_en_cours(banc.gate));
    // Starting an update succeeds when the count is really back to zero.
    EXPECT_TRUE(commencer_la_maj(banc.gate));
  }
}

TEST(UpdateGate, dossier_impossible_a_ecrire_ou_pages_injoignables) {
  journal::CaptureInstallee capture;
  test::DossierTemporaire racine;
  // A regular file stands where a parent folder is needed, so the folder cannot be created
  // whatever the user's rights.
  test::ecrire_le_fichier(racine / "fichier", "x");
  const fs::path dossier = racine / "fichier" / "com.pelmorane.desktop";
  test::ServeurScripte serveur(moteur("idle"));
  Emetteur emetteur(/*en_echec=*/true);
  UpdateGate gate;
  // Neither the marker nor the event is essential: the lock is granted although both fail.
  EXPECT_TRUE(acquire_update_lock(emetteur, dossier, gate, adresse_de(serveur)));
  EXPECT_TRUE(maj_en_cours(gate));
  EXPECT_EQ(emetteur.emis(), std::vector{kActive});
  // One record for the marker and none for the failed emission.
  ASSERT_EQ(capture->messages().size(), 1u);
  EXPECT_TRUE(capture->messages()[0].starts_with("[envoi-de-fond] marqueur de mise a jour non pose ("));
}

TEST(UpdateGate, le_compte_des_parcours_sature_au_lieu_de_revenir_a_zero) {
  // Starts at 4294967294. The first token brings the count to 4294967295; a plain increment for
  // the second would wrap to 0, the gate would look free and an update could start during two
  // journeys.
  UpdateGate gate(EtatDuPortail{.compteur_de_parcours = std::numeric_limits<std::uint32_t>::max() - 1});
  EXPECT_TRUE(try_acquire_parcours_token(gate));
  EXPECT_TRUE(try_acquire_parcours_token(gate));
  EXPECT_TRUE(parcours_en_cours(gate));
  EXPECT_FALSE(commencer_la_maj(gate));
}
