// The windows' end-of-session chains of the window layer, in a running application.
#include <gtest/gtest.h>

#include "ecran.h"
#include "outils.h"
#include "vantor/json.h"

namespace {

using pelmorane::test::DossierTemporaire;
using pelmorane::test::EcranVirtuel;
using vantor::Json;

TEST(FinDeSessionDesFenetres, le_dernier_installe_repond_le_premier) {
  EcranVirtuel ecran;
  ASSERT_FALSE(ecran.affichage().empty()) << "Xvfb n'a pas démarré";
  DossierTemporaire dossier;
  const int code = pelmorane::test::executer(
      {VANTOR_DEMO, "fin_de_session"},
      {"DISPLAY=" + ecran.affichage(), "VANTOR_DEMO_DONNEES=" + dossier.chemin().string()},
      (dossier / "sortie.txt").string(), 60);
  ASSERT_EQ(code, 0) << pelmorane::test::lire_le_fichier(dossier / "sortie.txt");
  const auto r = Json::parse(pelmorane::test::lire_le_fichier(dossier / "rapport.json"))["resultats"];
  EXPECT_EQ(r["fenetre_absente"], false);
  // B refuses the query itself: the handler before it never sees it.
  EXPECT_EQ(r["requete"], Json::parse(R"({"reponse": 0, "trace": ["B"]})"));
  // Passed down the chain to the replaced handler, then the default answers.
  EXPECT_EQ(r["fin"], Json::parse(R"({"reponse": 0, "trace": ["B", "A2"]})"));
  EXPECT_EQ(r["autre"], Json::parse(R"({"reponse": 0, "trace": ["B", "A2"]})"));
  EXPECT_EQ(r["apres_destruction"], Json::parse(R"({"reponse": 1, "trace": []})"));
  // The block reason goes with its window: removed when the window is destroyed, never set
  // again after.
  EXPECT_EQ(r["raison_sans_fenetre"], false);
  EXPECT_EQ(r["raison_donnee"], true);
  EXPECT_EQ(r["raisons"], Json::parse(R"(["poser 2 photos", "retirer"])"));
}

}  // namespace
