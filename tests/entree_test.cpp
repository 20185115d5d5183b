/*
 * Checks three decisions taken at launch: the mode chosen from the arguments, whether to draw off
 * screen, and the engine's address. Each one is a plain function that receives its inputs, the
 * display probe included, so the tests need neither a display nor a changed environment.
 */
#include "coquille/entree.h"

#include <gtest/gtest.h>

namespace pelmorane::entree {
namespace {

TEST(Entree, choix_du_mode_par_la_ligne_de_commande) {
  struct Cas {
    std::vector<std::string> arguments;
    ModeDeLancement attendu;
  };
  const std::vector<Cas> cas{
      {{}, ModeDeLancement::Normal},
      {{"pelmorane"}, ModeDeLancement::Normal},
      {{"pelmorane", "--envoi-seul"}, ModeDeLancement::EnvoiSeul},
      {{"pelmorane", "--autre", "--envoi-seul"}, ModeDeLancement::EnvoiSeul},
      {{"pelmorane", "--Envoi-Seul"}, ModeDeLancement::Normal},
      {{"pelmorane", "envoi-seul"}, ModeDeLancement::Normal},
      {{"pelmorane", "--envoi-seul=1"}, ModeDeLancement::Normal},
      {{"pelmorane", "--envoi-seul "}, ModeDeLancement::Normal},
      // The program path itself never counts.
      {{"--envoi-seul"}, ModeDeLancement::Normal},
      {{"--envoi-seul", "x"}, ModeDeLancement::Normal},
      // The task's network condition starts nothing else, whatever comes with it.
      {{"pelmorane", "--reseau-disponible"}, ModeDeLancement::VerificationDuReseau},
      {{"pelmorane", "--envoi-seul", "--reseau-disponible"}, ModeDeLancement::VerificationDuReseau},
      {{"pelmorane", "--reseau-disponible=1"}, ModeDeLancement::Normal},
  };
  for (const auto& c : cas) {
    std::string texte;
    // Brackets keep the limits of each argument visible in a failure message: the trailing-space
    // case prints as [pelmorane][--envoi-seul ].
    for (const auto& a : c.arguments) texte += "[" + a + "]";
    EXPECT_EQ(choisir_le_mode(c.arguments), c.attendu) << texte;
  }
}

TEST(Entree, hors_ecran_seulement_sans_plateforme_choisie_ni_affichage) {
  int questions = 0;
  // Builds a probe with a fixed answer that counts its calls. A null or empty platform asks it
  // once, so three calls give 3; a named platform must leave the count there.
  const auto joignable = [&questions](bool reponse) {
    return [&questions, reponse] {
      ++questions;
      return reponse;
    };
  };
  EXPECT_TRUE(passer_hors_ecran(nullptr, joignable(false)));
  EXPECT_TRUE(passer_hors_ecran("", joignable(false)));
  EXPECT_FALSE(passer_hors_ecran(nullptr, joignable(true)));
  EXPECT_EQ(questions, 3);
  // A platform chosen by whoever started the run stays, reachable display or not.
  EXPECT_FALSE(passer_hors_ecran("xcb", joignable(false)));
  EXPECT_FALSE(passer_hors_ecran("offscreen", joignable(false)));
  EXPECT_EQ(questions, 3);
}

TEST(Entree, port_du_moteur_pour_les_essais) {
  EXPECT_EQ(adresse_du_moteur(std::nullopt).port, 17420);
  EXPECT_EQ(adresse_du_moteur("18000").port, 18000);
  EXPECT_EQ(adresse_du_moteur("18000").hote, "127.0.0.1");
  // The whole text has to be a port from 1 to 65535, otherwise the default stands: 65536 is one
  // too many, and "12 " fails on its trailing space.
  for (const std::string mauvais : {"", "0", "65536", "abc", "-1", "12 ", "999999"})
    EXPECT_EQ(adresse_du_moteur(mauvais).port, 17420) << mauvais;
}

}  // namespace
}  // namespace pelmorane::entree
