/*
 * Checks the state kept between a background download and its installation: which package is
 * ready, whether a download is running, whether an installation has failed and whether the
 * start-up review is done. The tests write real files, because replacing or forgetting a package
 * also deletes its file. When the package mutex is broken, the calls fall back to answers that
 * install, delete and log nothing.
 */
#include "maj_en_fond/paquet_garde.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include "outils.h"
#include "plateforme/journal.h"

namespace pelmorane::maj_en_fond {
namespace {

namespace fs = std::filesystem;

struct Scene {
  test::DossierTemporaire dossier;
  MiseAJourEnFond etat = MiseAJourEnFond_nouveau();

  // A package of that version whose file is written.
  PaquetGarde paquet(const std::string& version) {
    PaquetGarde p;
    p.description.version = version;
    // The optional is read unchecked, so the version given must be one that chemin_du_paquet
    // accepts; "0.9" would yield no path.
    p.fichier = *chemin_du_paquet(dossier.chemin(), version);
    test::ecrire_le_fichier(p.fichier, "paquet " + version);
    return p;
  }
};

// A thread that fails while holding the mutex breaks it.
template <class T>
void casser(plateforme::MutexCassable<T>& mutex) {
  // The exception is caught inside the thread because one leaving the thread's function would
  // terminate the process. Unwinding destroys the guard before the handler runs, and the join
  // makes the break visible to the check below.
  std::thread([&mutex] {
    try {
      auto garde = mutex.verrouiller();
      throw std::runtime_error("échec en tenant le verrou");
    } catch (const std::runtime_error&) {
    }
  }).join();
  ASSERT_TRUE(mutex.est_casse());
}

TEST(PaquetGarde, etat_neuf) {
  Scene s;
  EXPECT_EQ(version_prete(s.etat), std::nullopt);
  EXPECT_FALSE(installation_deja_ratee(s.etat));
  // Installed just before the call under test, so that an empty list speaks for that call.
  journal::CaptureInstallee capture;
  oublier_le_paquet(s.etat);
  EXPECT_TRUE(capture->messages().empty()) << "rien de gardé, rien de journalisé";
}

TEST(PaquetGarde, telechargement_puis_remplacement) {
  Scene s;
  const auto a = s.paquet("0.9.7");
  garder_le_paquet(s.etat, a);

  ASSERT_TRUE(commencer_le_telechargement(s.etat));
  EXPECT_FALSE(commencer_le_telechargement(s.etat)) << "un seul téléchargement à la fois";
  // Starting a download only raises a flag; the package kept earlier stays available until the new
  // one arrives.
  EXPECT_EQ(version_prete(s.etat), "0.9.7") << "pendant le téléchargement, la version gardée avant";

  journal::CaptureInstallee capture;
  const auto b = s.paquet("0.9.8");
  finir_le_telechargement(s.etat, b);
  EXPECT_EQ(version_prete(s.etat), "0.9.8");
  EXPECT_FALSE(fs::exists(a.fichier)) << "le fichier remplacé est supprimé";
  EXPECT_TRUE(fs::exists(b.fichier));
  EXPECT_TRUE(capture->contient("[maj-auto] version 0.9.8 prete a installer"));
  // This also leaves a download running, so that the next call, which brings no package, has a
  // flag to clear.
  EXPECT_TRUE(commencer_le_telechargement(s.etat)) << "de nouveau possible";

  // A download without a package only clears the flag.
  finir_le_telechargement(s.etat, std::nullopt);
  EXPECT_EQ(version_prete(s.etat), "0.9.8");
  EXPECT_TRUE(fs::exists(b.fichier));

  oublier_le_paquet(s.etat);
  EXPECT_EQ(version_prete(s.etat), std::nullopt);
  EXPECT_FALSE(fs::exists(b.fichier));
  EXPECT_TRUE(capture->contient("[maj-auto] mise a jour 0.9.8 oubliee (fichier supprime)"));
}

// The same version kept twice: the file is the one of the package just kept.
TEST(PaquetGarde, meme_chemin_garde_le_fichier) {
  Scene s;
  garder_le_paquet(s.etat, s.paquet("0.9.7"));
  const auto nouveau = s.paquet("0.9.7");
  garder_le_paquet(s.etat, nouveau);
  // Both packages have the same path, so deleting the replaced package's file without comparing
  // paths would delete the new one.
  EXPECT_TRUE(fs::exists(nouveau.fichier));
  finir_le_telechargement(s.etat, s.paquet("0.9.7"));
  EXPECT_TRUE(fs::exists(nouveau.fichier));
  EXPECT_EQ(version_prete(s.etat), "0.9.7");

  // The same file under another spelling of its path.
  auto autre_ecriture = s.paquet("0.9.7");
  // The added "." makes the two paths unequal as fs::path values although they lead to the same
  // file, so comparing them as written would not be enough to protect it.
  autre_ecriture.fichier = autre_ecriture.fichier.parent_path() / "." / autre_ecriture.fichier.filename();
  garder_le_paquet(s.etat, autre_ecriture);
  EXPECT_TRUE(fs::exists(nouveau.fichier));
}

TEST(PaquetGarde, installation_ratee_ne_cache_pas_la_version) {
  Scene s;
  garder_le_paquet(s.etat, s.paquet("0.9.7"));
  noter_l_installation_ratee(s.etat);
  EXPECT_TRUE(installation_deja_ratee(s.etat));
  // The failure is recorded beside the package, not instead of it: the version can still be shown
  // while the flag tells that an installation was already tried.
  EXPECT_EQ(version_prete(s.etat), "0.9.7");
}

TEST(PaquetGarde, etat_casse) {
  Scene s;
  const auto garde = s.paquet("0.9.7");
  garder_le_paquet(s.etat, garde);
  // The package is kept before the break, so the checks below show that a stored value is no
  // longer used, not merely that nothing was there.
  casser(*s.etat.etat_du_paquet);

  journal::CaptureInstallee capture;
  EXPECT_EQ(version_prete(s.etat), std::nullopt) << "lu comme rien de gardé";
  EXPECT_TRUE(installation_deja_ratee(s.etat)) << "rien ne s'installe d'un état cassé";
  EXPECT_FALSE(commencer_le_telechargement(s.etat));
  noter_l_installation_ratee(s.etat);
  oublier_le_paquet(s.etat);
  EXPECT_TRUE(fs::exists(garde.fichier)) << "oublier ne touche pas au fichier";
  const auto nouveau = s.paquet("0.9.8");
  garder_le_paquet(s.etat, nouveau);
  // Neither call can store its package now, and neither deletes a file: 0.9.7, 0.9.8 and 0.9.9 all
  // remain on disk.
  finir_le_telechargement(s.etat, s.paquet("0.9.9"));
  EXPECT_TRUE(fs::exists(nouveau.fichier)) << "le paquet lâché reste sur le disque";
  EXPECT_TRUE(fs::exists(*chemin_du_paquet(s.dossier.chemin(), "0.9.9")));
  EXPECT_TRUE(fs::exists(garde.fichier));
  EXPECT_TRUE(capture->messages().empty()) << "rien n'est journalisé";

  // The review has a mutex of its own, which the first break left intact, so it has to be broken
  // separately.
  casser(*s.etat.examen_fait);
  EXPECT_FALSE(entrer_dans_l_examen(s.etat)) << "pas d'examen au démarrage";
}

// The first caller reviews; a second one waits for the end of that review, then finds it
// done; so does every later one.
TEST(PaquetGarde, un_seul_examen) {
  Scene s;
  auto premier = entrer_dans_l_examen(s.etat);
  ASSERT_TRUE(premier);
  std::atomic<bool> examen_fini{false};
  // The explicit policy forces a real thread; a deferred task would not run until get() and
  // wait_for would not report a timeout.
  auto second = std::async(std::launch::async, [&] {
    const bool entre = entrer_dans_l_examen(s.etat).has_value();
    return std::pair(entre, examen_fini.load());
  });
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
      << "le second attend la fin du premier examen";
  // Set before the release on purpose: the second caller reads it after its own attempt returns,
  // so true proves that it waited. In the reverse order it could return first and read false.
  examen_fini = true;
  premier.reset();
  const auto [entre, apres_la_fin] = second.get();
  EXPECT_FALSE(entre);
  EXPECT_TRUE(apres_la_fin);
  // The review stays done once its holder is gone, so a later caller gets nothing even though
  // nobody holds it.
  EXPECT_FALSE(entrer_dans_l_examen(s.etat));
}

// Only a version the check can read becomes part of a file name: digits, letters, ".", "-"
// and "+", never a separator.
TEST(PaquetGarde, noms_des_paquets) {
  const fs::path donnees = "/donnees";
  EXPECT_EQ(*chemin_du_paquet(donnees, "0.9.7"), "/donnees/mise-a-jour-telechargee/Pelmorane_0.9.7.paquet");
  // The partial file shares the folder and the stem but not the extension, so an unfinished
  // download never bears the name of a complete package.
  EXPECT_EQ(*chemin_du_paquet_partiel(donnees, "10.0.12"), "/donnees/mise-a-jour-telechargee/Pelmorane_10.0.12.partiel");
  EXPECT_EQ(*chemin_du_paquet(donnees, "0.9.7-beta.1"), "/donnees/mise-a-jour-telechargee/Pelmorane_0.9.7-beta.1.paquet");
  EXPECT_EQ(*chemin_du_paquet_partiel(donnees, "0.9.7+1"), "/donnees/mise-a-jour-telechargee/Pelmorane_0.9.7+1.partiel");
  // Refused here are two or four numbers, a leading zero as in "0.09.7", an empty text, trailing
  // whitespace, and separators, including those hidden after "-" or "+" where letters would be
  // accepted.
  for (const char* version : {"0.9", "0.9.7.1", "../../x", "0.9.7/../../..", "0.9.7-../..", "0.9.7+a/b", "0.09.7", "",
                              "0.9.7\n", "1.2.3 "})
    EXPECT_EQ(chemin_du_paquet(donnees, version), std::nullopt) << version;
}

}  // namespace
}  // namespace pelmorane::maj_en_fond
