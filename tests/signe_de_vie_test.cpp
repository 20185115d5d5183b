/*
 * Runs the sign of life against a shell script that takes the engine's place, inside a temporary
 * directory. The fixture builds the resources, the settings and the environment; each test then
 * arranges markers or the script, calls signe_de_vie and looks at what is left on disk. The file
 * the script writes in the data directory is the proof that an engine ran.
 */
#include "envoi_de_fond/signe_de_vie.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "backend/donnees.h"
#include "commun/marqueurs.h"
#include "envoi_de_fond/admission.h"
#include "envoi_de_fond/file_d_envoi.h"
#include "outils.h"
#include "plateforme/objets_nommes.h"

namespace pelmorane::envoi_de_fond {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A stand-in engine that notes where and with what it ran, then waits $ATTENTE seconds.
class SigneDeVie : public ::testing::Test {
 public:
  void SetUp() override {
    ::setenv("PELMORANE_OBJETS_NOMMES", (racine_.chemin() / "objets").c_str(), 1);
    ::setenv("ATTENTE", "0", 1);
    const auto dist = racine_.chemin() / "ressources" / "backend-dist";
    fs::create_directories(dist);
    moteur_ = dist / "backend";
    // The exec makes sleep take over the shell's process, so killing the launched process ends the
    // sleep too and leaves no child behind.
    test::ecrire_le_fichier(moteur_, "#!/bin/sh\n{ pwd; env; } > \"$PELMORANE_DATA_DIR/vu-par-le-moteur\"\n"
                                     "exec sleep \"$ATTENTE\"\n");
    // The script is started as a program, which needs the execute permission.
    fs::permissions(moteur_, fs::perms::owner_all);
    reglages_.dossier_de_donnees = racine_.chemin() / "donnees";
    reglages_.dossier_des_ressources = [r = racine_.chemin() / "ressources"] { return Resultat<fs::path>(r); };
    reglages_.horloge = &plateforme::horloge_systeme();
  }
  void TearDown() override {
    ::unsetenv("PELMORANE_OBJETS_NOMMES");
    ::unsetenv("ATTENTE");
  }
  fs::path donnees() const { return reglages_.dossier_de_donnees; }
  fs::path marqueur() const { return chemin_du_marqueur(donnees(), kMarqueurDeSigneDeVie); }
  bool moteur_lance() const { return fs::exists(donnees() / "vu-par-le-moteur"); }
  // A negative offset puts the file in the past. The file is written first and dated afterwards,
  // since writing would reset its time.
  void dater(const fs::path& fichier, std::chrono::seconds decalage) {
    fs::create_directories(fichier.parent_path());
    if (!fs::exists(fichier)) test::ecrire_le_fichier(fichier, "x");
    fs::last_write_time(fichier, fs::file_time_type::clock::now() + decalage);
  }

  test::DossierTemporaire racine_;
  fs::path moteur_;
  ReglagesDuSigneDeVie reglages_;
};

TEST_F(SigneDeVie, gardes) {
  struct Cas {
    const char* nom;
    std::function<void(SigneDeVie&)> preparer;
    bool lance;
  };
  // The cases at 239 s and 241 s frame the limit: a younger sign blocks, an older one does not,
  // and one dated in the future does not either. The upload queue blocks by being there, even 5000
  // s old.
  const Cas cas[] = {
      {"rien ne s'y oppose", [](SigneDeVie&) {}, true},
      {"signe de 239 s", [](SigneDeVie& t) { t.dater(t.marqueur(), -239s); }, false},
      {"signe de 241 s", [](SigneDeVie& t) { t.dater(t.marqueur(), -241s); }, true},
      {"signe date du futur", [](SigneDeVie& t) { t.dater(t.marqueur(), 3600s); }, true},
      {"file d'envoi presente", [](SigneDeVie& t) { t.dater(chemin_de_la_file_d_envoi(t.donnees()), -5000s); }, false},
      {"mise a jour recente",
       [](SigneDeVie& t) { t.dater(chemin_du_marqueur(t.donnees(), kMarqueurDeMiseAJour), -100s); }, false},
  };
  for (const auto& c : cas) {
    // Removes the previous case's markers and engine trace, which would otherwise decide this
    // case.
    fs::remove_all(donnees());
    c.preparer(*this);
    signe_de_vie(reglages_);
    EXPECT_EQ(moteur_lance(), c.lance) << c.nom;
  }
  // A kiosk runs.
  fs::remove_all(donnees());
  // Held until the test ends, as a running kiosk would hold it.
  auto borne = plateforme::MutexNomme::creer(kMutexDuLanceurNormal);
  ASSERT_TRUE(borne);
  signe_de_vie(reglages_);
  EXPECT_FALSE(moteur_lance());
  EXPECT_FALSE(fs::exists(marqueur()));
}

TEST_F(SigneDeVie, moteur_absent_aucun_marqueur) {
  fs::remove(moteur_);
  signe_de_vie(reglages_);
  // A marker left without a launch would hold back the next attempt, as the 239 s case shows.
  EXPECT_FALSE(fs::exists(marqueur()));
}

TEST_F(SigneDeVie, moteur_en_mode_signe_sans_jeton_tue_apres_la_duree) {
  ::setenv("ATTENTE", "30", 1);
  ::unsetenv("PELMORANE_LAUNCHER_TOKEN");
  reglages_.duree_maximale = 1s;
  const auto debut = std::chrono::steady_clock::now();
  signe_de_vie(reglages_);
  const auto duree = std::chrono::steady_clock::now() - debut;
  // The script sleeps 30 s, so a return between 1 s and 10 s shows it was stopped at the limit and
  // not waited for.
  EXPECT_GE(duree, 1s);
  EXPECT_LT(duree, 10s);
  EXPECT_EQ(test::lire_le_fichier(marqueur()), "signe de vie");
  const auto vu = test::lire_le_fichier(donnees() / "vu-par-le-moteur");
  // The trace begins with the output of pwd: the engine must run in its own directory.
  EXPECT_EQ(vu.substr(0, vu.find('\n')), moteur_.parent_path().string());
  EXPECT_NE(vu.find("PELMORANE_MODE_DU_MOTEUR=signe\n"), std::string::npos);
  EXPECT_NE(vu.find("PYTHONIOENCODING=utf-8\n"), std::string::npos);
  EXPECT_NE(vu.find("PELMORANE_DATA_DIR=" + donnees().string() + "\n"), std::string::npos);
  // Here npos is the expected result: the variable must be absent.
  EXPECT_EQ(vu.find("PELMORANE_LAUNCHER_TOKEN="), std::string::npos);
}

}  // namespace
}  // namespace pelmorane::envoi_de_fond
