/*
 * Checks the wording shown while photos are being sent, in French and in English. The helper etat
 * builds a reachable sending state from its counts, and a table compares each state with both
 * texts. The tooltip and the stop label are checked last.
 */
#include "envoi_de_fond/textes_de_l_icone.h"

#include <gtest/gtest.h>

using namespace pelmorane::envoi_de_fond;

namespace {

EtatDeLEnvoi etat(std::uint64_t photos, std::uint64_t intentions, std::optional<std::uint64_t> fichiers = {}) {
  EtatDeLEnvoi e;
  e.mode = "fond";
  e.photos_a_envoyer = photos;
  e.intentions_a_deposer = intentions;
  e.fichiers_a_envoyer = fichiers;
  e.cloud_joignable = true;
  return e;
}

}  // namespace

TEST(TextesDeLIcone, langue) {
  EXPECT_FALSE(textes_en_anglais("fr"));
  // French alone gets the French texts; another language, or none known, falls back to English.
  for (const auto& langue : {std::optional<std::string>("en"), std::optional<std::string>("de"),
                             std::optional<std::string>("nl"), std::optional<std::string>()})
    EXPECT_TRUE(textes_en_anglais(langue));
}

TEST(TextesDeLIcone, etats_dans_les_deux_langues) {
  struct Cas {
    std::optional<EtatDeLEnvoi> etat;
    const char* francais;
    const char* anglais;
  };
  // Sessions come before e-mails: with 1 photo and 4 intentions the text is "1 session à envoyer".
  // The plural starts at 2, and 1234567 is written without separators. Files alone give the
  // general text.
  const Cas cas[] = {
      {std::nullopt, "Préparation de l'envoi des photos…", "Preparing to send the photos…"},
      {etat(1, 4), "1 session à envoyer", "1 session to send"},
      {etat(2, 0), "2 sessions à envoyer", "2 sessions to send"},
      {etat(1'234'567, 0), "1234567 sessions à envoyer", "1234567 sessions to send"},
      {etat(0, 1), "Envoi des e-mails des invités", "Sending guest e-mails"},
      {etat(0, 0, 12), "Envoi en cours", "Sending"},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(texte_de_l_etat_d_envoi(false, c.etat), c.francais);
    EXPECT_EQ(texte_de_l_etat_d_envoi(true, c.etat), c.anglais);
  }
  EXPECT_EQ(infobulle_de_l_envoi(false, etat(3, 0)), "Pelmorane — 3 sessions à envoyer");
  EXPECT_EQ(texte_de_l_arret_de_l_envoi(false), "Arrêter l'envoi");
  EXPECT_EQ(texte_de_l_arret_de_l_envoi(true), "Stop sending");
}
