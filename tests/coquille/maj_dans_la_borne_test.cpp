// The shell's updates from the real program (its test build, whose update settings point
// at a local HTTPS update server with a key and an authority made by the test): the kiosk
// page checks over the bridge, downloads with its notices and installs; a test installer
// records how it was started. A tampered package is never started, nor is anything by a
// page that sends what it should not.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mises_a_jour_d_essai.h"
#include "outils.h"

namespace pelmorane::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

class MiseAJourDansLaBorne : public EssaiDeMiseAJour {
 protected:
  // The page's check through the facility's page script; the update is kept in
  // `window.__maj`.
  json verifier(Borne& borne) {
    auto offre = borne.page().evaluer(R"((async () => {
      const maj = await window.__VANTOR__.updater.check({ timeout: 10000 });
      window.__maj = maj;
      return maj && { version: maj.version, courante: maj.currentVersion, notes: maj.body,
                      signature: maj.signature, obligatoire: maj.rawJson.is_mandatory };
    })())");
    if (!offre) throw std::runtime_error(offre.error());
    return *offre;
  }
};

TEST_F(MiseAJourDansLaBorne, version_signee_offerte_telechargee_puis_installee) {
  const std::string paquet = installeur() + std::string(400 * 1024, '#');
  publier(Route{200, paquet}, paquet, true);
  auto lancee = lancer();
  Borne& borne = *lancee;

  EXPECT_EQ(borne.invoquer("mise_a_jour_telechargee"), (json{{"ok", true}, {"valeur", nullptr}}))
      << "rien de gardé au démarrage";
  const auto offre = verifier(borne);
  ASSERT_TRUE(offre.is_object()) << offre.dump() << borne.sortie();
  EXPECT_EQ(offre["version"], "0.9.7");
  EXPECT_EQ(offre["courante"], "0.9.6");
  EXPECT_EQ(offre["notes"], "Nouvelle version");
  EXPECT_EQ(offre["obligatoire"], true);
  EXPECT_FALSE(offre["signature"].get<std::string>().empty());
  const auto requetes = serveur_.requetes();
  ASSERT_FALSE(requetes.empty());
  EXPECT_THAT(requetes[0], ::testing::StartsWith(std::string("GET ") + kVerification + "?current_version=0.9.6 "));

  // The download, with its notices on the page's channel.
  auto avis = borne.page().evaluer(R"((async () => {
    const avis = [];
    await window.__maj.download((e) => avis.push(e), { timeout: 60000 });
    return avis;
  })())", 60s);
  ASSERT_TRUE(avis) << avis.error();
  ASSERT_GE(avis->size(), 3u) << avis->dump();
  EXPECT_EQ(avis->front(), (json{{"event", "Started"}, {"data", {{"contentLength", paquet.size()}}}}));
  EXPECT_EQ(avis->back(), (json{{"event", "Finished"}}));
  std::size_t recus = 0;
  for (std::size_t i = 1; i + 1 < avis->size(); ++i) {
    EXPECT_EQ((*avis)[i]["event"], "Progress");
    recus += (*avis)[i]["data"]["chunkLength"].get<std::size_t>();
  }
  EXPECT_EQ(recus, paquet.size());

  // The install: the installer starts with the install mode's flag, the program ends.
  (void)borne.page().evaluer("window.__maj.install(), true");
  EXPECT_EQ(borne.attendre_la_fin(30s), 0) << borne.sortie();
  ASSERT_TRUE(attendre([&] { return fs::exists(releve()); }, 30s)) << borne.journal_du_programme();
  const auto note = lire_le_fichier(releve());
  EXPECT_THAT(note, ::testing::HasSubstr("argument=--passive\n"));
  // From a private folder in the data folder: the temporary folder may forbid running programs.
  EXPECT_THAT(note, ::testing::HasSubstr("dossier=" + (borne.dossier() / "donnees" / "com.pelmorane.desktop").string() +
                                           "/installeur-"));
  EXPECT_THAT(borne.journal_du_programme(),
              ::testing::HasSubstr("[updater] installeur de la version 0.9.7 lancé (pid "));
}

TEST_F(MiseAJourDansLaBorne, paquet_altere_jamais_lance) {
  const std::string paquet = installeur();
  std::string altere = paquet;
  altere.back() = ' ';
  // The cloud publishes the signature of the genuine installer; the package it serves was
  // changed on the way.
  publier(Route{200, altere}, paquet, true);
  auto lancee = lancer();
  Borne& borne = *lancee;

  ASSERT_TRUE(verifier(borne).is_object()) << borne.sortie();
  auto refus = borne.page().evaluer(R"(window.__maj.downloadAndInstall(() => {}, { timeout: 60000 })
      .then(() => "installée", (e) => String(e)))", 60s);
  ASSERT_TRUE(refus) << refus.error();
  EXPECT_THAT(refus->get<std::string>(), ::testing::StartsWith("signature refusée : signature invalide"));

  // A page that asks to install what it never downloaded is refused as well.
  auto sans_telechargement = borne.page().evaluer(R"(window.__maj.install().then(() => "installée", (e) => String(e)))");
  ASSERT_TRUE(sans_telechargement) << sans_telechargement.error();
  EXPECT_EQ(*sans_telechargement, "mise à jour 0.9.7 pas encore téléchargée");

  // Arguments a page should not send: refused before anything runs.
  for (const auto& [commande, arguments, erreur] : std::vector<std::tuple<std::string, json, std::string>>{
           {"plugin:updater|download", json{{"rid", 999}}, "ressource 999 introuvable"},
           {"plugin:updater|download", json{{"rid", "1"}}, "invalid args `rid`"},
           {"plugin:updater|check", json{{"timeout", -5}}, "invalid args `timeout`"},
           {"plugin:updater|check", json{{"timeout", "10 s"}}, "invalid args `timeout`"},
           {"plugin:updater|download_and_install", json{{"rid", 1}, {"onEvent", "canal"}}, "invalid args `onEvent`"},
           {"plugin:updater|restart", json::object(), "Command plugin:updater|restart not allowed by ACL"},
       }) {
    const auto reponse = borne.invoquer(commande, arguments);
    EXPECT_FALSE(reponse["ok"]) << commande << " " << arguments.dump();
    EXPECT_THAT(reponse["valeur"].get<std::string>(), ::testing::HasSubstr(erreur)) << commande << " " << arguments.dump();
  }

  // Released, the update is gone for the page.
  auto libere = borne.page().evaluer(R"((async () => {
    const rid = window.__maj.rid;
    await window.__maj.close();
    return window.__VANTOR_INTERNALS__.invoke("plugin:updater|install", { rid }).then(() => "installée", (e) => String(e));
  })())");
  ASSERT_TRUE(libere) << libere.error();
  EXPECT_THAT(libere->get<std::string>(), ::testing::HasSubstr("introuvable"));

  EXPECT_EQ(borne.attendre_la_fin(1s), std::nullopt) << "le programme tourne toujours";
  EXPECT_FALSE(fs::exists(releve())) << "l'installeur n'a jamais tourné";
  for (const auto& entree : fs::directory_iterator(dossier_ / "tmp"))
    EXPECT_FALSE(entree.path().filename().string().starts_with("pelmorane-mise-a-jour-")) << "installeur écrit";
  for (const auto& entree : fs::directory_iterator(borne.dossier() / "donnees" / "com.pelmorane.desktop"))
    EXPECT_FALSE(entree.path().filename().string().starts_with("installeur-")) << "installeur écrit";
}

TEST_F(MiseAJourDansLaBorne, quitter_par_le_verrou_de_sortie_installe_la_version_gardee) {
  const std::string paquet = installeur() + std::string(64 * 1024, '#');
  publier(Route{200, paquet}, paquet, true);
  auto lancee = lancer();
  Borne& borne = *lancee;
  ASSERT_TRUE(borne.attendre_le_moteur_pret(30s)) << borne.sortie();

  // A round at once, on the back-office's request: the engine says automatic updates are
  // on, the cloud offers 0.9.7, the package is downloaded, checked and kept.
  EXPECT_EQ(borne.invoquer("relire_la_mise_a_jour_en_fond"), (json{{"ok", true}, {"valeur", nullptr}}));
  ASSERT_TRUE(attendre([&] { return borne.invoquer("mise_a_jour_telechargee")["valeur"] == "0.9.7"; }, 60s))
      << borne.journal_du_programme();
  EXPECT_THAT(borne.journal_du_programme(),
              ::testing::HasSubstr("[maj-auto] telechargement en fond de la version 0.9.7 (priorite basse)"));

  // The operator quits through the exit lock: the kept version installs on the way out.
  (void)borne.invoquer("noter_la_sortie_explicite");
  (void)borne.invoquer("quitter_par_la_croix");
  EXPECT_EQ(borne.attendre_la_fin(60s), 0) << borne.sortie();
  ASSERT_TRUE(attendre([&] { return fs::exists(releve()); }, 30s)) << borne.journal_du_programme();
  EXPECT_THAT(lire_le_fichier(releve()), ::testing::HasSubstr("argument=--passive\n"));
  const auto journal = borne.journal_du_programme();
  EXPECT_THAT(journal, ::testing::HasSubstr("[maj-auto] « Quitter » : installation de la version 0.9.7 pendant la fermeture"));
  EXPECT_THAT(borne.journal_du_moteur(), ::testing::HasSubstr(R"("motif":"mise_a_jour")"));

  // The installer has not replaced the program here; the next start stands in for the new
  // version's with the version the test build runs as. The marker left by the install
  // names 0.9.7.
  const auto marqueur = borne.dossier() / "donnees" / "com.pelmorane.desktop" / "fermer-apres-la-mise-a-jour";
  ASSERT_TRUE(fs::exists(marqueur)) << journal;
  EXPECT_EQ(lire_le_fichier(marqueur), "0.9.7");
  const auto copie = dossier_ / "marqueur-garde";
  fs::copy_file(marqueur, copie);
  const auto pose_le = fs::last_write_time(marqueur);
  const auto journal_avant = borne.journal_du_programme();

  // As 0.9.7, within the 600 s: the start ends at once, before it logs anything, and the
  // marker is gone.
  borne.ajouter("PELMORANE_ESSAI_VERSION=0.9.7");
  borne.lancer();
  EXPECT_EQ(borne.attendre_la_fin(20s), 0) << borne.sortie();
  EXPECT_FALSE(fs::exists(marqueur));
  EXPECT_TRUE(borne.journal_du_programme() == journal_avant) << "une ouverture qui devait finir a continué";

  // As 0.9.6 with the same marker: the kiosk opens and stays open; the marker is read and
  // removed all the same.
  fs::copy_file(copie, marqueur);
  fs::last_write_time(marqueur, pose_le);
  borne.ajouter("PELMORANE_ESSAI_VERSION=0.9.6");
  borne.lancer();
  EXPECT_TRUE(attendre([&] { return borne.journal_du_programme() != journal_avant; }, 60s))
      << "borne jamais ouverte : " << borne.sortie();
  EXPECT_FALSE(borne.attendre_la_fin(2s).has_value()) << borne.sortie();
  EXPECT_FALSE(fs::exists(marqueur));
}

}  // namespace
}  // namespace pelmorane::test
