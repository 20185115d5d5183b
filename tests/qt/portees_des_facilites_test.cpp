// What the facilities let the pages reach, without a display: the opener's address scope,
// the asset protocol's folders, the file-system facility's dialog grants and the addresses
// a page may open a window on.
#include <gtest/gtest.h>

#include <unistd.h>

#include "outils.h"
#include "vantor/facilites/asset.h"
#include "vantor/facilites/fenetres.h"
#include "vantor/facilites/ouvreur.h"
#include "vantor/facilites/portee_des_fichiers.h"

namespace {

namespace fs = std::filesystem;
using pelmorane::test::DossierTemporaire;
using vantor::Json;
using namespace vantor::facilites;

TEST(Ouvreur, table_de_la_portee) {
  const std::vector<Json> portee{Json{{"url", "pelmorastudio://**"}}, Json{{"url", "https://maj.pelmorane.example/**"}},
                                 Json{{"url", "ms-settings:privacy-location"}}};
  const std::vector<std::pair<std::string, bool>> cas{
      {"ms-settings:privacy-location", true},
      {"ms-settings:privacy", false},
      {"ms-settings:privacy-location-x", false},
      {"pelmorastudio://evenement/42?x=1", true},
      {"pelmorastudio://", true},
      {"https://maj.pelmorane.example/", true},
      {"https://maj.pelmorane.example/a/b/c?d=e#f", true},
      {"https://maj.pelmorane.example", false},
      {"https://maj.pelmorane.example.evil.com/", false},
      {"https://maj.pelmorane.example@evil.com/", false},
      {"http://maj.pelmorane.example/a", false},
      {"https://example.com/", false},
      {"https://maj.pelmorane.example/a b", false},
      {"https://maj.pelmorane.example/a\nb", false},
      {"", false},
  };
  for (const auto& [adresse, permise] : cas) {
    const auto resultat = adresse_ouvrable(portee, adresse);
    EXPECT_EQ(resultat.has_value(), permise) << adresse;
    if (!permise) {
      EXPECT_EQ(resultat.error(), "Not allowed to open url " + adresse);
    }
  }
  // A single star stays within one path segment; a double one crosses them.
  EXPECT_TRUE(motif_d_adresse_correspond("https://h/*/x", "https://h/a/x"));
  EXPECT_FALSE(motif_d_adresse_correspond("https://h/*/x", "https://h/a/b/x"));
  EXPECT_TRUE(motif_d_adresse_correspond("https://h/**/x", "https://h/a/b/x"));
  EXPECT_TRUE(motif_d_adresse_correspond("https://*.h/**", "https://a.h/b"));
  EXPECT_FALSE(motif_d_adresse_correspond("https://*.h/**", "https://a/b.h/c"));
  // An empty scope allows nothing.
  EXPECT_FALSE(adresse_ouvrable({}, "ms-settings:privacy-location"));
}

struct Arbre {
  DossierTemporaire racine;
  fs::path media, voisin, dehors;
  Arbre() {
    media = racine / "media";
    voisin = racine / "media2";  // same prefix, another folder
    dehors = racine / "dehors";
    pelmorane::test::ecrire_le_fichier(media / "video.mp4", std::string(1000, 'v'));
    pelmorane::test::ecrire_le_fichier(media / "sous" / "a b é.jpg", "image");
    pelmorane::test::ecrire_le_fichier(voisin / "secret.mp4", "voisin");
    pelmorane::test::ecrire_le_fichier(dehors / "secret.txt", "dehors");
    fs::create_symlink(dehors / "secret.txt", media / "lien.txt");
    fs::create_directory_symlink(dehors, media / "lien-dossier");
    fs::create_symlink(media / "video.mp4", media / "lien-interne.mp4");
  }
};

std::string adresse(const fs::path& chemin) {
  // As the page helper builds it: the whole path percent-encoded.
  std::string encode;
  for (const unsigned char c : chemin.string()) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') encode += static_cast<char>(c);
    else {
      char echappe[4];
      std::snprintf(echappe, sizeof echappe, "%%%02X", c);
      encode += echappe;
    }
  }
  return "vantor-asset://localhost/" + encode;
}

TEST(Asset, portee_et_chemins_servis) {
  Arbre arbre;
  PorteeDesAssets portee;
  // Nothing is served before a folder is opened.
  EXPECT_EQ(servir_un_asset_local(portee, adresse(arbre.media / "video.mp4")).statut, 403);

  // Only an absolute folder that is not a root.
  EXPECT_FALSE(portee.ouvrir("media"));
  EXPECT_FALSE(portee.ouvrir("/"));
  EXPECT_FALSE(portee.ouvrir(arbre.media / "video.mp4"));
  EXPECT_FALSE(portee.ouvrir(arbre.media / "video.mp4" / "sous"));
  ASSERT_TRUE(portee.ouvrir(arbre.media));
  ASSERT_TRUE(portee.ouvrir(arbre.media / "." / "sous" / ".."));  // the same folder, once
  EXPECT_EQ(portee.dossiers().size(), 1u);

  const std::vector<std::pair<fs::path, int>> cas{
      {arbre.media / "video.mp4", 200},
      {arbre.media / "sous" / "a b é.jpg", 200},
      {arbre.media / "lien-interne.mp4", 200},
      {arbre.media / "absent.mp4", 404},
      {arbre.media / "sous", 404},                             // a folder is not a file
      {arbre.voisin / "secret.mp4", 403},                      // sibling with the same prefix
      {arbre.media / ".." / "media2" / "secret.mp4", 403},     // ".." escape
      {arbre.media / "sous" / ".." / ".." / "dehors" / "secret.txt", 403},
      {arbre.media / "lien.txt", 403},                         // link to a file outside
      {arbre.media / "lien-dossier" / "secret.txt", 403},      // link to a folder outside
      {"/etc/passwd", 403},
  };
  for (const auto& [chemin, statut] : cas) {
    const auto reponse = servir_un_asset_local(portee, adresse(chemin));
    EXPECT_EQ(reponse.statut, statut) << chemin;
    EXPECT_EQ(reponse.fichier != nullptr, statut == 200) << chemin;
  }
  const auto video = servir_un_asset_local(portee, adresse(arbre.media / "video.mp4"));
  EXPECT_EQ(video.type, "video/mp4");
  char debut[4] = {};
  ASSERT_EQ(::pread(video.fichier->descripteur, debut, 3, 0), 3);
  EXPECT_STREQ(debut, "vvv");

  // Raw "../" in the address, unencoded, resolves the same way; broken escapes and NUL
  // bytes are refused as unreadable.
  EXPECT_EQ(servir_un_asset_local(portee, "vantor-asset://localhost/" + arbre.media.string() + "/../media2/secret.mp4").statut, 403);
  EXPECT_EQ(servir_un_asset_local(portee, "vantor-asset://localhost/%2Ftmp%2").statut, 400);
  EXPECT_EQ(servir_un_asset_local(portee, "vantor-asset://localhost/%2Ftmp%00x").statut, 400);
  EXPECT_EQ(servir_un_asset_local(portee, "vantor-asset://localhost/relatif.mp4").statut, 400);
  EXPECT_EQ(*chemin_de_l_adresse_d_asset("vantor-asset://localhost/%2Fa%20b.mp4?t=1#x"), "/a b.mp4");
}

// The engine's output folder may be opened before the engine makes it: requests made once
// it exists are served, and a link put in its place still leads nowhere outside.
TEST(Asset, dossier_ouvert_avant_d_exister) {
  Arbre arbre;
  fs::create_directory_symlink(arbre.racine.chemin(), arbre.racine / "lien-racine");
  PorteeDesAssets portee;
  ASSERT_TRUE(portee.ouvrir(arbre.racine / "lien-racine" / "sortie" / "videos"));
  ASSERT_TRUE(portee.ouvrir(arbre.racine / "sortie2"));
  EXPECT_FALSE(portee.ouvrir(arbre.racine / "sortie3" / ".." / ".." / "etc"));
  const fs::path reel = fs::canonical(arbre.racine.chemin());
  EXPECT_EQ(portee.dossiers(), (std::vector<fs::path>{reel / "sortie" / "videos", reel / "sortie2"}));
  EXPECT_FALSE(fs::exists(arbre.racine / "sortie"));

  EXPECT_EQ(servir_un_asset_local(portee, adresse(reel / "sortie" / "videos" / "v.mp4")).statut, 404);
  pelmorane::test::ecrire_le_fichier(arbre.racine / "sortie" / "videos" / "v.mp4", "video");
  EXPECT_EQ(servir_un_asset_local(portee, adresse(reel / "sortie" / "videos" / "v.mp4")).statut, 200);
  EXPECT_EQ(servir_un_asset_local(portee, adresse(arbre.racine / "lien-racine" / "sortie" / "videos" / "v.mp4")).statut, 200);
  EXPECT_EQ(servir_un_asset_local(portee, adresse(arbre.racine / "sortie" / "v.mp4")).statut, 403);

  // The folder appears as a link to elsewhere: what it leads to is not inside.
  fs::create_directory_symlink(arbre.dehors, arbre.racine / "sortie2");
  EXPECT_EQ(servir_un_asset_local(portee, adresse(arbre.racine / "sortie2" / "secret.txt")).statut, 403);
}

TEST(Fichiers, ecriture_seulement_ou_une_boite_de_dialogue_l_a_permise) {
  DossierTemporaire dossier;
  pelmorane::test::ecrire_le_fichier(dossier / "choisi.txt", "");
  pelmorane::test::ecrire_le_fichier(dossier / "dehors" / "x.txt", "");
  fs::create_directories(dossier / "choisi-dossier");
  fs::create_directory_symlink(dossier / "dehors", dossier / "choisi-dossier" / "lien");
  PorteeDesFichiers portee;
  // Nothing before a dialog.
  const auto refus = portee.chemin_permis(dossier / "choisi.txt");
  ASSERT_FALSE(refus);
  EXPECT_NE(refus.error().find("chemin non permis"), std::string::npos);

  portee.permettre_le_fichier(dossier / "choisi.txt");
  portee.permettre_le_fichier(dossier / "nouveau.txt");  // a save dialog's new file
  portee.permettre_le_dossier(dossier / "choisi-dossier");
  const std::vector<std::pair<fs::path, bool>> cas{
      {dossier / "choisi.txt", true},
      {dossier / "." / "choisi.txt", true},
      {dossier / "nouveau.txt", true},
      {dossier / "choisi-dossier" / "a.txt", true},
      {dossier / "choisi-dossier" / "sous" / "b.txt", true},
      {dossier / "autre.txt", false},
      {dossier / "choisi.txt.bak", false},
      {dossier / "choisi-dossier", false},  // the folder itself is no file to write
      {dossier / "choisi-dossier" / ".." / "autre.txt", false},
      {dossier / "choisi-dossier" / "lien" / "x.txt", false},  // link out of the folder
      {"choisi.txt", false},
  };
  for (const auto& [chemin, permis] : cas) EXPECT_EQ(portee.chemin_permis(chemin).has_value(), permis) << chemin;
}

TEST(VuesWeb, adresses_des_fenetres_demandees) {
  const std::vector<std::pair<std::string, bool>> cas{
      {"http://localhost:3003/backoffice/dashboard?access=admin", true},
      {"https://maj.pelmorane.example/", true},
      {"index.html", true},
      {"/startup/configuration?x=a:b", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"JavaScript:alert(1)", false},
      {"data:text/html,<p>x</p>", false},
      {"vantor-asset://localhost/%2Fetc%2Fpasswd", false},
  };
  for (const auto& [url, permise] : cas) {
    auto entree = entree_demandee(Json{{"label", "backoffice"}, {"url", url}});
    EXPECT_EQ(entree.has_value(), permise) << url;
  }
  auto entree = entree_demandee(Json::parse(R"({"label": "backoffice", "url": "http://localhost:1/", "title": "t",
      "width": 1400, "height": 900, "minWidth": 600, "minHeight": 500, "center": true, "maximized": true,
      "dragDropEnabled": false})"));
  ASSERT_TRUE(entree);
  EXPECT_EQ(entree->largeur, 1400);
  EXPECT_EQ(entree->hauteur, 900);
  EXPECT_EQ(entree->largeur_min, 600);
  EXPECT_EQ(entree->hauteur_min, 500);
  EXPECT_TRUE(entree->centrer);
  EXPECT_TRUE(entree->maximisee);
  EXPECT_FALSE(entree->glisser_deposer);
  EXPECT_FALSE(entree_demandee(Json{{"url", "index.html"}}));
}

}  // namespace
