/*
 * Checks where the data folder lies, then how the engine's lock file in it is probed and waited
 * for, and last that signalling an unknown named event leaves no trace. The waits run on a fake
 * clock that adds up the time slept, so the 15 second limit costs the test nothing.
 */
#include "backend/donnees.h"

#include <gtest/gtest.h>

using pelmorane::backend::chemin_du_dossier_de_donnees;
using std::nullopt;

TEST(DossierDeDonnees, regle_de_l_environnement) {
  // The first variable wins when it isn't blank, and the second gets AppData/Local added. With
  // neither, the result is a relative path, the bare folder name. Blankness is only a test: a
  // value that passes keeps its spaces.
  const struct {
    std::optional<std::string> localappdata, userprofile;
    std::string attendu;
  } cas[] = {
      {"/home/k/local", "/home/k", "/home/k/local/com.pelmorane.desktop"},
      {"/home/k/local/", nullopt, "/home/k/local/com.pelmorane.desktop"},
      {"/home/k/local ", nullopt, "/home/k/local /com.pelmorane.desktop"},  // used untrimmed
      {"   ", "/home/k", "/home/k/AppData/Local/com.pelmorane.desktop"},    // blank counts as unset
      {"", " /home/k", " /home/k/AppData/Local/com.pelmorane.desktop"},
      {"\t\n", "\xE3\x80\x80", "com.pelmorane.desktop"},                    // Unicode blank too
      {nullopt, nullopt, "com.pelmorane.desktop"},
      {nullopt, "", "com.pelmorane.desktop"},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(chemin_du_dossier_de_donnees(c.localappdata, c.userprofile).string(), c.attendu)
        << c.localappdata.value_or("<absent>") << " | " << c.userprofile.value_or("<absent>");
  }
}

TEST(DossierDeDonnees, fichiers_du_moteur) {
  EXPECT_EQ(pelmorane::backend::fichier_du_verrou_du_moteur("/d").string(), "/d/datas/pelmorane/moteur.verrou");
}

#include "outils.h"
#include "plateforme/journal.h"
#include "plateforme/verrou_de_fichier.h"

using namespace std::chrono_literals;
namespace backend = pelmorane::backend;
namespace plateforme = pelmorane::plateforme;

TEST(VerrouDuMoteur, fichier_absent_libre_puis_tenu) {
  pelmorane::test::DossierTemporaire dossier;
  const auto fichier = backend::fichier_du_verrou_du_moteur(dossier.chemin());
  // A missing file counts as free, the same answer as for a file that nobody holds.
  EXPECT_FALSE(backend::est_verrouille(fichier));

  pelmorane::test::ecrire_le_fichier(fichier, "");
  EXPECT_FALSE(backend::est_verrouille(fichier));
  // The test released its own probe: somebody else can still take the lock.
  {
    auto verrou = plateforme::prendre_le_verrou(fichier);
    // Two levels to check: the call succeeded, and it did obtain the lock. The lock lasts as long
    // as this variable, so the end of the block frees it for the last probe.
    ASSERT_TRUE(verrou && verrou->has_value());
    EXPECT_TRUE(backend::est_verrouille(fichier));
  }
  EXPECT_FALSE(backend::est_verrouille(fichier));
}

TEST(VerrouDuMoteur, attente_bornee_avec_derniere_pause_raccourcie) {
  pelmorane::test::DossierTemporaire dossier;
  const auto fichier = backend::fichier_du_verrou_du_moteur(dossier.chemin());
  pelmorane::test::ecrire_le_fichier(fichier, "");

  plateforme::HorlogeFactice horloge;
  EXPECT_TRUE(backend::attendre_que_le_fichier_se_libere(fichier, 1s, 300ms, horloge));
  EXPECT_EQ(horloge.temps_dormi(), 0ns);  // free at the first test: no sleep at all

  // Held until the test ends: both waits below need it taken, or they would return without
  // sleeping.
  auto verrou = plateforme::prendre_le_verrou(fichier);
  ASSERT_TRUE(verrou && verrou->has_value());
  // A pause never runs past the limit: after three of 300 ms only 100 ms remain, and that is the
  // last sleep.
  EXPECT_FALSE(backend::attendre_que_le_fichier_se_libere(fichier, 1s, 300ms, horloge));
  EXPECT_EQ(horloge.temps_dormi(), 1s);  // 300 + 300 + 300 + 100

  pelmorane::journal::CaptureInstallee capture;
  // A clock of its own, since the first one already counts 1 s. This wait gives no result: after
  // 15 s it logs one line and lets the launch go on.
  plateforme::HorlogeFactice autre;
  backend::attendre_le_verrou_du_moteur(dossier.chemin(), autre);
  EXPECT_EQ(autre.temps_dormi(), 15s);
  EXPECT_EQ(capture->compter("[backend-supervisor] le verrou du moteur est encore pris apres 15 s : lancement quand meme"), 1u);
  EXPECT_EQ(capture->enregistrements().at(0).cible, "vantor_app_lib::backend");
}

TEST(EvenementNomme, signaler_un_nom_jamais_cree_ne_cree_rien) {
  pelmorane::test::DossierTemporaire dossier;
  setenv("PELMORANE_OBJETS_NOMMES", dossier.chemin().c_str(), 1);
  EXPECT_FALSE(backend::signaler_evenement("Local\\Pelmorane-test-absent"));
  // The file of a named object drops the "Local\" prefix, so this is the name a created event
  // would have had.
  EXPECT_FALSE(std::filesystem::exists(dossier / "Pelmorane-test-absent"));
}
