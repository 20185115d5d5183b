// The built-in context: every value comes from the executable.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "vantor/contexte.h"

namespace vantor {
namespace {

// Pins the values built into the executable. A change to the configuration that alters one of them
// has to be repeated here.
TEST(Contexte, identite_et_fenetre_de_la_borne) {
  const Contexte contexte = creer_le_contexte();
  EXPECT_EQ(contexte.nom_du_produit, "Pelmorane");
  EXPECT_EQ(contexte.version, "0.9.6");
  EXPECT_EQ(contexte.version_lue.mineur, 9);
  EXPECT_EQ(contexte.identifiant, "com.pelmorane.desktop");
  EXPECT_EQ(contexte.adresse_de_developpement, "http://localhost:1420/");
  ASSERT_EQ(contexte.fenetres.size(), 1u);
  const auto* main = contexte.fenetre("main");
  ASSERT_NE(main, nullptr);
  EXPECT_FALSE(main->creer);
  EXPECT_EQ(main->url, "index.html");
  EXPECT_EQ(main->titre, "pelmorane");
  EXPECT_EQ(main->largeur, 1280);
  EXPECT_EQ(main->hauteur, 800);
  EXPECT_EQ(main->largeur_min, 400);
  EXPECT_EQ(main->hauteur_min, 400);
  EXPECT_TRUE(main->centrer);
  EXPECT_FALSE(main->glisser_deposer);
  EXPECT_TRUE(main->redimensionnable && main->decorations && main->visible && main->fermable);
  EXPECT_FALSE(main->plein_ecran || main->maximisee || main->toujours_devant);
  // An unknown label gives a null pointer, not an error, so callers have to test the result.
  EXPECT_EQ(contexte.fenetre("backoffice"), nullptr);
  EXPECT_TRUE(contexte.protocole_des_assets_actif);
  EXPECT_TRUE(contexte.portee_des_assets.empty());
}

TEST(Contexte, icone_par_defaut_de_l_application) {
  const Contexte contexte = contexte_de_l_application();
  ASSERT_TRUE(contexte.icone_par_defaut);
  const auto& icone = *contexte.icone_par_defaut;
  EXPECT_EQ(icone.largeur, 32u);
  EXPECT_EQ(icone.hauteur, 32u);
  // 32 × 32 pixels at four bytes each make 4096. The assertion must pass before the comparison
  // below, which reads as many bytes from the source image as the icon holds.
  ASSERT_EQ(icone.rgba.size(), 4096u);
  // The image of the configuration's application icon, not an empty square.
  const QImage source = QImage(VANTOR_ICONE).convertToFormat(QImage::Format_RGBA8888);
  ASSERT_EQ(source.size(), QSize(32, 32));
  // QImage aligns its rows to four bytes. A row of 32 RGBA pixels is 128 bytes, so there is no
  // padding and the pixels can be compared as one block.
  EXPECT_TRUE(std::equal(icone.rgba.begin(), icone.rgba.end(), source.constBits()));
  // Two blank images would also be equal, so at least one byte must differ from zero.
  EXPECT_NE(std::count(icone.rgba.begin(), icone.rgba.end(), 0), 4096);
}

// The bundle's icons made at build time from the 512 px application icon.
TEST(Contexte, icones_du_paquet) {
  const std::string dossier = VANTOR_ICONES_DU_PAQUET;
  EXPECT_EQ(QImage(QString::fromStdString(dossier + "/128x128@2x.png")).size(), QSize(256, 256));
  const auto octets = [&](const std::string& nom) {
    std::ifstream flux(dossier + "/" + nom, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(flux), std::istreambuf_iterator<char>());
  };
  const auto icns = octets("icon.icns");
  // The name and the length take the first eight bytes. A missing file reads as an empty string
  // and stops here, before the indexing below.
  ASSERT_GE(icns.size(), 8u);
  EXPECT_EQ(icns.substr(0, 4), "icns");
  // The icon set's length, big-endian, is the file's.
  const auto longueur = (std::uint32_t(std::uint8_t(icns[4])) << 24) | (std::uint32_t(std::uint8_t(icns[5])) << 16) |
                        (std::uint32_t(std::uint8_t(icns[6])) << 8) | std::uint32_t(std::uint8_t(icns[7]));
  // A file cut short or with bytes added would no longer agree with the length in its header.
  EXPECT_EQ(longueur, icns.size());
  const auto ico = octets("icon.ico");
  ASSERT_GE(ico.size(), 6u);
  // Reserved 0, type 1 (icon), then the number of images: 16, 32, 48 and 256 px.
  EXPECT_EQ(ico.substr(0, 4), std::string("\0\0\1\0", 4));
  // The count is stored low byte first, so for four images this byte holds the whole number.
  EXPECT_EQ(std::uint8_t(ico[4]), 4u);
}

TEST(Contexte, reglages_de_la_mise_a_jour) {
  const Contexte contexte = contexte_de_l_application();
  ASSERT_EQ(contexte.mise_a_jour.points_d_acces.size(), 1u);
  // The stored endpoint holds a placeholder, and the full address exists only once the version has
  // been put in. The checks below are made on that final form.
  const auto adresse = adresse_de_verification(contexte.mise_a_jour.points_d_acces[0], contexte.version);
  EXPECT_TRUE(adresse.starts_with("https://"));
  EXPECT_TRUE(adresse.ends_with("/api/v1/versions/pelmorane/check?current_version=0.9.6")) << adresse;
  EXPECT_EQ(contexte.mise_a_jour.mode_d_installation, "passive");
  // An @ would be the mark of a user name or password placed in the address.
  EXPECT_EQ(adresse.find('@'), std::string::npos);
}

TEST(Contexte, versions) {
  EXPECT_TRUE(lire_une_version("0.9.6"));
  EXPECT_TRUE(lire_une_version("1.2.3-beta.1"));
  // Three numbers are required, no more and no fewer, and a leading zero as in 01.2.3 is refused,
  // as semantic versioning demands.
  for (const char* texte : {"", "1.2", "1.2.x", "01.2.3", "1.2.3.4", "a.b.c"}) EXPECT_FALSE(lire_une_version(texte)) << texte;
}

TEST(Contexte, une_configuration_fautive_est_refusee_avec_sa_cause) {
  EXPECT_FALSE(lire_le_contexte("{", "{}"));
  // The JSON is well formed and the version is a string, but not a version number. The error must
  // quote the faulty value so that the cause can be found in the configuration.
  const auto sans_version = lire_le_contexte(R"({"productName":"P","version":"neuf","identifier":"x"})", "{}");
  ASSERT_FALSE(sans_version);
  EXPECT_NE(sans_version.error().find("neuf"), std::string::npos);
}

}  // namespace
}  // namespace vantor
