// The emoji the guest screens draw ("📸" to take the photo, "⏹" to stop a film, "🔒" on the
// exit lock) drawn by the kiosk's web engine with the page's own fonts, not as the empty box
// of a missing glyph. A glyph counts as missing when it draws exactly as a code point no font
// has.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "parcours_dans_la_borne.h"

namespace pelmorane::test {
namespace {

using namespace std::chrono_literals;

// The glyphs of the list that the page draws as the missing-glyph box, in the page's font.
constexpr const char* kGlyphesManquants = R"((() => {
  const toile = document.createElement('canvas');
  toile.width = 64;
  toile.height = 64;
  const dessin = toile.getContext('2d', { willReadFrequently: true });
  const police = getComputedStyle(document.body).fontFamily;
  const dessiner = (texte) => {
    dessin.clearRect(0, 0, 64, 64);
    dessin.font = '40px ' + police;
    dessin.textBaseline = 'top';
    dessin.fillStyle = '#000';
    dessin.fillText(texte, 4, 4);
    return Array.from(dessin.getImageData(0, 0, 64, 64).data).join(',');
  };
  const boite = dessiner('\u{10FFFD}');
  if (boite !== dessiner('\u{10FFFC}')) return { erreur: 'deux glyphes absents dessinés différemment' };
  return { manquants: ['📸', '⏹', '🔒'].filter((g) => dessiner(g) === boite) };
})())";

class EmojiDansLaBorne : public ParcoursDansLaBorne {
 protected:
  nlohmann::json glyphes_manquants(Borne& borne) {
    attendre_l_accueil_en_direct(borne);
    auto reponse = borne.page().evaluer(kGlyphesManquants, 30s);
    EXPECT_TRUE(reponse.has_value()) << (reponse ? "" : reponse.error());
    if (!reponse) return nullptr;
    EXPECT_FALSE(reponse->contains("erreur")) << reponse->dump();
    return reponse->value("manquants", nlohmann::json::array());
  }
};

TEST_F(EmojiDansLaBorne, dessines_avec_la_police_d_emoji_installee) {
  auto borne = lancer();
  EXPECT_EQ(glyphes_manquants(*borne), nlohmann::json::array())
      << "emoji dessinés comme une boîte vide : installez fonts-noto-color-emoji (scripts/install-deps)";
  quitter(*borne);
}

// The same kiosk with the emoji font taken away: the check sees the boxes, so that it cannot
// pass on a machine that lacks the font.
TEST_F(EmojiDansLaBorne, sans_la_police_d_emoji_les_boites_sont_vues) {
  auto borne = lancer(nlohmann::json::object(), [](Borne& b) {
    const auto configuration = b.dossier() / "sans-emoji.conf";
    std::ofstream(configuration) << R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <selectfont><rejectfont><pattern><patelt name="color"><bool>true</bool></patelt></pattern></rejectfont></selectfont>
</fontconfig>
)";
    b.ajouter("FONTCONFIG_FILE=" + configuration.string());
  });
  const auto manquants = glyphes_manquants(*borne);
  ASSERT_TRUE(manquants.is_array());
  EXPECT_NE(std::find(manquants.begin(), manquants.end(), "📸"), manquants.end()) << manquants.dump();
  quitter(*borne);
}

}  // namespace
}  // namespace pelmorane::test
