/*
 * Pins the texts that describe the engine's states and stops: the JSON form, the debug form, the
 * reason codes, the exit codes and the stop motives. The tests call functions on literal values,
 * with no engine, file or clock involved. Most results are compared as exact strings, so a change
 * of spelling or field order fails here.
 */
#include "backend/statut.h"

#include <gtest/gtest.h>

#include "backend/cause_d_arret.h"

namespace pelmorane::backend {
namespace {

TEST(Statut, formes_de_fil_avec_state_en_premier) {
  // Comparing the dumped text, not parsed JSON, is what makes the field order count.
  EXPECT_EQ(forme_de_fil(Starting{0, 0}).dump(), R"({"state":"starting","attempt":0,"elapsed_ms":0})");
  EXPECT_EQ(forme_de_fil(Ready{true}).dump(), R"({"state":"ready","reused":true})");
  // A missing log path is written as null; the key is not left out.
  EXPECT_EQ(forme_de_fil(Failed{"pas là", ReasonCode::PortOccupe, std::nullopt}).dump(),
            R"({"state":"failed","reason":"pas là","reason_code":"port_occupe","log_path":null})");
  EXPECT_EQ(forme_de_fil(Failed{"r", ReasonCode::RelancesEpuiseesFige, "/j/pelmorane.log"}).dump(),
            R"({"state":"failed","reason":"r","reason_code":"relances_epuisees_fige","log_path":"/j/pelmorane.log"})");
}

TEST(Statut, les_douze_codes_dans_leur_ordre) {
  const char* attendus[] = {"ressources_introuvables", "moteur_introuvable",     "lancement_impossible",
                            "processus_mort",          "etat_illisible",         "port_occupe",
                            "demarrage_trop_long",     "relances_epuisees",      "relances_epuisees_fige",
                            "moteur_de_dev_injoignable", "moteur_deja_en_marche", "moteur_sans_envoi_de_fond"};
  // The table follows the enumerators' values from 0 to 11, so inserting or moving one shifts the
  // codes after it and fails here.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(texte_du_code(static_cast<ReasonCode>(i)), attendus[i]) << i;
  EXPECT_EQ(nom_du_code(ReasonCode::MoteurSansEnvoiDeFond), "MoteurSansEnvoiDeFond");
}

TEST(Statut, forme_de_debogage_nomme_la_variante_et_ses_champs) {
  EXPECT_EQ(forme_de_debogage(Starting{2, 0}), "Starting { attempt: 2, elapsed_ms: 0 }");
  EXPECT_EQ(forme_de_debogage(Ready{false}), "Ready { reused: false }");
  // Quotes inside the reason are escaped, and an optional path reads None or Some(...).
  EXPECT_EQ(forme_de_debogage(Failed{"dit \"non\"", ReasonCode::PortOccupe, std::nullopt}),
            R"(Failed { reason: "dit \"non\"", reason_code: PortOccupe, log_path: None })");
  EXPECT_EQ(forme_de_debogage(Failed{"x", ReasonCode::ProcessusMort, "/a.log"}),
            R"(Failed { reason: "x", reason_code: ProcessusMort, log_path: Some("/a.log") })");
}

TEST(Statut, texte_du_code_de_sortie) {
  EXPECT_EQ(texte_du_code_de_sortie(3), "3");
  EXPECT_EQ(texte_du_code_de_sortie(0), "0");
  // A negative code also gets its unsigned 32-bit form: -1073741819 + 4294967296 = 3221225477,
  // which is 0xC0000005.
  EXPECT_EQ(texte_du_code_de_sortie(-1), "-1 (0xFFFFFFFF)");
  EXPECT_EQ(texte_du_code_de_sortie(-1073741819), "-1073741819 (0xC0000005)");
}

TEST(Statut, arret_au_demarrage_et_port_occupe) {
  // Code 4 has a reason of its own, while -1 below falls under the general dead-process reason
  // with the code in its text.
  EXPECT_EQ(raison_de_l_arret_au_demarrage(4).first, ReasonCode::MoteurDejaEnMarche);
  EXPECT_EQ(raison_de_l_arret_au_demarrage(4).second,
            "un autre moteur Pelmorane tourne deja sur ce PC (code 4 : verrou du moteur pris)");
  EXPECT_EQ(raison_de_l_arret_au_demarrage(-1),
            std::make_pair(ReasonCode::ProcessusMort, std::string("le moteur s'est arrete (code -1 (0xFFFFFFFF))")));
  const auto mort = raison_de_l_arret_au_demarrage(3);
  // Silence or an answer from our own engine leaves the reason as it was; only another application
  // answering on the port turns it into PortOccupe.
  EXPECT_EQ(requalifier_en_port_occupe(mort, ReponseDeSante::Muet), mort);
  EXPECT_EQ(requalifier_en_port_occupe(mort, ReponseDeSante::NotreMoteur), mort);
  EXPECT_EQ(requalifier_en_port_occupe(mort, ReponseDeSante::AutreApplication).first, ReasonCode::PortOccupe);
}

TEST(CauseDArret, motif_par_cause_avec_et_sans_fin_de_session) {
  struct Cas {
    CauseDArret cause;
    const char* motif;
    const char* motif_en_fin_de_session;
  };
  // An announced session end turns the motive into "extinction" for all causes but the update,
  // which keeps its own. Without it, an exit with the restart code gives "redemarrage", and one
  // with 0 or no code gives "fermeture".
  const Cas cas[] = {
      {CauseDArret::sortie(0), "fermeture", "extinction"},
      {CauseDArret::sortie(std::nullopt), "fermeture", "extinction"},
      {CauseDArret::sortie(kCodeDeRedemarrage), "redemarrage", "extinction"},
      {CauseDArret::fin_de_la_boucle(true), "fermeture", "extinction"},
      {CauseDArret::fin_de_la_boucle(false), "extinction", "extinction"},
      {CauseDArret::fin_de_session_windows(), "extinction", "extinction"},
      {CauseDArret::mise_a_jour(), "mise_a_jour", "mise_a_jour"},
      {CauseDArret::fin_de_l_envoi_seul(), "fermeture", "extinction"},
      {CauseDArret::priere_du_pelmorane(), "redemarrage", "extinction"},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(motif_de_l_arret(c.cause, false), c.motif) << static_cast<int>(c.cause.genre);
    EXPECT_EQ(motif_de_l_arret(c.cause, true), c.motif_en_fin_de_session) << static_cast<int>(c.cause.genre);
  }
  const BudgetsDArretParMotif budgets;
  // The wait after the kill depends on the motive: 250 ms when the session is ending, 5 s for an
  // update.
  EXPECT_EQ(budgets.pour("extinction").apres_le_kill, std::chrono::milliseconds(250));
  EXPECT_EQ(budgets.pour("mise_a_jour").apres_le_kill, std::chrono::seconds(5));
}

}  // namespace
}  // namespace pelmorane::backend
