// The program itself under a private X server, against the simulated engine: the engine
// status reaching the kiosk page, exits held back and decided or let through, the second
// launch, and a screenshot of the kiosk window kept in build/artefacts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../../bench/commun/processus_de_rendu.h"
#include "borne_sous_xvfb.h"
#include "outils.h"

namespace pelmorane::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// Guest photos wait to go out and the cloud answers: an exit request that is held back and
// decided passes into background upload.
json controle_photos_en_attente() {
  return json{{"envoi", json{{"mode", "normal"}, {"photos_a_envoyer", 2}, {"intentions_a_deposer", 0},
                              {"cloud_joignable", true}}}};
}

// After the hand-over to background upload, the engine (restarted in background mode)
// announces the end of the upload once the test stops forcing the waiting photos.
void laisser_finir_l_envoi_de_fond(Borne& borne) {
  EXPECT_TRUE(attendre(
      [&] { return borne.journal_du_programme().find("le moteur repart en fond") != std::string::npos; }, 20s))
      << borne.sortie();
  borne.ecrire_le_controle(json{{"envoi", nullptr}});
}

// The environment of each web renderer started by the program, one list of variables per
// renderer.
std::vector<std::vector<std::string>> environnements_des_rendus(pid_t racine) {
  std::vector<std::vector<std::string>> environnements;
  for (const pid_t pid : banc::processus_de_rendu(racine)) {
    std::ifstream flux(fs::path("/proc") / std::to_string(pid) / "environ", std::ios::binary);
    auto& variables = environnements.emplace_back();
    for (std::string variable; std::getline(flux, variable, '\0');) variables.push_back(variable);
  }
  return environnements;
}

class LaBorne : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ecran_.affichage().empty()) OUTIL_MANQUANT("Xvfb n'a pas démarré");
  }
  EcranVirtuel ecran_;
};

TEST_F(LaBorne, statut_du_moteur_puis_sortie_retenue_et_decidee) {
  Borne borne(ecran_);
  borne.ajouter("FAUX_MOTEUR_DEMARRAGE_TARDIF_MS=3000");
  borne.lancer();

  // The page asks the status while the engine is still starting, then hears it ready.
  borne.ecouter_le_statut();
  const auto statut = borne.invoquer("backend_status");
  ASSERT_TRUE(statut["ok"]) << statut.dump();
  EXPECT_EQ(statut["valeur"]["state"], "starting") << statut.dump();
  ASSERT_TRUE(devtools::attendre(borne.page(), "window.__etats.includes('ready')", 30s)) << borne.sortie();
  EXPECT_EQ(borne.page().evaluer("window.__etats[window.__etats.length - 1]").value_or(json()), "ready");

  // The page's renderer gives large freed blocks (decoded photos) back to the system instead
  // of keeping them in the arena of the thread that allocated them; live-view frames stay below.
  const auto rendus = environnements_des_rendus(borne.pid());
  ASSERT_FALSE(rendus.empty()) << "aucun processus de rendu sous le programme";
  for (const auto& variables : rendus)
    EXPECT_THAT(variables, ::testing::Contains("MALLOC_MMAP_THRESHOLD_=4194304"));

  // The kiosk window as it shows now, kept for the record.
  EXPECT_TRUE(borne.capturer("fenetre-de-la-borne.png"));

  // Ready and started by this program: the exit is held back, decided, then carried out.
  // The windows may be gone before the reply reaches the page: only the outcome counts.
  (void)borne.invoquer("quitter_par_la_croix");
  EXPECT_EQ(borne.attendre_la_fin(30s), 0) << borne.sortie();
  const auto journal = borne.journal_du_programme();
  EXPECT_THAT(journal, ::testing::HasSubstr("[envoi-de-fond] sortie : Quitter (Some(EtatDeLEnvoi { mode: \"normal\""));
  EXPECT_THAT(borne.journal_du_moteur(), ::testing::HasSubstr(R"("motif":"fermeture")"));
  EXPECT_THAT(borne.sortie(), ::testing::HasSubstr("[backoffice-server] Démarrage sur http://127.0.0.1:"));
}

TEST_F(LaBorne, photos_en_attente_passer_en_fond_est_decide) {
  Borne borne(ecran_, controle_photos_en_attente());
  borne.lancer();
  ASSERT_TRUE(borne.attendre_le_moteur_pret(30s)) << borne.sortie();
  (void)borne.invoquer("quitter_par_la_croix");
  laisser_finir_l_envoi_de_fond(borne);
  EXPECT_EQ(borne.attendre_la_fin(30s), 0) << borne.sortie();
  EXPECT_THAT(borne.journal_du_programme(),
              ::testing::HasSubstr("[envoi-de-fond] sortie : PasserEnFond (Some(EtatDeLEnvoi { mode: \"normal\", "
                                   "photos_a_envoyer: 2"));
  // The same process carried on as a background uploader, with its own log, until the
  // engine restarted in background mode said the upload was over.
  EXPECT_THAT(borne.journal_du_programme(),
              ::testing::HasSubstr("[envoi-de-fond] « Quitter » avec des photos a envoyer : le moteur repart en fond"));
  EXPECT_THAT(borne.journal_du_programme(),
              ::testing::HasSubstr("[envoi-de-fond] fin de l'envoi de fond : rien a envoyer"));
  EXPECT_THAT(borne.journal_du_moteur(), ::testing::HasSubstr(R"("motif":"fermeture")"));
}

TEST_F(LaBorne, sortie_pendant_le_demarrage_passe_et_arrete_le_moteur) {
  // An engine that listens but never answers /health as ours: the status stays "starting".
  Borne borne(ecran_, json{{"sante", "404"}});
  borne.lancer();
  ASSERT_TRUE(attendre([&] { return borne.journal_du_moteur().find(R"("chemin":"/health")") != std::string::npos; }, 30s))
      << borne.sortie();
  EXPECT_EQ(borne.invoquer("backend_status")["valeur"]["state"], "starting");
  // The exit passes at once: the program may be gone before the reply reaches the page.
  (void)borne.invoquer("quitter_par_la_croix");
  EXPECT_EQ(borne.attendre_la_fin(20s), 0) << borne.sortie();
  EXPECT_THAT(borne.journal_du_moteur(), ::testing::HasSubstr(R"("motif":"fermeture")"));
  EXPECT_THAT(borne.journal_du_programme(), ::testing::Not(::testing::HasSubstr("[envoi-de-fond] sortie :")));
}

TEST_F(LaBorne, sigterm_et_sighup_finissent_la_session_et_eteignent_le_moteur) {
  for (const auto& [signal, nom] : {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGHUP, "SIGHUP"}}) {
    Borne borne(ecran_, controle_photos_en_attente());
    borne.lancer();
    ASSERT_TRUE(borne.attendre_le_moteur_pret(30s)) << nom << "\n" << borne.sortie();
    borne.signaler(signal);
    EXPECT_EQ(borne.attendre_la_fin(20s), 0) << nom << "\n" << borne.sortie();
    const auto journal = borne.journal_du_programme();
    EXPECT_THAT(journal, ::testing::HasSubstr(std::string("[signaux] ") + nom + " recu : fin de la session annoncee"));
    // The session ends: no exit decision, photos or not, and the engine is told why.
    EXPECT_THAT(journal, ::testing::Not(::testing::HasSubstr("[envoi-de-fond] sortie :"))) << nom;
    EXPECT_THAT(borne.journal_du_moteur(), ::testing::HasSubstr(R"("motif":"extinction")")) << nom;
    EXPECT_THAT(borne.journal_du_moteur(), ::testing::Not(::testing::HasSubstr(R"("motif":"fermeture")"))) << nom;
  }
}

TEST_F(LaBorne, sigint_est_retenu_et_decide_comme_une_fermeture) {
  Borne borne(ecran_, controle_photos_en_attente());
  borne.lancer();
  ASSERT_TRUE(borne.attendre_le_moteur_pret(30s)) << borne.sortie();
  borne.signaler(SIGINT);
  laisser_finir_l_envoi_de_fond(borne);
  EXPECT_EQ(borne.attendre_la_fin(30s), 0) << borne.sortie();
  const auto journal = borne.journal_du_programme();
  EXPECT_THAT(journal, ::testing::HasSubstr("[signaux] SIGINT recu : demande de sortie"));
  EXPECT_THAT(journal, ::testing::HasSubstr("[envoi-de-fond] sortie : PasserEnFond ("));
  EXPECT_THAT(borne.journal_du_moteur(), ::testing::HasSubstr(R"("motif":"fermeture")"));
}

TEST_F(LaBorne, seconde_instance_remet_la_borne_au_premier_plan) {
  Borne borne(ecran_);
  borne.lancer();
  ASSERT_TRUE(borne.attendre_le_moteur_pret(30s)) << borne.sortie();

  pid_t seconde = borne.demarrer(borne.dossier() / "sortie-de-la-seconde");
  EXPECT_EQ(Borne::attendre_la_fin(seconde, 20s), 0) << lire_si_present(borne.dossier() / "sortie-de-la-seconde");
  if (seconde > 0) ::kill(seconde, SIGKILL);
  EXPECT_TRUE(attendre(
      [&] {
        return borne.journal_du_programme().find("[fenetres] seconde instance : fenetre « main » au premier plan") !=
               std::string::npos;
      },
      30s));
  EXPECT_EQ(borne.attendre_la_fin(100ms), std::nullopt) << "la borne tourne toujours";
  EXPECT_EQ(borne.invoquer("backend_status")["valeur"]["state"], "ready");

  (void)borne.invoquer("quitter_par_la_croix");
  EXPECT_EQ(borne.attendre_la_fin(30s), 0) << borne.sortie();
}

}  // namespace
}  // namespace pelmorane::test
