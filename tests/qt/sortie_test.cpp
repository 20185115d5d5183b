// Exit requests: held back by the run-event handler or let through with their code, from
// any thread; a failed set-up ends the program with its error; a fatal error ends the
// program on the main thread and only its thread elsewhere.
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

TEST(Sortie, erreur_fatale_du_fil_principal_arrete_le_programme) {
  struct Cas {
    const char* ou;
    const char* message;
  };
  // Met by a command, by the run-event handler on an exit request, by the set-up hook: each
  // time on the main thread, where no rejected call, passing exit or set-up failure may
  // stand in for it.
  for (const Cas& cas : {Cas{"commande", "supervisor poisoned"}, Cas{"sortie", "supervisor poisoned"},
                         Cas{"mise_en_place", "gate poisoned"}}) {
    EcranVirtuel ecran;
    ASSERT_FALSE(ecran.affichage().empty()) << "Xvfb n'a pas démarré";
    DossierTemporaire dossier;
    const int code = pelmorane::test::executer(
        {VANTOR_DEMO, "fatale", cas.ou}, {"DISPLAY=" + ecran.affichage(), "VANTOR_DEMO_DONNEES=" + dossier.chemin().string()},
        (dossier / "sortie.txt").string(), 60);
    const auto sortie = pelmorane::test::lire_le_fichier(dossier / "sortie.txt");
    EXPECT_EQ(code, 101) << cas.ou << "\n" << sortie;
    EXPECT_NE(sortie.find(cas.message), std::string::npos) << cas.ou << "\n" << sortie;
    EXPECT_EQ(sortie.find("Failed to setup app"), std::string::npos) << cas.ou << "\n" << sortie;
    // The program ended where it met the error: no reply reached the page, no final exit
    // event ran.
    EXPECT_FALSE(std::filesystem::exists(dossier / "rapport.json")) << cas.ou << "\n"
                                                                    << pelmorane::test::lire_le_fichier(dossier / "rapport.json");
  }
}

TEST(Sortie, erreur_fatale_d_un_ecouteur_sur_un_autre_fil_n_arrete_que_ce_fil) {
  EcranVirtuel ecran;
  ASSERT_FALSE(ecran.affichage().empty()) << "Xvfb n'a pas démarré";
  DossierTemporaire dossier;
  const int code = pelmorane::test::executer(
      {VANTOR_DEMO, "fatale", "ecouteur_du_fil"},
      {"DISPLAY=" + ecran.affichage(), "VANTOR_DEMO_DONNEES=" + dossier.chemin().string()},
      (dossier / "sortie.txt").string(), 60);
  ASSERT_EQ(code, 0) << pelmorane::test::lire_le_fichier(dossier / "sortie.txt");
  const auto rapport = Json::parse(pelmorane::test::lire_le_fichier(dossier / "rapport.json"));
  // The emitting thread stopped in the listener; the program went on to its own exit.
  EXPECT_EQ(rapport, Json::parse(R"({"fil_termine": true})"));
}

}  // namespace
