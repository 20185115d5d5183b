/*
 * Runs the two loops that can end a background upload, the follow-up of the engine and the wait
 * for another instance's request, against a fake kiosk. A Scene ties the kiosk, its supervisor and
 * the exit flags into the context these functions receive. The follow-up sleeps on the kiosk's
 * fake clock, so hours pass without real waiting and the time slept can be checked exactly. All
 * tests but the last call the thread functions directly, so they return once the run has ended.
 */
#include "envoi_de_fond/suivi_de_l_envoi.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "borne_factice.h"
#include "envoi_de_fond/admission.h"
#include "outils.h"
#include "plateforme/journal.h"
#include "serveur_scripte.h"

namespace pelmorane::envoi_de_fond {
namespace {

using namespace std::chrono_literals;

// The length is computed from the body in bytes, so any test body gives a complete answer.
std::string reponse_http(const std::string& corps) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(corps.size()) +
         "\r\nConnection: close\r\n\r\n" + corps;
}

// The answer of an upload still under way; it has no "fin" object, the part that makes the
// follow-up stop.
const std::string kSansFin = R"({"mode":"fond","photos_a_envoyer":3,"intentions_a_deposer":1,"cloud_joignable":true})";
const std::string kAvecFin =
    R"({"mode":"fond","photos_a_envoyer":0,"intentions_a_deposer":0,"cloud_joignable":true,)"
    R"("fin":{"raison":"File vide : tout est parti"}})";

// Named objects of this test only.
struct ObjetsNommesAPart {
  test::DossierTemporaire racine;
  ObjetsNommesAPart() { ::setenv("PELMORANE_OBJETS_NOMMES", (racine.chemin() / "objets").c_str(), 1); }
  // This body runs before racine is destroyed, so the variable is gone before the directory it
  // names.
  ~ObjetsNommesAPart() { ::unsetenv("PELMORANE_OBJETS_NOMMES"); }
};

// The context holds a pointer to drapeaux, so a Scene must stay in place and outlive whatever uses
// its context.
struct Scene {
  std::shared_ptr<test::BorneFactice> borne;
  evenements_d_execution::DrapeauxDeSortie drapeaux;
  ContexteDeLEnvoi contexte;

  // The kiosk comes first because the supervisor's configuration takes its engine address, and the
  // supervisor must exist before changer can set its status.
  Scene(backend::BackendStatus statut, std::uint16_t port) {
    borne = std::make_shared<test::BorneFactice>(backend::AdresseDuMoteur{"127.0.0.1", port});
    backend::ConfigurationDuSuperviseur configuration;
    configuration.adresse = borne->adresse_du_moteur();
    borne->sup.emplace(configuration);
    changer(std::move(statut));
    contexte.borne = borne;
    contexte.drapeaux = &drapeaux;
  }
  // Sets the status directly in the record, without going through the publication.
  void changer(backend::BackendStatus statut) {
    borne->sup->avec_l_etat([&](backend::EtatDuSuperviseur& e) { e.statut = std::move(statut); });
  }
  // The run ended the one way it ends: engine stopped, exit decided, exit code 0 asked.
  void verifier_la_fin() {
    EXPECT_TRUE(borne->sup->arret_est_demande());
    EXPECT_TRUE(drapeaux.sortie_decidee.load());
    // Exactly one request is expected, so a second one would fail here too.
    EXPECT_EQ(borne->sorties(), std::vector<std::optional<int>>{0});
  }
};

TEST(SuiviDeLEnvoi, fin_au_premier_tour_sans_requete) {
  struct Cas {
    backend::BackendStatus statut;
    const char* ligne;
  };
  const Cas cas[] = {
      {backend::Failed{"relances epuisees", backend::ReasonCode::RelancesEpuisees, std::nullopt},
       "[envoi-de-fond] fin de l'envoi de fond : moteur en echec : relances epuisees"},
      {backend::Ready{true}, "[envoi-de-fond] fin de l'envoi de fond : moteur reutilise : jamais en fond"},
  };
  for (const auto& c : cas) {
    // The server would answer that the upload goes on, so an end can only come from the engine's
    // status.
    test::ServeurScripte moteur(test::Script{reponse_http(kSansFin)});
    Scene scene(c.statut, moteur.port());
    journal::CaptureInstallee capture;
    fil_de_suivi_de_l_envoi(scene.contexte, {});
    EXPECT_TRUE(capture->contient(c.ligne)) << c.ligne;
    // The loop sleeps 1 s before it first looks at the status.
    EXPECT_EQ(scene.borne->horloge_factice.temps_dormi(), 1s);
    EXPECT_TRUE(moteur.requetes().empty());
    scene.verifier_la_fin();
  }
}

TEST(SuiviDeLEnvoi, moteur_jamais_pret_filet_de_195_minutes) {
  // The status stays at Starting and nobody listens on the port, so only the time limit can end
  // the run.
  Scene scene(backend::Starting{1, 0}, test::port_libre());
  journal::CaptureInstallee capture;
  fil_de_suivi_de_l_envoi(scene.contexte, {});
  EXPECT_TRUE(capture->contient(
      "[envoi-de-fond] fin de l'envoi de fond : filet du lanceur (195 min) sans fin dite par le moteur"));
  // 195 min × 60 = 11 700 s, all on the fake clock.
  EXPECT_EQ(scene.borne->horloge_factice.temps_dormi(), 11'700s);
  scene.verifier_la_fin();
}

TEST(SuiviDeLEnvoi, requetes_toutes_les_30_s_affichees_sur_l_icone) {
  test::ServeurScripte moteur(test::Script{reponse_http(kSansFin)});
  Scene scene(backend::Ready{false}, moteur.port());
  journal::CaptureInstallee capture;
  std::vector<std::chrono::nanoseconds> affichages;
  // Called on the loop's own thread, so it can read the clock and change the status between two
  // turns. The third display makes the engine fail, which ends a loop that would otherwise go on
  // to the time limit.
  fil_de_suivi_de_l_envoi(scene.contexte, [&](const EtatDeLEnvoi& etat) {
    EXPECT_EQ(etat.photos_a_envoyer, 3u);
    affichages.push_back(scene.borne->horloge_factice.temps_dormi());
    if (affichages.size() == 3) scene.changer(backend::Failed{"mort", backend::ReasonCode::ProcessusMort, {}});
  });
  // The first request follows the first 1 s sleep, and the next ones come 30 s apart.
  EXPECT_EQ(affichages, (std::vector<std::chrono::nanoseconds>{1s, 31s, 61s}));
  EXPECT_EQ(moteur.requetes().size(), 3u);
  EXPECT_TRUE(capture->contient("[envoi-de-fond] fin de l'envoi de fond : moteur en echec : mort"));
  scene.verifier_la_fin();
}

TEST(SuiviDeLEnvoi, fin_dite_par_le_moteur_et_requete_sans_reponse) {
  {
    test::ServeurScripte moteur(test::Script{reponse_http(kAvecFin)});
    Scene scene(backend::Ready{false}, moteur.port());
    journal::CaptureInstallee capture;
    bool affiche = false;
    fil_de_suivi_de_l_envoi(scene.contexte, [&](const EtatDeLEnvoi&) { affiche = true; });
    // An answer that carries the end is not shown on the icon, even though it has counts.
    EXPECT_FALSE(affiche);
    EXPECT_TRUE(capture->contient("[envoi-de-fond] fin de l'envoi de fond : File vide : tout est parti"));
    scene.verifier_la_fin();
  }
  {
    // Nobody answers: no display, no end; only the time limit ends the run.
    Scene scene(backend::Ready{false}, test::port_libre());
    journal::CaptureInstallee capture;
    int affichages = 0;
    fil_de_suivi_de_l_envoi(scene.contexte, [&](const EtatDeLEnvoi&) { ++affichages; });
    EXPECT_EQ(affichages, 0);
    EXPECT_TRUE(capture->contient("filet du lanceur (195 min)"));
  }
}

TEST(SuiviDeLEnvoi, priere_signalee_ou_attente_impossible) {
  ObjetsNommesAPart objets;
  const std::string nom(kEvenementDArretDeLEnvoiDeFond);
  auto creation = plateforme::EvenementNomme::creer(nom);
  ASSERT_TRUE(creation) << creation.error();
  // Signalled before anyone waits: the request must not be lost when it comes first.
  ASSERT_TRUE(plateforme::EvenementNomme::signaler(nom));
  {
    Scene scene(backend::Ready{false}, test::port_libre());
    journal::CaptureInstallee capture;
    fil_de_la_priere_du_pelmorane(scene.contexte, creation->poignee);
    EXPECT_TRUE(capture->contient("[envoi-de-fond] un Pelmorane s'ouvre : l'envoi de fond s'arrete"));
    scene.verifier_la_fin();
  }
  {
    // A handle that only refers to another creator's event cannot be waited on.
    auto reference = plateforme::EvenementNomme::creer(nom);
    // The first creation is still alive, so the name exists and this handle is a mere reference.
    ASSERT_TRUE(reference);
    ASSERT_TRUE(reference->existait_deja);
    Scene scene(backend::Ready{false}, test::port_libre());
    journal::CaptureInstallee capture;
    fil_de_la_priere_du_pelmorane(scene.contexte, reference->poignee);
    // A wait that fails ends the upload too; otherwise it would run on with no way to hear the
    // request.
    EXPECT_TRUE(capture->contient(
        "[envoi-de-fond] attente de la priere du Pelmorane impossible : l'envoi de fond s'arrete"));
    scene.verifier_la_fin();
  }
}

TEST(SuiviDeLEnvoi, fils_nommes_lances) {
  ObjetsNommesAPart objets;
  const std::string nom(kEvenementDArretDeLEnvoiDeFond);
  auto creation = plateforme::EvenementNomme::creer(nom);
  ASSERT_TRUE(creation);
  // With a reused engine the follow-up ends at its first turn, with no request sent.
  Scene scene(backend::Ready{true}, test::port_libre());
  lancer_la_priere_du_pelmorane(scene.contexte, std::move(creation->poignee));
  ASSERT_TRUE(plateforme::EvenementNomme::signaler(nom));
  // Waiting for the first exit before starting the second thread ties each count to its thread: 1
  // for the request, 2 for the follow-up.
  ASSERT_TRUE(scene.borne->attendre_les_sorties(1));
  lancer_le_suivi_de_l_envoi(scene.contexte, {});
  ASSERT_TRUE(scene.borne->attendre_les_sorties(2));
  EXPECT_TRUE(scene.drapeaux.sortie_decidee.load());
}

}  // namespace
}  // namespace pelmorane::envoi_de_fond
