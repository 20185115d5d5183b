// The supervisor's record, its status publication and the upload-failed marker.
#include "backend/superviseur.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "emetteur_enregistreur.h"
#include "attente.h"
#include "outils.h"
#include "plateforme/fils.h"
#include "plateforme/journal.h"

namespace pelmorane::backend {
namespace {

using namespace std::chrono_literals;

// The supervisor's configuration captures this, so a Banc must not be copied or moved. donnees is
// declared before superviseur so that it is built first and destroyed last. The log directory is
// left empty on purpose, which gives a failure no log path.
struct Banc {
  test::DossierTemporaire donnees;
  std::shared_ptr<test::EmetteurEnregistreur> emetteur = std::make_shared<test::EmetteurEnregistreur>();
  Supervisor superviseur{[this] {
    ConfigurationDuSuperviseur c;
    c.dossier_de_donnees = [this] { return donnees.chemin(); };
    c.dossier_des_journaux = [] { return std::optional<std::filesystem::path>(); };
    return c;
  }()};
  std::filesystem::path marqueur() const { return donnees / "envoi-de-fond-en-echec"; }
};

TEST(Superviseur, etat_initial) {
  Banc banc;
  // The status is read through the command's JSON form, so the starting values are checked as a
  // caller receives them.
  EXPECT_EQ(backend_status(banc.superviseur).dump(), R"({"state":"starting","attempt":0,"elapsed_ms":0})");
  EXPECT_FALSE(banc.superviseur.arret_est_demande());
  EXPECT_FALSE(banc.superviseur.est_en_mode_fond());
  EXPECT_FALSE(banc.superviseur.jeton_du_lanceur());
  banc.superviseur.annoncer_la_fin_de_session();
  EXPECT_TRUE(banc.superviseur.fin_de_session_est_annoncee());
  // The announcement can be taken back, as when a session end is cancelled.
  banc.superviseur.annuler_la_fin_de_session();
  EXPECT_FALSE(banc.superviseur.fin_de_session_est_annoncee());
  // Copies reach the same record.
  Supervisor copie = banc.superviseur;
  // Set through the copy and read through the original: the two share one record, so passing a
  // Supervisor by value does not fork its state.
  copie.choisir_le_mode_fond(true);
  EXPECT_TRUE(banc.superviseur.est_en_mode_fond());
}

TEST(Superviseur, changer_l_etat_rend_le_verrou_avant_de_publier) {
  Banc banc;
  // The program's listener reads the status again on the publishing thread.
  std::optional<BackendStatus> vu;
  // Were the record still locked during the emission, this read on the same thread would block on
  // a lock its own thread holds.
  banc.emetteur->ecouter([&] { vu = banc.superviseur.etat_actuel(); });
  journal::CaptureInstallee capture;
  changer_l_etat(banc.superviseur, banc.emetteur, Ready{true});
  // The listener sees the new status, so it is recorded before it is published.
  EXPECT_EQ(vu, BackendStatus(Ready{true}));
  ASSERT_EQ(banc.emetteur->emissions().size(), 1u);
  EXPECT_EQ(banc.emetteur->emissions()[0].nom, "backend-status");
  EXPECT_EQ(banc.emetteur->emissions()[0].charge.dump(), R"({"state":"ready","reused":true})");
  EXPECT_TRUE(capture->contient("[backend-supervisor] Ready { reused: true }"));
  EXPECT_EQ(capture->enregistrements().at(0).cible, "vantor_app_lib::backend");
}

TEST(Superviseur, une_emission_ratee_est_un_avertissement) {
  Banc banc;
  banc.emetteur->echouer_avec("fenetre fermee");
  journal::CaptureInstallee capture;
  changer_l_etat(banc.superviseur, banc.emetteur, Starting{1, 0});
  EXPECT_TRUE(capture->contient("[backend-supervisor] emit backend-status a echoue: fenetre fermee"));
  // The new status stays in the record although nobody could be told; a failed emission does not
  // roll it back.
  EXPECT_EQ(banc.superviseur.etat_actuel(), BackendStatus(Starting{1, 0}));
}

TEST(Superviseur, marqueur_d_echec_en_fond) {
  struct Cas {
    const char* nom;
    bool mode_fond;
    BackendStatus statut;
    bool marqueur_avant;
    bool marqueur_apres;
  };
  const Failed echec{"x", ReasonCode::ProcessusMort, std::nullopt};
  // Only a failure in background mode writes the marker. A ready engine that was launched,
  // Ready{false}, removes it in either mode, while a reused one, Ready{true}, or a start in
  // progress leaves it as it is.
  const Cas cas[] = {
      {"echec en mode normal: rien", false, echec, false, false},
      {"echec en fond: pose", true, echec, false, true},
      {"echec en fond: pose de nouveau", true, echec, true, true},
      {"pret lance en fond: retire", true, Ready{false}, true, false},
      {"pret lance en mode normal: retire", false, Ready{false}, true, false},
      {"pret adopte: laisse", false, Ready{true}, true, true},
      {"demarrage: laisse", true, Starting{1, 0}, true, true},
      {"pret lance sans marqueur: rien", false, Ready{false}, false, false},
  };
  for (const auto& c : cas) {
    // A new bench for each case brings an empty data directory, so no marker carries over.
    Banc banc;
    banc.superviseur.choisir_le_mode_fond(c.mode_fond);
    // This text differs from the one the program writes, so the content check below shows that an
    // existing marker is really rewritten.
    if (c.marqueur_avant) test::ecrire_le_fichier(banc.marqueur(), "ancien");
    journal::CaptureInstallee capture;
    publier_l_etat(banc.superviseur, banc.emetteur, c.statut);
    EXPECT_EQ(std::filesystem::exists(banc.marqueur()), c.marqueur_apres) << c.nom;
    if (c.mode_fond && est_en_echec(c.statut)) {
      EXPECT_EQ(test::lire_le_fichier(banc.marqueur()), "envoi de fond en echec") << c.nom;
      EXPECT_TRUE(capture->contient("l'envoi de fond a echoue : pas de nouvel essai avant une heure")) << c.nom;
    }
    // Holds for the case with no marker as well: finding nothing to remove is not reported as a
    // failed removal.
    EXPECT_FALSE(capture->contient("non retire")) << c.nom;
  }
}

TEST(Superviseur, chemin_du_journal_d_un_echec) {
  test::DossierTemporaire journaux;
  ConfigurationDuSuperviseur c;
  c.dossier_des_journaux = [&] { return std::optional(journaux.chemin()); };
  Supervisor superviseur(c);
  superviseur.nommer_le_journal("pelmorane-envoi");
  // The path is the log directory, then the name, then ".log".
  EXPECT_EQ(superviseur.chemin_du_journal("pelmorane-envoi"), (journaux / "pelmorane-envoi.log").string());
  Banc banc;
  // Without a log directory there is no path, not a relative or empty one.
  EXPECT_FALSE(banc.superviseur.chemin_du_journal("pelmorane"));
}

TEST(Superviseur, ecouteur_ouvre_la_portee_quand_le_moteur_est_pret) {
  Banc banc;
  std::atomic<int> ouvertures{0};
  const auto ouvrir = [&] { ouvertures += 1; };
  // Of the three calls only the second may open the scope: here the engine is still starting, and
  // at the third the program is in background mode.
  sur_l_etat_du_moteur(banc.superviseur, ouvrir);  // Starting
  changer_l_etat(banc.superviseur, banc.emetteur, Ready{true});
  sur_l_etat_du_moteur(banc.superviseur, ouvrir);
  banc.superviseur.choisir_le_mode_fond(true);
  sur_l_etat_du_moteur(banc.superviseur, ouvrir);
  // The opening may happen on another thread, so the test waits for it instead of reading the
  // counter at once.
  ASSERT_TRUE(test::attendre_que([&] { return ouvertures.load() >= 1; }));
  // Leaves time for a wrong second opening to show before the exact count is checked.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(ouvertures.load(), 1);
}

TEST(Superviseur, garde_de_supervision_et_mutex_casse) {
  Banc banc;
  // The count is set by hand because the guard only lowers it, when it is destroyed.
  banc.superviseur.avec_l_etat([](EtatDuSuperviseur& e) { e.supervisions_en_cours = 1; });
  { GardeDeSupervision garde(banc.superviseur); }
  EXPECT_EQ(banc.superviseur.supervisions_en_cours(), 0u);
  { GardeDeSupervision garde(banc.superviseur); }
  // The count was already 0; a plain decrement of an unsigned value would wrap to a huge number.
  EXPECT_EQ(banc.superviseur.supervisions_en_cours(), 0u) << "never below 0";

  banc.superviseur.avec_l_etat([](EtatDuSuperviseur& e) { e.supervisions_en_cours = 2; });
  {
    // This guard is destroyed after the record was broken. Its destructor must get through that
    // without letting an exception out, which would end the process.
    GardeDeSupervision garde(banc.superviseur);
    // A failure while the record is held breaks it.
    EXPECT_THROW(banc.superviseur.avec_l_etat([](EtatDuSuperviseur&) -> int { throw std::runtime_error("x"); }),
                 std::runtime_error);
  }
  // Written as try and catch because the message is checked, not just the type.
  try {
    (void)banc.superviseur.etat_actuel();
    // Reached only if the read returned normally from a broken record.
    FAIL() << "a broken record must stop the thread";
  } catch (const plateforme::ErreurFatale& e) {
    EXPECT_STREQ(e.what(), "supervisor poisoned");
  }
}

}  // namespace
}  // namespace pelmorane::backend
