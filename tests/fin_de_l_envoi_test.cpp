/*
 * Table test of the decision taken at each round of following a background send: go on, show the
 * state, or finish with a reason. The decision depends only on the engine's status, the time
 * elapsed and the state read in that round, if there is one. The rows also fix which reason wins
 * when several apply.
 */
#include "envoi_de_fond/fin_de_l_envoi.h"

#include <gtest/gtest.h>

using namespace pelmorane;
using namespace pelmorane::envoi_de_fond;
using namespace std::chrono_literals;

namespace {

EtatDeLEnvoi etat(std::uint64_t photos, std::optional<std::string> fin = std::nullopt) {
  EtatDeLEnvoi e;
  e.mode = "fond";
  e.photos_a_envoyer = photos;
  e.cloud_joignable = true;
  // Tests presence, not text: an empty reason is still an end, and the table expects it to finish
  // with an empty reason.
  if (fin) e.fin = FinDeLEnvoi{*fin, std::nullopt};
  return e;
}

backend::BackendStatus echec(std::string raison) {
  return backend::Failed{std::move(raison), backend::ReasonCode::RelancesEpuisees, std::nullopt};
}

}  // namespace

TEST(FinDeLEnvoi, table_des_decisions) {
  const backend::BackendStatus pret = backend::Ready{false};
  const backend::BackendStatus adopte = backend::Ready{true};
  const backend::BackendStatus demarre = backend::Starting{2, 1500};
  struct Cas {
    const char* nom;
    backend::BackendStatus statut;
    std::chrono::nanoseconds ecoule;
    std::optional<EtatDeLEnvoi> etat;
    DecisionDuSuivi attendu;
  };
  // A failure wins over the time limit and over an end in the state; the time limit wins over an
  // end in the state. The limit is 11,700 s, inclusive: 11,699.999 s goes on. The minutes shown
  // are the elapsed time rounded down: 11,759 s gives 195, 11,760 s gives 196. An adopted engine
  // finishes at once, even with a state to show.
  const Cas cas[] = {
      {"echec au premier tour", echec("le moteur s'est arrete (code 3)"), 1s, std::nullopt,
       Finir{"moteur en echec : le moteur s'est arrete (code 3)"}},
      {"echec avant le filet, meme avec une fin", echec("x"), 30s, etat(0, "termine"), Finir{"moteur en echec : x"}},
      {"echec et filet ensemble : l'echec", echec("y"), 11'700s, std::nullopt, Finir{"moteur en echec : y"}},
      {"moteur adopte", adopte, 1s, std::nullopt, Finir{"moteur reutilise : jamais en fond"}},
      {"moteur adopte, meme avec un etat", adopte, 40s, etat(3), Finir{"moteur reutilise : jamais en fond"}},
      {"11 699 s ne finit pas", demarre, 11'699s + 999ms, std::nullopt, Continuer{}},
      {"11 700 s finit", demarre, 11'700s, std::nullopt,
       Finir{"filet du lanceur (195 min) sans fin dite par le moteur"}},
      {"le filet passe avant la fin dite", pret, 11'759s, etat(0, "termine"),
       Finir{"filet du lanceur (195 min) sans fin dite par le moteur"}},
      {"minutes arrondies vers le bas", demarre, 11'760s, std::nullopt,
       Finir{"filet du lanceur (196 min) sans fin dite par le moteur"}},
      {"pas d'etat dans ce tour", pret, 45s, std::nullopt, Continuer{}},
      {"fin dite par le moteur, telle quelle", pret, 45s, etat(2, "File vide : plus rien a envoyer"),
       Finir{"File vide : plus rien a envoyer"}},
      {"fin a raison vide", pret, 45s, etat(0, ""), Finir{""}},
      {"un etat sans fin s'affiche", pret, 45s, etat(4), Afficher{etat(4)}},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(decider_la_fin_de_l_envoi(c.statut, c.ecoule, c.etat), c.attendu) << c.nom;
  }
}
