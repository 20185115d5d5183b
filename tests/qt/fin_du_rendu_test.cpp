// When a window's page is loaded again after its renderer ended: at once after a first end,
// then waits doubling from 1 s up to 30 s while the renderers keep dying young, and a first
// end again once one lived 5 minutes; the listeners of the dead page go with it.
#include "vantor/fin_du_rendu.h"

#include <gtest/gtest.h>

#include "ecran.h"
#include "outils.h"
#include "vantor/json.h"

namespace {

using namespace std::chrono_literals;
using pelmorane::plateforme::HorlogeFactice;
using vantor::decider_la_relance;
using vantor::FinDuRendu;
using vantor::Relance;
using vantor::SuiteDesFinsDuRendu;

struct CasDeRelance {
  unsigned fins_precedentes;
  std::chrono::nanoseconds vie;
  std::chrono::milliseconds attente;
  unsigned fins_de_suite;
};

TEST(FinDuRendu, attente_selon_les_fins_de_suite_et_la_vie) {
  const CasDeRelance cas[] = {
      {0, 2s, 0ms, 1},                // a first end: at once
      {0, 1h, 0ms, 1},                //
      {1, 2s, 1000ms, 2},             // then doubling
      {2, 2s, 2000ms, 3},             //
      {3, 2s, 4000ms, 4},             //
      {5, 2s, 16000ms, 6},            //
      {6, 2s, 30000ms, 7},            // 32 s: held at the ceiling
      {40, 2s, 30000ms, 41},          // no overflow however long the run
      {~0u, 2s, 30000ms, ~0u},        //
      {5, 299s, 16000ms, 6},          // just under 5 minutes of life: still in the run
      {5, 300s, 0ms, 1},              // 5 minutes of life: a first end again
      {40, 3600s, 0ms, 1},            //
  };
  for (const auto& c : cas) {
    const Relance relance = decider_la_relance(c.fins_precedentes, c.vie);
    EXPECT_EQ(relance.attente, c.attente) << c.fins_precedentes << " fins, vie " << c.vie.count() << " ns";
    EXPECT_EQ(relance.fins_de_suite, c.fins_de_suite) << c.fins_precedentes << " fins, vie " << c.vie.count() << " ns";
  }
}

TEST(FinDuRendu, la_suite_mesure_la_vie_depuis_le_dernier_rechargement) {
  HorlogeFactice horloge;
  SuiteDesFinsDuRendu suite(horloge);
  // The first renderer lived since the window opened.
  horloge.avancer(10min);
  EXPECT_EQ(suite.fin().attente, 0ms);
  suite.rechargee();
  horloge.avancer(3s);
  EXPECT_EQ(suite.fin().attente, 1s);
  // The wait before a reload is not the renderer's life: its life starts with the reload.
  horloge.avancer(1s);
  suite.rechargee();
  horloge.avancer(2s);
  EXPECT_EQ(suite.fin().attente, 2s);
  horloge.avancer(2s);
  suite.rechargee();
  horloge.avancer(4min + 59s);
  EXPECT_EQ(suite.fin().attente, 4s);
  suite.rechargee();
  horloge.avancer(5min);
  const auto apres_une_longue_vie = suite.fin();
  EXPECT_EQ(apres_une_longue_vie.attente, 0ms);
  EXPECT_EQ(apres_une_longue_vie.fins_de_suite, 1u);
}

TEST(FinDuRendu, un_avertissement_nomme_la_fenetre_la_raison_le_code_et_la_suite) {
  EXPECT_EQ(vantor::message_de_fin("main", FinDuRendu::Tue, 9, Relance{0ms, 1}),
            "le moteur de rendu de la fenêtre « main » s'est arrêté (tué, code de sortie 9) : page rechargée depuis "
            "son début");
  EXPECT_EQ(vantor::message_de_fin("backoffice", FinDuRendu::Plantage, 139, Relance{4s, 4}),
            "le moteur de rendu de la fenêtre « backoffice » s'est arrêté (plantage, code de sortie 139), 4e fois de "
            "suite : page rechargée depuis son début dans 4 s");
  EXPECT_EQ(vantor::message_de_fin("main", FinDuRendu::Anormale, 1, Relance{1500ms, 2}),
            "le moteur de rendu de la fenêtre « main » s'est arrêté (fin anormale, code de sortie 1), 2e fois de "
            "suite : page rechargée depuis son début dans 1500 ms");
}

// A page that held its window's close, its renderer killed: the close box asked then closes
// the window instead of waiting on a page that no longer exists.
TEST(FinDuRendu, les_ecouteurs_de_la_page_morte_ne_retiennent_plus_sa_fenetre) {
  pelmorane::test::EcranVirtuel ecran;
  ASSERT_FALSE(ecran.affichage().empty()) << "Xvfb n'a pas démarré";
  pelmorane::test::DossierTemporaire dossier;
  const int code = pelmorane::test::executer(
      {VANTOR_DEMO, "rendu"}, {"DISPLAY=" + ecran.affichage(), "VANTOR_DEMO_DONNEES=" + dossier.chemin().string()},
      (dossier / "sortie.txt").string(), 90);
  ASSERT_EQ(code, 0) << pelmorane::test::lire_le_fichier(dossier / "sortie.txt");
  const auto rapport = vantor::Json::parse(pelmorane::test::lire_le_fichier(dossier / "rapport.json"));
  EXPECT_EQ(rapport.value("fermeture-retenue", false), true) << rapport.dump(2);
  EXPECT_GT(rapport.value("rendu", 0), 0) << rapport.dump(2);
  EXPECT_EQ(rapport.value("rendu_termine", false), true) << rapport.dump(2);
  EXPECT_EQ(rapport["demandes_de_sortie"], vantor::Json::parse("[null]")) << rapport.dump(2);
}

}  // namespace
