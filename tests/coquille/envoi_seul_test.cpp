// The send-only run as the scheduled task starts it, under a private X server against the
// simulated engine: it uploads until the engine announces the end, gives way at once to a
// normal start, and a second send-only start stays away while one runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "borne_sous_xvfb.h"

namespace pelmorane::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

class EnvoiSeul : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ecran_.affichage().empty()) GTEST_SKIP() << "Xvfb n'a pas démarré";
  }
  // The engine's upload queue, which the send-only run needs to be let in.
  static void deposer_la_file(const Borne& borne) {
    const auto envoi = borne.dossier() / "donnees" / "com.pelmorane.desktop" / "datas" / "pelmorane" / "envoi";
    fs::create_directories(envoi);
    ecrire_le_fichier(envoi / "a_envoyer.json", "{}");
  }
  static std::string journal_de_l_envoi(const Borne& borne) {
    return lire_si_present(borne.dossier() / "donnees" / "com.pelmorane.desktop" / "logs" / "pelmorane-envoi.log");
  }
  EcranVirtuel ecran_;
};

TEST_F(EnvoiSeul, envoie_jusqu_a_la_fin_dite_par_le_moteur) {
  Borne borne(ecran_);
  deposer_la_file(borne);
  borne.lancer({"--envoi-seul"});
  EXPECT_EQ(borne.attendre_la_fin(30s), 0) << borne.sortie();
  const auto journal = journal_de_l_envoi(borne);
  EXPECT_THAT(journal, ::testing::HasSubstr("[envoi-de-fond] envoi seul lance par Windows : il reste des photos a envoyer"));
  EXPECT_THAT(journal, ::testing::HasSubstr("[envoi-de-fond] fin de l'envoi de fond : rien a envoyer"));
  EXPECT_THAT(borne.journal_du_moteur(), ::testing::HasSubstr(R"("motif":"fermeture")"));
  EXPECT_FALSE(fs::exists(borne.chemin_du_journal_du_programme())) << "jamais dans le journal de la borne";
}

TEST_F(EnvoiSeul, un_second_envoi_seul_s_efface_et_une_borne_l_arrete) {
  // Photos keep waiting: only a normal start ends this run.
  Borne borne(ecran_, json{{"envoi", json{{"mode", "fond"}, {"photos_a_envoyer", 2}, {"intentions_a_deposer", 0},
                                          {"cloud_joignable", true}}}});
  deposer_la_file(borne);
  borne.lancer({"--envoi-seul"});
  ASSERT_TRUE(attendre([&] { return journal_de_l_envoi(borne).find("Ready { reused: false }") != std::string::npos; },
                       30s))
      << borne.sortie();

  pid_t second = borne.demarrer(borne.dossier() / "sortie-du-second", {"--envoi-seul"});
  EXPECT_EQ(Borne::attendre_la_fin(second, 20s), 0);
  if (second > 0) ::kill(second, SIGKILL);
  EXPECT_EQ(borne.attendre_la_fin(100ms), std::nullopt) << "le premier envoie toujours";

  pid_t normale = borne.demarrer(borne.dossier() / "sortie-de-la-borne");
  EXPECT_EQ(borne.attendre_la_fin(30s), 0) << borne.sortie();
  EXPECT_THAT(journal_de_l_envoi(borne),
              ::testing::HasSubstr("[envoi-de-fond] un Pelmorane s'ouvre : l'envoi de fond s'arrete"));
  EXPECT_THAT(borne.journal_du_moteur(), ::testing::HasSubstr(R"("motif":"redemarrage")"));
  // The kiosk started meanwhile ends with the end of the session (its waiting ends the
  // handle: a reaped process is never signalled again).
  if (normale > 0) ::kill(normale, SIGTERM);
  if (normale > 0 && !Borne::attendre_la_fin(normale, 20s) && normale > 0) {
    ::kill(normale, SIGKILL);
    (void)Borne::attendre_la_fin(normale, 5s);
  }
}

TEST_F(EnvoiSeul, sigterm_finit_la_session_et_eteint_le_moteur) {
  Borne borne(ecran_, json{{"envoi", json{{"mode", "fond"}, {"photos_a_envoyer", 1}, {"intentions_a_deposer", 0},
                                          {"cloud_joignable", true}}}});
  deposer_la_file(borne);
  borne.lancer({"--envoi-seul"});
  ASSERT_TRUE(attendre([&] { return journal_de_l_envoi(borne).find("Ready { reused: false }") != std::string::npos; },
                       30s))
      << borne.sortie();
  borne.signaler(SIGTERM);
  EXPECT_EQ(borne.attendre_la_fin(20s), 0) << borne.sortie();
  EXPECT_THAT(borne.journal_du_moteur(), ::testing::HasSubstr(R"("motif":"extinction")"));
}

TEST_F(EnvoiSeul, un_moteur_qui_meurt_est_relance_une_fois_en_fond_puis_la_seconde_mort_finit_l_envoi) {
  // Every engine of this run is killed 4 s after taking its lock: the first while uploading,
  // the relaunched one well within ten minutes of it.
  Borne borne(ecran_, json{{"envoi", json{{"mode", "fond"}, {"photos_a_envoyer", 2}, {"intentions_a_deposer", 0},
                                          {"cloud_joignable", true}}}});
  borne.ajouter("FAUX_MOTEUR_SIGNAL_APRES_MS=4000");
  deposer_la_file(borne);
  borne.lancer({"--envoi-seul"});
  EXPECT_EQ(borne.attendre_la_fin(90s), 0) << borne.sortie();

  const auto journal = journal_de_l_envoi(borne);
  EXPECT_THAT(journal, ::testing::HasSubstr("[backend-supervisor] relance automatique 1/1 (fenetre de 10 min)"));
  EXPECT_THAT(journal, ::testing::Not(::testing::HasSubstr("relance automatique 2/")));
  EXPECT_THAT(journal, ::testing::HasSubstr("[envoi-de-fond] fin de l'envoi de fond : moteur en echec : le moteur s'est "
                                            "arrete 2 fois en 10 minutes"));
  // Two engines, both in background mode, both dead of the signal: none was left behind.
  std::istringstream lignes(borne.journal_du_moteur());
  std::vector<json> demarrages;
  int morts = 0;
  for (std::string ligne; std::getline(lignes, ligne);) {
    auto note = json::parse(ligne, nullptr, false);
    if (!note.is_object()) continue;
    if (note.value("evenement", "") == "demarrage") demarrages.push_back(std::move(note));
    else if (note.value("evenement", "") == "mort_par_signal") ++morts;
  }
  ASSERT_EQ(demarrages.size(), 2u) << borne.journal_du_moteur();
  for (const auto& demarrage : demarrages)
    EXPECT_EQ(demarrage["environnement"]["PELMORANE_MODE_DU_MOTEUR"]["valeur"], "fond") << demarrage.dump();
  EXPECT_EQ(morts, 2) << borne.journal_du_moteur();
}

}  // namespace
}  // namespace pelmorane::test
