// Exit requests: held back by the run-event handler or let through with their code, from
// any thread; a failed set-up ends the program with its error.
#include <gtest/gtest.h>

#include "ecran.h"
#include "outils.h"
#include "vantor/json.h"

namespace {

using pelmorane::test::DossierTemporaire;
using pelmorane::test::EcranVirtuel;
using vantor::Json;

TEST(Sortie, une_demande_retenue_puis_une_autre_qui_passe_avec_son_code) {
  EcranVirtuel ecran;
  ASSERT_FALSE(ecran.affichage().empty()) << "Xvfb n'a pas démarré";
  DossierTemporaire dossier;
  const int code = pelmorane::test::executer(
      {VANTOR_DEMO, "sortie"}, {"DISPLAY=" + ecran.affichage(), "VANTOR_DEMO_DONNEES=" + dossier.chemin().string()},
      (dossier / "sortie.txt").string(), 60);
  EXPECT_EQ(code, 3) << pelmorane::test::lire_le_fichier(dossier / "sortie.txt");
  const auto rapport = Json::parse(pelmorane::test::lire_le_fichier(dossier / "rapport.json"));
  EXPECT_EQ(rapport["demandes_de_sortie"], Json::parse("[5, 3]"));
  EXPECT_EQ(rapport["code_final"], 3);
}

TEST(Sortie, l_erreur_de_la_mise_en_place_arrete_le_programme) {
  EcranVirtuel ecran;
  ASSERT_FALSE(ecran.affichage().empty()) << "Xvfb n'a pas démarré";
  DossierTemporaire dossier;
  const int code = pelmorane::test::executer(
      {VANTOR_DEMO, "echec"}, {"DISPLAY=" + ecran.affichage(), "VANTOR_DEMO_DONNEES=" + dossier.chemin().string()},
      (dossier / "sortie.txt").string(), 60);
  EXPECT_NE(code, 0);
  EXPECT_NE(code, -1);
  EXPECT_NE(pelmorane::test::lire_le_fichier(dossier / "sortie.txt").find("Failed to setup app: fenetre de la borne absente"),
            std::string::npos);
}

}  // namespace
