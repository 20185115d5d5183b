// The embedded pages: the stored table against the frontend build, and how a request
// path finds its file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "plateforme/journal.h"
#include "vantor/assets.h"

namespace vantor {
namespace {

// Binary mode keeps the bytes unchanged for the comparisons below. A path that cannot be opened
// gives an empty string, not an error.
std::string lire(const std::filesystem::path& chemin) {
  std::ifstream flux(chemin, std::ios::binary);
  return {std::istreambuf_iterator<char>(flux), std::istreambuf_iterator<char>()};
}

// The match is checked both ways: the loop proves that each built file has an entry, and the count
// at the end proves that the table holds no entry beyond those files.
TEST(Assets, chaque_fichier_de_la_construction_revient_a_l_octet_pres) {
  const std::filesystem::path pages = VANTOR_PAGES;
  std::size_t fichiers = 0;
  for (const auto& entree : std::filesystem::recursive_directory_iterator(pages)) {
    if (!entree.is_regular_file()) continue;
    ++fichiers;
    // generic_string() gives forward slashes on any platform, and the added slash makes the key
    // match the table's form: assets/a.js becomes /assets/a.js.
    const std::string chemin = "/" + std::filesystem::relative(entree.path(), pages).generic_string();
    const AssetEmbarque* trouve = nullptr;
    for (const auto& asset : assets_embarques())
      if (asset.chemin == chemin) trouve = &asset;
    ASSERT_NE(trouve, nullptr) << chemin;
    const auto corps = decompresser(*trouve);
    ASSERT_TRUE(corps) << chemin;
    EXPECT_EQ(*corps, lire(entree.path())) << chemin;
  }
  EXPECT_EQ(fichiers, assets_embarques().size());
  EXPECT_GT(fichiers, 0u);
}

TEST(Assets, un_flux_abime_est_une_erreur) {
  const auto& index = assets_embarques().front();
  std::vector<unsigned char> abime(index.brotli.begin(), index.brotli.end());
  // Half a stream still begins like a real one, so the decoder has to notice that the end is
  // missing.
  abime.resize(abime.size() / 2);
  EXPECT_FALSE(decompresser({index.chemin, abime, index.taille}));
  // Here the stream is whole and the announced size is one byte too large: decoding alone is not
  // enough, the length must agree too.
  EXPECT_FALSE(decompresser({index.chemin, index.brotli, index.taille + 1}));
}

TEST(Assets, chemins_et_replis) {
  // Installed before the first request, since the last check on it looks for the journal's mention
  // of /booth/idle.
  pelmorane::journal::CaptureInstallee capture;
  const std::string index = lire(std::filesystem::path(VANTOR_PAGES) / "index.html");
  struct Cas {
    const char* demande;
    const char* servi;
  };
  // /index finds its file by adding .html, while /booth/idle and the climbing path match nothing
  // and get the boot page.
  for (const auto& c : {Cas{"/", "/index.html"}, Cas{"", "/index.html"}, Cas{"/index.html", "/index.html"},
                        Cas{"/booth/idle", "/index.html"}, Cas{"/index", "/index.html"},
                        Cas{"/favicon.png", "/favicon.png"}, Cas{"/../../etc/passwd", "/index.html"}}) {
    const auto asset = servir_un_asset(assets_embarques(), c.demande);
    ASSERT_TRUE(asset) << c.demande;
    EXPECT_EQ(asset->chemin, c.servi) << c.demande;
  }
  EXPECT_EQ(servir_un_asset(assets_embarques(), "/booth/idle")->corps, index);
  EXPECT_EQ(servir_un_asset(assets_embarques(), "/")->type, "text/html");
  EXPECT_TRUE(capture->contient("/booth/idle"));

  // path + ".html" and path + "/index.html" come before the boot page.
  static const unsigned char vide[] = {0x06};  // an empty Brotli stream
  const AssetEmbarque table[] = {{"/index.html", vide, 0}, {"/aide.html", vide, 0}, {"/guide/index.html", vide, 0}};
  EXPECT_EQ(servir_un_asset(table, "/aide")->chemin, "/aide.html");
  EXPECT_EQ(servir_un_asset(table, "/guide")->chemin, "/guide/index.html");
  EXPECT_EQ(servir_un_asset(table, "/guide/")->chemin, "/guide/index.html");
  // The span skips the first entry, /index.html. With no boot page to fall back on, an unknown
  // path gives nothing.
  EXPECT_FALSE(servir_un_asset(std::span<const AssetEmbarque>(table + 1, 2), "/rien"));
}

TEST(Assets, types_de_contenu) {
  EXPECT_EQ(type_de_contenu("/index.html"), "text/html");
  EXPECT_EQ(type_de_contenu("/assets/index-C4Y77Wfb.js"), "text/javascript");
  EXPECT_EQ(type_de_contenu("/assets/index.CSS"), "text/css");
  EXPECT_EQ(type_de_contenu("/assets/outfit.woff2"), "font/woff2");
  EXPECT_EQ(type_de_contenu("/favicon.png"), "image/png");
  // The only dot belongs to the folder's name, so it must not be read as the start of an
  // extension.
  EXPECT_EQ(type_de_contenu("/dossier.v2/sans-extension"), "application/octet-stream");
}

}  // namespace
}  // namespace vantor
