/*
 * Follows an exit request from the first answer to the engine's stop. Two tables check the pure
 * rules: what to do with a request at once, and what to decide once the sending state is known.
 * The later tests run the handler on a fake borne: with a ready engine the request is held back,
 * the state is read over HTTP, the decision is logged, and the exit is raised again with its code.
 * The flags in DrapeauxDeSortie link these steps, since they tell a first request from one made
 * during or after the decision.
 */
#include "coquille/evenements_d_execution.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "borne_factice.h"
#include "attente.h"
#include "outils.h"
#include "plateforme/journal.h"
#include "serveur_scripte.h"

namespace pelmorane::evenements_d_execution {
namespace {

using backend::Failed;
using backend::Ready;
using backend::Starting;
using envoi_de_fond::EtatDeLEnvoi;
using ::testing::HasSubstr;
using Suite = SuiteDeLaDemande;

constexpr std::int32_t kRedemarrage = backend::kCodeDeRedemarrage;

TEST(EvenementsDExecution, table_de_la_demande_de_sortie) {
  struct Cas {
    const char* nom;
    EtatALaDemande etat;
    Suite attendue;
  };
  // Takes its argument by value and fills in an engine that is ready and not adopted, the only
  // status that can lead to a decision. Cases without it show what happens under another status.
  const auto pret = [](EtatALaDemande e) {
    e.statut = Ready{false};
    return e;
  };
  // Cases that combine conditions fix their precedence. A decided exit and a restart both pass
  // even in mode_fond, and a restart also passes during a decision. Otherwise a decision under way
  // holds the request back, even while the engine is starting.
  const std::vector<Cas> cas{
      {"décidée, même en fond", {.sortie_decidee = true, .mode_fond = true}, Suite::LaisserPasser},
      {"redémarrage en fond", {.mode_fond = true, .code = kRedemarrage}, Suite::LaisserPasser},
      {"redémarrage pendant une décision", pret({.decision_en_cours = true, .code = kRedemarrage}), Suite::LaisserPasser},
      {"décision en cours", pret({.decision_en_cours = true}), Suite::Empecher},
      {"décision en cours, moteur au démarrage", {.decision_en_cours = true}, Suite::Empecher},
      {"mode fond", pret({.mode_fond = true}), Suite::Empecher},
      {"fin de session", pret({.fin_de_session_annoncee = true}), Suite::LaisserPasser},
      {"mise à jour ou arrêt demandé", pret({.bloque = true}), Suite::LaisserPasser},
      {"moteur au démarrage", {.statut = Starting{1, 0}}, Suite::LaisserPasser},
      {"moteur en échec", {.statut = Failed{"x", backend::ReasonCode::ProcessusMort, {}}}, Suite::LaisserPasser},
      {"moteur adopté", {.statut = Ready{true}}, Suite::LaisserPasser},
      {"moteur prêt, code 3", pret({.code = 3}), Suite::RetenirEtDecider},
      {"moteur prêt, sans code", pret({}), Suite::RetenirEtDecider},
  };
  for (const auto& c : cas) EXPECT_EQ(suite_de_la_demande(c.etat), c.attendue) << c.nom;
}

EtatDeLEnvoi envoi(std::uint64_t photos, std::uint64_t intentions, bool cloud) {
  EtatDeLEnvoi e;
  e.mode = "normal";
  e.photos_a_envoyer = photos;
  e.intentions_a_deposer = intentions;
  e.cloud_joignable = cloud;
  return e;
}

TEST(EvenementsDExecution, table_de_la_decision_de_sortie) {
  using D = DecisionDeSortie;
  const auto base = [](std::optional<EtatDeLEnvoi> e) {
    EtatALaDecision etat;
    etat.envoi = std::move(e);
    etat.statut = Ready{false};
    return etat;
  };
  struct Cas {
    const char* nom;
    EtatALaDecision etat;
    D attendue;
  };
  // The unchanged base gives PasserEnFond, and each case alters a single field, so a Quitter can
  // only come from that field. Code 5 is the counter-check: a code other than the restart one does
  // not alter the decision.
  auto avec = [&](auto modifier) {
    auto e = base(envoi(3, 0, true));
    modifier(e);
    return e;
  };
  const std::vector<Cas> cas{
      {"photos à envoyer, cloud joignable", base(envoi(3, 0, true)), D::PasserEnFond},
      {"intentions seules, cloud joignable", base(envoi(0, 2, true)), D::PasserEnFond},
      {"photos, cloud injoignable", base(envoi(3, 0, false)), D::Quitter},
      {"rien à envoyer", base(envoi(0, 0, true)), D::Quitter},
      {"état illisible", base(std::nullopt), D::Quitter},
      {"redémarrage", avec([](auto& e) { e.code = kRedemarrage; }), D::Quitter},
      {"autre code", avec([](auto& e) { e.code = 5; }), D::PasserEnFond},
      {"fin de session", avec([](auto& e) { e.fin_de_session_annoncee = true; }), D::Quitter},
      {"bloquée", avec([](auto& e) { e.bloque = true; }), D::Quitter},
      {"déjà en fond", avec([](auto& e) { e.mode_fond = true; }), D::Quitter},
      {"moteur adopté", avec([](auto& e) { e.statut = Ready{true}; }), D::Quitter},
      {"moteur reparti au démarrage", avec([](auto& e) { e.statut = Starting{2, 0}; }), D::Quitter},
  };
  for (const auto& c : cas) EXPECT_EQ(decider_la_sortie(c.etat), c.attendue) << c.nom;
  EXPECT_EQ(nom_de_la_decision(D::Quitter), "Quitter");
  EXPECT_EQ(nom_de_la_decision(D::PasserEnFond), "PasserEnFond");
  EXPECT_EQ(ligne_de_la_decision(D::Quitter, std::nullopt), "[envoi-de-fond] sortie : Quitter (None)");
}

// A keep-awake request that records what it was told.
struct VeilleEnregistree : plateforme::DemandeDeVeille {
  // Shared with the Scene, because the guard owns this object and the test still has to read the
  // record. The mutex is shared too, since requests may arrive on another thread than the test's.
  std::shared_ptr<std::vector<std::uint32_t>> drapeaux;
  std::shared_ptr<std::mutex> mutex;
  bool definir_l_etat_d_execution(std::uint32_t d) override {
    std::lock_guard verrou(*mutex);
    drapeaux->push_back(d);
    return true;
  }
};

// Everything the handler needs, with no real engine or window: a supervisor put in the wanted
// status, an update gate, a keep-awake guard that records its requests, and two open windows.
struct Scene {
  std::shared_ptr<test::BorneFactice> borne;
  DrapeauxDeSortie drapeaux;
  ContexteDeSortie contexte;
  std::shared_ptr<std::vector<std::uint32_t>> veille = std::make_shared<std::vector<std::uint32_t>>();
  std::shared_ptr<std::mutex> mutex_de_veille = std::make_shared<std::mutex>();

  // The default port serves tests whose requests are settled before the engine's state is read.
  // The others pass the port of a scripted server or one where nobody listens.
  explicit Scene(backend::BackendStatus statut, std::uint16_t port_du_moteur = 1) {
    borne = std::make_shared<test::BorneFactice>(backend::AdresseDuMoteur{"127.0.0.1", port_du_moteur});
    backend::ConfigurationDuSuperviseur configuration;
    configuration.adresse = borne->adresse_du_moteur();
    borne->sup.emplace(configuration);
    // Writes the status straight into the supervisor, so a test can start from any status without
    // launching an engine.
    borne->sup->avec_l_etat([&](backend::EtatDuSuperviseur& e) { e.statut = statut; });
    borne->gate.emplace();
    // The factory captures copies of the shared pointers rather than the Scene, so the record and
    // its mutex live as long as the guard can still use them.
    borne->garde = std::make_unique<veille::GardeDeVeille>([v = veille, m = mutex_de_veille] {
      auto demande = std::make_unique<VeilleEnregistree>();
      demande->drapeaux = v;
      demande->mutex = m;
      return demande;
    });
    borne->ouvrir("main");
    borne->ouvrir("backoffice");
    contexte.borne = borne;
    // The context points into this very Scene, so a Scene must not be copied or moved: the copy
    // would still use the flags of the first one.
    contexte.drapeaux = &drapeaux;
  }

  // Runs the handler on an exit request; true when it was held back.
  bool demander(std::optional<std::int32_t> code) {
    bool empechee = false;
    sur_demande_de_sortie(contexte, code, [&] { empechee = true; });
    return empechee;
  }

  std::size_t demandes_de_veille() {
    std::lock_guard verrou(*mutex_de_veille);
    return veille->size();
  }
};

TEST(EvenementsDExecution, sortie_au_demarrage_passe_et_arrete_le_moteur) {
  Scene scene(Starting{1, 0});
  // Keep-awake is switched on first, so that the exit has something to switch off.
  veille::basculer_la_veille(*scene.borne->garde, true);
  EXPECT_FALSE(scene.demander(std::nullopt));
  EXPECT_TRUE(scene.drapeaux.sortie_en_cours.load());
  EXPECT_FALSE(scene.drapeaux.decision_en_cours.load());
  EXPECT_TRUE(scene.borne->sup->arret_est_demande());
  EXPECT_TRUE(scene.borne->operations().empty()) << "aucune fenêtre touchée";
  // Keep-awake: on, then off on the way out.
  ASSERT_TRUE(test::attendre_que([&] { return scene.demandes_de_veille() >= 2; }));
  // Locked only after the wait, because demandes_de_veille takes the same mutex, which is not
  // recursive; holding it earlier would block the test for good.
  std::lock_guard verrou(*scene.mutex_de_veille);
  ASSERT_EQ(scene.veille->size(), 2u);
  EXPECT_NE(scene.veille->front(), scene.veille->back());
}

TEST(EvenementsDExecution, mise_a_jour_en_cours_la_sortie_passe_sans_decision) {
  Scene scene(Ready{false});
  // With this ready engine the request would normally be held back for a decision. The update just
  // begun is what lets it pass.
  ASSERT_TRUE(update_gate::commencer_la_maj(*scene.borne->gate));
  EXPECT_FALSE(scene.demander(0));
  EXPECT_FALSE(scene.drapeaux.decision_en_cours.load());
}

const std::string kCorpsAvecPhotos =
    R"({"mode":"normal","photos_a_envoyer":3,"intentions_a_deposer":0,"cloud_joignable":true})";

std::string reponse_http(const std::string& corps) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(corps.size()) +
         "\r\nConnection: close\r\n\r\n" + corps;
}

TEST(EvenementsDExecution, sortie_moteur_pret_retenue_puis_decidee) {
  // Declared before the Scene, which needs its port; it is therefore also destroyed after it and
  // can answer for as long as the Scene exists.
  test::ServeurScripte moteur(test::Script{reponse_http(kCorpsAvecPhotos)});
  Scene scene(Ready{false}, moteur.port());
  journal::CaptureInstallee capture;

  EXPECT_TRUE(scene.demander(4));
  EXPECT_TRUE(scene.drapeaux.decision_en_cours.load());
  // A second request meanwhile (the windows' destruction raises one) is only prevented.
  EXPECT_TRUE(scene.demander(std::nullopt));

  ASSERT_TRUE(scene.borne->attendre_les_sorties(1));
  EXPECT_THAT(scene.borne->operations(), ::testing::ElementsAre("detruire main", "detruire backoffice"));
  // The code of the held request, 4, comes back unchanged. The second request carried none and
  // must not replace it.
  EXPECT_EQ(scene.borne->sorties(), std::vector<std::optional<int>>{4});
  EXPECT_TRUE(scene.drapeaux.sortie_decidee.load());
  EXPECT_TRUE(capture->contient("[envoi-de-fond] sortie : PasserEnFond (Some(EtatDeLEnvoi { mode: \"normal\", photos_a_envoyer: 3"));
  EXPECT_FALSE(scene.borne->sup->arret_est_demande()) << "le moteur n'est arrêté qu'au passage";

  // The decided request passes and stops the engine.
  EXPECT_FALSE(scene.demander(4));
  EXPECT_TRUE(scene.borne->sup->arret_est_demande());
  // One read for three requests: neither the one made during the decision nor the decided one asks
  // the engine again.
  EXPECT_EQ(moteur.requetes().size(), 1u);
}

TEST(EvenementsDExecution, passer_en_fond_confie_au_passage_en_fond_quand_il_existe) {
  test::ServeurScripte moteur(test::Script{reponse_http(kCorpsAvecPhotos)});
  Scene scene(Ready{false}, moteur.port());
  std::promise<std::optional<std::int32_t>> passage;
  // Replaces the usual end of a PasserEnFond decision. The promise hands the code to the test even
  // if the hook runs on another thread.
  scene.contexte.suites.quitter_avec_photos = [&](Borne&, std::optional<std::int32_t> code) { passage.set_value(code); };
  EXPECT_TRUE(scene.demander(std::nullopt));
  auto futur = passage.get_future();
  // The wait is bounded, so a hook that is never called fails the test instead of hanging it.
  ASSERT_EQ(futur.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // The hook receives the missing code as it is, not turned into 0 as it is for a plain exit.
  EXPECT_EQ(futur.get(), std::nullopt);
  EXPECT_FALSE(scene.drapeaux.sortie_decidee.load()) << "le passage en fond décide lui-même de la fin";
}

TEST(EvenementsDExecution, moteur_injoignable_quitter_avec_le_code_demande) {
  // Nobody listens on this port, so the state cannot be read and the decision is made on an empty
  // optional, which gives Quitter.
  Scene scene(Ready{false}, test::port_libre());
  journal::CaptureInstallee capture;
  bool installation_essayee = false;
  scene.contexte.suites.sortie_explicite_recente = [] { return true; };
  scene.contexte.suites.installer_a_la_sortie = [&](Borne&, std::optional<std::int32_t>, bool bloque,
                                                     const std::optional<EtatDeLEnvoi>& e, bool explicite) {
    // Checks three arguments at once: not blocked, no state, and the explicit flag handed on from
    // sortie_explicite_recente. Returning false then lets the ordinary exit go on, with 0 standing
    // for the missing code.
    installation_essayee = !bloque && !e && explicite;
    return false;
  };
  EXPECT_TRUE(scene.demander(std::nullopt));
  ASSERT_TRUE(scene.borne->attendre_les_sorties(1));
  EXPECT_EQ(scene.borne->sorties(), std::vector<std::optional<int>>{0});
  EXPECT_TRUE(installation_essayee);
  EXPECT_TRUE(capture->contient("[envoi-de-fond] sortie : Quitter (None)"));
}

TEST(EvenementsDExecution, en_fond_seul_le_redemarrage_ou_la_sortie_decidee_passent) {
  Scene scene(Ready{false});
  scene.borne->sup->choisir_le_mode_fond(true);
  // Held back without starting a decision: in this mode the request is simply refused, and a later
  // restart still passes and stops the engine.
  EXPECT_TRUE(scene.demander(0));
  EXPECT_FALSE(scene.drapeaux.decision_en_cours.load());
  EXPECT_FALSE(scene.demander(kRedemarrage));
  EXPECT_TRUE(scene.borne->sup->arret_est_demande());
}

TEST(EvenementsDExecution, sortie_finale_arrete_le_moteur) {
  Scene scene(Ready{false});
  // Called with no exit request before it, which shows that stopping the engine here does not
  // depend on the earlier steps.
  sur_la_sortie_finale(scene.contexte);
  EXPECT_TRUE(scene.borne->sup->arret_est_demande());
}

}  // namespace
}  // namespace pelmorane::evenements_d_execution
