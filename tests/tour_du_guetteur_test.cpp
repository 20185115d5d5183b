// A background update round against a scripted update facility: the gathering, the
// forgetting, the download's stop by a guest journey and the save through the partial file,
// with the faults of the disk. The same round against the real facility and a local update
// server is in qt/tour_du_guetteur_reel_test.cpp.
#include "maj_en_fond/tour_du_guetteur.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "outils.h"
#include "service_de_maj_scripte.h"
#include "plateforme/journal.h"

namespace pelmorane::maj_en_fond {
namespace {

namespace fs = std::filesystem;
namespace mj = mise_a_jour;
using namespace std::chrono_literals;
using test::description;
using ServiceScripte = test::ServiceDeMajScripte;

// Gathers what a round reads, with settings a test may change right up to the call. The functions
// of the context capture this scene and read its fields when called, and the service is held by
// address, so the scene has to stay where it was built.
struct Scene {
  test::DossierTemporaire dossier;
  ServiceScripte service;
  std::optional<bool> preference = true;
  bool mode_fond = false;
  Resultat<std::uint64_t> libres = std::uint64_t{10'000'000'000};
  ContexteDuTour contexte;

  Scene() {
    contexte.etat = MiseAJourEnFond_nouveau();
    contexte.service = &service;
    contexte.lire_la_preference = [this] { return preference; };
    contexte.est_en_mode_fond = [this] { return mode_fond; };
    contexte.dossier_de_donnees = [this] { return dossier.chemin(); };
    // The path asked about is ignored: the scene answers with its own figure, or with an error
    // when libres holds one.
    contexte.espace_libre = [this](const fs::path&) { return libres; };
    contexte.pas_du_guetteur = 50ms;
  }

  // Plays a package kept by an earlier round, which takes both a file on the disk and an entry in
  // the state. The text "ancien 0.9.7" tells it from a downloaded one. It also leaves the packages
  // folder in place, which the cases that change or replace that folder rely on.
  void garder(const std::string& version) {
    PaquetGarde p{description(version), *chemin_du_paquet(dossier.chemin(), version)};
    test::ecrire_le_fichier(p.fichier, "ancien " + version);
    garder_le_paquet(contexte.etat, p);
  }
  fs::path paquet(const std::string& version) const { return *chemin_du_paquet(dossier.chemin(), version); }
  // The error code turns a missing folder into an empty list instead of an exception. The names
  // are sorted because the order of a directory listing is not specified.
  std::vector<std::string> fichiers() const {
    std::vector<std::string> noms;
    std::error_code ignoree;
    for (const auto& e : fs::directory_iterator(dossier_des_paquets(dossier.chemin()), ignoree))
      noms.push_back(e.path().filename().string());
    std::sort(noms.begin(), noms.end());
    return noms;
  }
};

TEST(TourDuGuetteur, oubli_sans_recherche) {
  // A refusal and a preference not known have the same effect: the kept package goes, from the
  // state and from the disk.
  for (const std::optional<bool> preference : {std::optional<bool>(false), std::optional<bool>()}) {
    Scene s;
    s.preference = preference;
    // A newer version is on offer, so the zero checks counted below come from the preference and
    // not from a lack of anything to find.
    s.service.offerte = std::optional(description("0.9.8"));
    s.garder("0.9.7");
    journal::CaptureInstallee capture;
    tour_du_guetteur(s.contexte);
    EXPECT_EQ(version_prete(s.contexte.etat), std::nullopt);
    EXPECT_FALSE(fs::exists(s.paquet("0.9.7")));
    EXPECT_EQ(s.service.verifications, 0) << "aucune question au cloud";
    EXPECT_EQ(capture->compter("[maj-auto] mise a jour 0.9.7 oubliee (fichier supprime)"), 1u);
  }
}

// Rounds that end without a download and leave the kept 0.9.7 alone. The number of checks tells
// how far each one went: 0 when it stopped before asking the service, as in background mode, and 1
// when it asked and then gave up.
TEST(TourDuGuetteur, rien_a_faire) {
  struct Cas {
    const char* nom;
    std::function<void(Scene&)> preparer;
    int verifications;
  };
  const std::vector<Cas> cas{
      {"cloud muet", [](Scene&) {}, 1},
      {"mode fond", [](Scene& s) { s.mode_fond = true; s.service.offerte = std::optional(description("0.9.8")); }, 0},
      {"version gardée offerte",
       [](Scene& s) {
         // The version offered is the one already kept, and the reading of free space fails as
         // well; the package must survive both.
         s.service.offerte = std::optional(description("0.9.7"));
         s.libres = echec("disque illisible");
       },
       1},
      {"parcours en cours",
       [](Scene& s) {
         s.service.offerte = std::optional(description("0.9.8"));
         // The guest journey already holds the gate when the round begins, so no transfer may
         // start. A failed ASSERT here leaves this function only, not the test around it.
         ASSERT_TRUE(update_gate::try_acquire_parcours_token(s.contexte.gate));
       },
       1},
      {"2 147 483 647 octets libres",
       [](Scene& s) {
         s.service.offerte = std::optional(description("0.9.8"));
         // One byte short of 2 GiB (2,147,483,648), the amount with which the next test does
         // download.
         s.libres = std::uint64_t{2'147'483'647};
       },
       1},
  };
  for (const auto& c : cas) {
    Scene s;
    s.garder("0.9.7");
    c.preparer(s);
    journal::CaptureInstallee capture;
    tour_du_guetteur(s.contexte);
    EXPECT_EQ(version_prete(s.contexte.etat), "0.9.7") << c.nom;
    EXPECT_TRUE(fs::exists(s.paquet("0.9.7"))) << c.nom;
    EXPECT_EQ(s.service.verifications, c.verifications) << c.nom;
    EXPECT_EQ(s.service.telechargements, 0) << c.nom;
    EXPECT_EQ(capture->compter("[maj-auto] telechargement"), 0u) << c.nom;
  }
}

TEST(TourDuGuetteur, telechargement_garde_a_la_place_de_l_ancien) {
  Scene s;
  s.garder("0.9.7");
  s.service.offerte = std::optional(description("0.9.8"));
  // Exactly 2 GiB, so the limit itself is enough.
  s.libres = std::uint64_t{2'147'483'648};
  journal::CaptureInstallee capture;
  tour_du_guetteur(s.contexte);
  EXPECT_EQ(version_prete(s.contexte.etat), "0.9.8");
  // A single name proves two things at once: the old package was removed and no partial file
  // stayed behind.
  EXPECT_EQ(s.fichiers(), std::vector<std::string>{"Pelmorane_0.9.8.paquet"});
  EXPECT_EQ(test::lire_le_fichier(s.paquet("0.9.8")), s.service.contenu);
  // The service is given 900,000 ms, that is 15 minutes, for the transfer.
  EXPECT_EQ(s.service.delai_recu, 900'000ms);
  EXPECT_TRUE(capture->contient("[maj-auto] telechargement en fond de la version 0.9.8 (priorite basse)"));
  EXPECT_TRUE(capture->contient("[maj-auto] version 0.9.8 prete a installer"));
  // This call succeeds when no download is marked as running, so it shows that the round cleared
  // its mark on the way out.
  EXPECT_TRUE(commencer_le_telechargement(s.contexte.etat)) << "le drapeau du téléchargement est retombé";
}

TEST(TourDuGuetteur, un_parcours_arrete_le_telechargement_puis_tout_recommence) {
  Scene s;
  s.garder("0.9.7");
  s.service.offerte = std::optional(description("0.9.8"));
  // A transfer far longer than the 10 s allowed below, so a quick end can only come from the stop.
  s.service.duree_du_transfert = 30s;
  s.contexte.pas_du_guetteur = 1000ms;
  journal::CaptureInstallee capture;
  // The round runs on its own thread, and the loop below waits until the service has counted the
  // download. Taking the token earlier would give the case of a journey already under way, where
  // no transfer starts at all.
  std::thread tour([&] { tour_du_guetteur(s.contexte); });
  while (s.service.telechargements == 0) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(update_gate::try_acquire_parcours_token(s.contexte.gate));
  // The moment the token was obtained, from which the delay of the stop is measured.
  const auto jeton = std::chrono::steady_clock::now();
  tour.join();
  // Far below the 30 s transfer it would otherwise finish.
  EXPECT_LT(std::chrono::steady_clock::now() - jeton, 10s);
  EXPECT_TRUE(capture->contient(
      "[maj-auto] telechargement arrete : une session d'invite a demarre (repris au tour suivant)"));
  EXPECT_EQ(version_prete(s.contexte.etat), "0.9.7");
  EXPECT_EQ(s.fichiers(), std::vector<std::string>{"Pelmorane_0.9.7.paquet"});

  // The journey ends; the next round starts the whole download again.
  s.contexte.gate = update_gate::UpdateGate();
  // The second transfer has no duration to wait through, so the round can be called directly.
  s.service.duree_du_transfert = 0ms;
  tour_du_guetteur(s.contexte);
  // The interrupted transfer counts as well: one stopped, one complete.
  EXPECT_EQ(s.service.telechargements, 2);
  EXPECT_EQ(version_prete(s.contexte.etat), "0.9.8");
}

// A second round that arrives during the 500 ms transfer of the first must return without a
// download of its own. The package is looked for after the join, once the first round has saved
// it.
TEST(TourDuGuetteur, deux_tours_un_seul_telechargement) {
  Scene s;
  s.service.offerte = std::optional(description("0.9.8"));
  s.service.duree_du_transfert = 500ms;
  journal::CaptureInstallee capture;
  std::thread premier([&] { tour_du_guetteur(s.contexte); });
  while (s.service.telechargements == 0) std::this_thread::sleep_for(10ms);
  tour_du_guetteur(s.contexte);
  premier.join();
  EXPECT_EQ(s.service.telechargements, 1);
  EXPECT_EQ(capture->compter("[maj-auto] telechargement en fond de la version"), 1u);
  EXPECT_EQ(version_prete(s.contexte.etat), "0.9.8");
}

// A version the check accepted is saved under its own name, whatever its form; the start-up
// review deletes it at the next start (its name is not a plain x.y.z).
TEST(TourDuGuetteur, version_a_suffixe_gardee_sous_son_nom) {
  Scene s;
  // Nothing was kept beforehand in this scene, so the round has to create the packages folder
  // itself.
  s.service.offerte = std::optional(description("0.9.8-beta.1"));
  tour_du_guetteur(s.contexte);
  EXPECT_EQ(version_prete(s.contexte.etat), "0.9.8-beta.1");
  EXPECT_EQ(s.fichiers(), std::vector<std::string>{"Pelmorane_0.9.8-beta.1.paquet"});
}

// Folders that another user could write in: no round works in them, not even to forget a
// kept package, and one warning says so for the whole run.
TEST(TourDuGuetteur, dossiers_ouverts_aux_autres) {
  struct Cas {
    std::string nom;
    std::function<fs::path(Scene&)> preparer;  // gives the refused folder
    // Giving a folder to another owner takes root rights; the case is skipped for an ordinary
    // user.
    bool racine_seulement = false;
  };
  const std::vector<Cas> cas{
      {"dossier des paquets ouvert à tous",
       [](Scene& s) {
         fs::permissions(dossier_des_paquets(s.dossier.chemin()), fs::perms::all);
         return dossier_des_paquets(s.dossier.chemin());
       }},
      {"dossier des paquets ouvert au groupe",
       [](Scene& s) {
         fs::permissions(dossier_des_paquets(s.dossier.chemin()), fs::perms::owner_all | fs::perms::group_all);
         return dossier_des_paquets(s.dossier.chemin());
       }},
      {"dossier de données ouvert à tous, collant",
       [](Scene& s) {
         // The sticky bit, as on /tmp, stops others from deleting files they do not own but still
         // lets them add some, so the folder is refused all the same.
         fs::permissions(s.dossier.chemin(), fs::perms::all | fs::perms::sticky_bit);
         return s.dossier.chemin();
       }},
      {"dossier des paquets d'un autre utilisateur",
       [](Scene& s) {
         const auto paquets = dossier_des_paquets(s.dossier.chemin());
         if (::chown(paquets.c_str(), 65534, 65534) != 0) throw std::runtime_error("chown");
         return paquets;
       },
       true},
      {"dossier des paquets remplacé par un lien",
       [](Scene& s) {
         const auto paquets = dossier_des_paquets(s.dossier.chemin());
         // The real folder moves with its contents and the link takes its name. The kept file can
         // still be read through the link, so the refusal comes from the link itself and not from
         // a missing package.
         fs::rename(paquets, s.dossier / "ailleurs");
         fs::create_directory_symlink(s.dossier / "ailleurs", paquets);
         return paquets;
       }},
  };
  for (const auto& c : cas) {
    if (c.racine_seulement && ::geteuid() != 0) continue;
    Scene s;
    s.garder("0.9.7");
    s.service.offerte = std::optional(description("0.9.8"));
    const auto refuse = c.preparer(s);
    journal::CaptureInstallee capture;
    tour_du_guetteur(s.contexte);
    // The first round had a version to download; with the preference off, this second one would
    // normally forget the kept package. Both must stop at the folder check, and the exact
    // comparison of messages below allows one warning for the two.
    s.preference = false;
    tour_du_guetteur(s.contexte);
    EXPECT_EQ(s.service.verifications, 0) << c.nom;
    EXPECT_EQ(s.service.telechargements, 0) << c.nom;
    EXPECT_EQ(version_prete(s.contexte.etat), "0.9.7") << c.nom << " : rien d'oublié non plus";
    EXPECT_EQ(test::lire_le_fichier(s.paquet("0.9.7")), "ancien 0.9.7") << c.nom;
    EXPECT_EQ(capture->messages(), std::vector<std::string>{"[maj-auto] dossier " + refuse.string() +
                                                            " refuse (autre proprietaire ou ouvert aux autres) : pas de "
                                                            "mise a jour"})
        << c.nom;
    // Puts the data folder back to its owner alone before the scene goes away.
    fs::permissions(s.dossier.chemin(), fs::perms::owner_all);
  }
}

TEST(TourDuGuetteur, enregistrements_rates) {
  // A read-only package folder, a data folder that cannot be made, a folder in the way:
  // nothing new kept, no partial file left, the kept package unchanged.
  struct Cas {
    const char* nom;
    std::string version;
    std::function<void(Scene&)> preparer;
  };
  const std::vector<Cas> cas{
      {"dossier en lecture seule",
       "0.9.8",
       [](Scene& s) { fs::permissions(dossier_des_paquets(s.dossier.chemin()), fs::perms::owner_read | fs::perms::owner_exec); }},
      // The package folder cannot be made: a file stands in its way (root writes through
      // permissions, so this is how a data folder that takes no writing is played).
      {"dossier de donnees impossible a creer",
       "0.9.8",
       [](Scene& s) {
         // A regular file cannot have children, so creating "fichier/donnees" fails for root too.
         // The kept package stays in the scene's first folder, where the checks below look for it.
         test::ecrire_le_fichier(s.dossier / "fichier", "fichier");
         s.contexte.dossier_de_donnees = [&s] { return s.dossier / "fichier" / "donnees"; };
       }},
      // Left by a hand, or a crash of another tool: the rename cannot replace a folder.
      {"le nom final est un dossier plein",
       "0.9.8",
       [](Scene& s) { test::ecrire_le_fichier(s.paquet("0.9.8") / "x", "x"); }},
  };
  for (const auto& c : cas) {
    // The conversion to std::string compares the text; two const char pointers would compare
    // addresses.
    if (c.nom == std::string("dossier en lecture seule") && ::geteuid() == 0) {
      // root writes through permissions: the other cases cover the faults.
      continue;
    }
    Scene s;
    // The old package is in place before the fault is prepared, because the read-only case would
    // not let it be written afterwards.
    s.garder("0.9.7");
    s.service.offerte = std::optional(description(c.version));
    c.preparer(s);
    journal::CaptureInstallee capture;
    tour_du_guetteur(s.contexte);
    // Gives the owner full rights again, so the checks below and the removal of the temporary
    // folder are not hindered by the read-only case.
    fs::permissions(dossier_des_paquets(s.dossier.chemin()), fs::perms::owner_all);
    EXPECT_EQ(version_prete(s.contexte.etat), "0.9.7") << c.nom;
    EXPECT_FALSE(fs::exists(dossier_des_paquets(s.dossier.chemin()) / "Pelmorane_0.9.8.partiel")) << c.nom;
    EXPECT_TRUE(fs::exists(s.paquet("0.9.7"))) << c.nom;
    EXPECT_TRUE(capture->contient("[maj-auto] telechargement non garde (")) << c.nom;
    // A save that fails must clear the download mark too, otherwise later rounds could not start
    // one.
    EXPECT_TRUE(commencer_le_telechargement(s.contexte.etat)) << c.nom;
  }
}

// Links planted under the partial and the final names are replaced, never written through:
// the files they point to stay as they were.
TEST(EnregistrerLePaquet, liens_plantes_jamais_suivis) {
  test::DossierTemporaire dossier;
  test::ecrire_le_fichier(dossier / "dehors-partiel", "intact");
  test::ecrire_le_fichier(dossier / "dehors-final", "intact");
  const auto partiel = *chemin_du_paquet_partiel(dossier.chemin(), "0.9.8");
  const auto final = *chemin_du_paquet(dossier.chemin(), "0.9.8");
  // The packages folder has to exist before links can be placed in it; the save then meets both
  // names already taken.
  fs::create_directories(partiel.parent_path());
  fs::create_symlink(dossier / "dehors-partiel", partiel);
  fs::create_symlink(dossier / "dehors-final", final);
  const std::string contenu = "paquet neuf";
  auto enregistre = enregistrer_le_paquet(dossier.chemin(), "0.9.8", {contenu.begin(), contenu.end()});
  ASSERT_TRUE(enregistre) << enregistre.error();
  EXPECT_EQ(test::lire_le_fichier(dossier / "dehors-partiel"), "intact");
  EXPECT_EQ(test::lire_le_fichier(dossier / "dehors-final"), "intact");
  // symlink_status looks at the name itself without following it. Plain status would also report a
  // regular file for a link to one, and the test could not tell the difference.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(final)));
  EXPECT_EQ(test::lire_le_fichier(final), contenu);
  // Asked the same way, so that a link left under the partial name would be seen whatever it
  // points to.
  EXPECT_FALSE(fs::exists(fs::symlink_status(partiel)));
  // The mask keeps the nine permission bits; the saved package must be 0600, readable and writable
  // by its owner alone.
  EXPECT_EQ(fs::status(final).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(EnregistrerLePaquet, dossier_des_paquets_prive) {
  test::DossierTemporaire dossier;
  const std::string contenu = "paquet";
  ASSERT_TRUE(enregistrer_le_paquet(dossier.chemin(), "0.9.8", {contenu.begin(), contenu.end()}));
  // The save creates this folder in an empty data folder and must give it 0700, whatever the umask
  // would have allowed to others.
  EXPECT_EQ(fs::status(dossier_des_paquets(dossier.chemin())).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(EnregistrerLePaquet, remplace_un_partiel_abandonne_et_un_paquet_du_meme_nom) {
  test::DossierTemporaire dossier;
  // Longer than the new content on purpose: bytes left over from an unfinished save would show up
  // after "neuf" if the partial file were reused without being emptied.
  test::ecrire_le_fichier(*chemin_du_paquet_partiel(dossier.chemin(), "0.9.8"), "reste d'un arrêt brutal, plus long");
  test::ecrire_le_fichier(*chemin_du_paquet(dossier.chemin(), "0.9.8"), "ancien");
  const std::string contenu = "neuf";
  auto enregistre = enregistrer_le_paquet(dossier.chemin(), "0.9.8", {contenu.begin(), contenu.end()});
  ASSERT_TRUE(enregistre) << enregistre.error();
  // The value returned is the path of the final file, read here to prove that it replaced the
  // older package.
  EXPECT_EQ(test::lire_le_fichier(*enregistre), "neuf");
  EXPECT_FALSE(fs::exists(*chemin_du_paquet_partiel(dossier.chemin(), "0.9.8")));
}

}  // namespace
}  // namespace pelmorane::maj_en_fond
