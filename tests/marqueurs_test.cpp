/*
 * Checks the marker files of background sending, whose modification time tells whether something
 * happened recently. Some tests set that time by hand and ask whether the marker is still young;
 * others place and remove markers and read the journal, which must stay silent except on real
 * failures. The last one checks the path of the send queue.
 */
#include "commun/marqueurs.h"
#include "envoi_de_fond/file_d_envoi.h"

#include <gtest/gtest.h>

#include "outils.h"
#include "plateforme/journal.h"

using namespace pelmorane;
using namespace pelmorane::envoi_de_fond;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A fixed present makes each age exact, with no dependence on how long the test takes.
const plateforme::InstantMural kMaintenant{std::chrono::seconds(1'800'000'000)};

// File times use their own clock, whose epoch may differ from the system clock's, hence the
// conversion.
void dater(const fs::path& chemin, plateforme::InstantMural instant) {
  fs::last_write_time(chemin, std::chrono::file_clock::from_sys(instant));
}

}  // namespace

TEST(Marqueurs, ages_et_limites_de_chaque_marqueur) {
  test::DossierTemporaire dossier;
  struct Cas {
    const Marqueur* marqueur;
    std::chrono::milliseconds age;  // negative: dated in the future
    bool jeune;
  };
  // The limits are 1800, 3600, 600 and 240 seconds, and an age equal to the limit is already too
  // old: 1'799'999 ms is young, 1'800'000 ms is not. A date in the future counts as young for the
  // first three markers but not for the sign of life.
  const Cas cas[] = {
      {&kMarqueurDeMiseAJour, 0ms, true},
      {&kMarqueurDeMiseAJour, 1'799'999ms, true},
      {&kMarqueurDeMiseAJour, 1'800'000ms, false},
      {&kMarqueurDeMiseAJour, -5s, true},
      {&kMarqueurDEchecEnFond, 1'800'000ms, true},
      {&kMarqueurDEchecEnFond, 3'599'000ms, true},
      {&kMarqueurDEchecEnFond, 3'600'000ms, false},
      {&kMarqueurDEchecEnFond, -1ms, true},
      {&kMarqueurDeFermetureApresLaMiseAJour, 599'000ms, true},
      {&kMarqueurDeFermetureApresLaMiseAJour, 600'000ms, false},
      {&kMarqueurDeFermetureApresLaMiseAJour, -1h, true},
      {&kMarqueurDeSigneDeVie, 239'000ms, true},
      {&kMarqueurDeSigneDeVie, 240'000ms, false},
      {&kMarqueurDeSigneDeVie, -1s, false},
  };
  for (const auto& c : cas) {
    const auto chemin = chemin_du_marqueur(dossier.chemin(), *c.marqueur);
    test::ecrire_le_fichier(chemin, "x");
    // A negative age moves the date forward: -5s puts the file five seconds after kMaintenant.
    dater(chemin, kMaintenant - c.age);
    EXPECT_EQ(marqueur_jeune(chemin, kMaintenant, *c.marqueur), c.jeune)
        << c.marqueur->fichier << " age " << c.age.count() << " ms";
    // An absent marker is never young, whatever its kind.
    fs::remove(chemin);
    EXPECT_FALSE(marqueur_jeune(chemin, kMaintenant, *c.marqueur)) << c.marqueur->fichier << " absent";
  }
}

TEST(Marqueurs, marqueur_recent_suit_la_regle_des_1800_secondes) {
  test::DossierTemporaire dossier;
  const auto chemin = dossier / "mise-a-jour-en-cours";
  EXPECT_FALSE(marqueur_recent(chemin, kMaintenant));
  test::ecrire_le_fichier(chemin, "mise a jour en cours");
  dater(chemin, kMaintenant - 1800s);
  EXPECT_FALSE(marqueur_recent(chemin, kMaintenant));
  // One millisecond inside the limit, so the file's time must be compared without rounding to
  // whole seconds.
  dater(chemin, kMaintenant - 1800s + 1ms);
  EXPECT_TRUE(marqueur_recent(chemin, kMaintenant));
  dater(chemin, kMaintenant + 1h);
  EXPECT_TRUE(marqueur_recent(chemin, kMaintenant));
}

TEST(Marqueurs, poser_cree_les_dossiers_et_reecrit_sans_accumuler) {
  journal::CaptureInstallee capture;
  test::DossierTemporaire racine;
  const auto dossier = racine / "a" / "b" / "com.pelmorane.desktop";
  // None of the three folders exists yet; placing the marker has to create them all.
  poser_le_marqueur_de_mise_a_jour(dossier);
  const auto chemin = dossier / "mise-a-jour-en-cours";
  EXPECT_EQ(test::lire_le_fichier(chemin), "mise a jour en cours");

  // Made old first, so that the rewrite below must also renew the date to make the marker recent
  // again. The real clock is used because the rewrite takes its time from the system.
  dater(chemin, plateforme::InstantMural::clock::now() - 2h);
  EXPECT_FALSE(marqueur_recent(chemin, plateforme::InstantMural::clock::now()));
  // The new text is shorter than the old one, 5 characters against 20, so appending or overwriting
  // without truncation would leave some of the old text behind.
  poser_un_marqueur(dossier, chemin, "court", "de mise a jour");
  EXPECT_EQ(test::lire_le_fichier(chemin), "court");
  EXPECT_TRUE(marqueur_recent(chemin, plateforme::InstantMural::clock::now()));
  EXPECT_TRUE(capture->messages().empty());

  retirer_le_marqueur_de_mise_a_jour(dossier);
  EXPECT_FALSE(fs::exists(chemin));
}

TEST(Marqueurs, retirer_un_marqueur_absent_ne_dit_rien) {
  journal::CaptureInstallee capture;
  test::DossierTemporaire racine;
  retirer_un_marqueur(racine / "envoi-de-fond-en-echec", "d'echec en fond");
  // Here the parent folder is missing too, and that is just as silent.
  retirer_un_marqueur(racine / "pas-de-dossier" / "envoi-de-fond-en-echec", "d'echec en fond");
  // A file where a folder of the path should be is "not found" as well.
  test::ecrire_le_fichier(racine / "fichier", "x");
  retirer_un_marqueur(racine / "fichier" / "mise-a-jour-en-cours", "de mise a jour");
  EXPECT_TRUE(capture->messages().empty());
}

TEST(Marqueurs, echecs_d_ecriture_et_de_retrait_avertissent_une_fois) {
  journal::CaptureInstallee capture;
  test::DossierTemporaire racine;
  // The data folder cannot be made: a file stands where one of its parents should be.
  test::ecrire_le_fichier(racine / "bloque", "x");
  poser_le_marqueur_de_mise_a_jour(racine / "bloque" / "donnees");
  // The marker's name is taken by a folder that is not empty.
  test::ecrire_le_fichier(racine / "envoi-de-fond-en-echec" / "dedans", "x");
  // A folder cannot be opened for writing, and since it is not empty it cannot be removed either,
  // so the same path makes both calls fail.
  poser_un_marqueur(racine.chemin(), racine / "envoi-de-fond-en-echec", "envoi de fond en echec", "d'echec en fond");
  retirer_un_marqueur(racine / "envoi-de-fond-en-echec", "d'echec en fond");

  const auto enregistrements = capture->enregistrements();
  // One warning for each of the three calls: when the data folder cannot be made, the write that
  // would follow adds no second one. The test stops here on another count, because the entries are
  // indexed below in call order.
  ASSERT_EQ(enregistrements.size(), 3u);
  for (const auto& e : enregistrements) {
    EXPECT_EQ(e.niveau, journal::Niveau::Avertissement);
    EXPECT_EQ(e.cible, "vantor_app_lib::envoi_de_fond");
  }
  EXPECT_TRUE(enregistrements[0].message.starts_with("[envoi-de-fond] marqueur de mise a jour non pose ("));
  EXPECT_TRUE(enregistrements[1].message.starts_with("[envoi-de-fond] marqueur d'echec en fond non pose ("));
  EXPECT_TRUE(enregistrements[2].message.starts_with("[envoi-de-fond] marqueur d'echec en fond non retire ("));
  for (const auto& e : enregistrements) EXPECT_TRUE(e.message.ends_with(")")) << e.message;
}

TEST(Marqueurs, chemin_de_la_file_d_envoi) {
  // "/d" need not exist: the path is the given folder with a fixed tail.
  EXPECT_EQ(chemin_de_la_file_d_envoi("/d"), fs::path("/d/datas/pelmorane/envoi/a_envoyer.json"));
}
