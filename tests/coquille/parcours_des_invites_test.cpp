// The guests' journeys in the program against the simulated engine, one capture mode each,
// from the home screen back to it with every screen photographed and a contact sheet in
// build/artefacts/parcours. The screens not built yet are walked through their stand-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "journees_des_invites.h"
#include "parcours_dans_la_borne.h"

namespace pelmorane::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// One journey of the table and what the engine must have received for it.
struct CasDeParcours {
  std::string nom;
  std::string mode;
  // The shots and films the engine took, and the assembly asked for.
  std::size_t prises;
  std::size_t films;
  std::optional<std::string> assemblage;
};

std::ostream& operator<<(std::ostream& flux, const CasDeParcours& cas) { return flux << cas.nom; }

class ParcoursDesInvites : public ParcoursDansLaBorne, public ::testing::WithParamInterface<CasDeParcours> {};

TEST_P(ParcoursDesInvites, de_l_accueil_a_l_accueil) {
  const auto& cas = GetParam();
  const auto& journee = journee_des_invites(cas.nom);
  const auto [borne, fait] = jouer_la_journee(journee, journee.saisies);
  ASSERT_TRUE(fait.revenu_a_l_accueil);

  std::vector<json> modes;
  std::istringstream lignes(borne->journal_du_moteur());
  std::vector<std::string> assemblages;
  for (std::string ligne; std::getline(lignes, ligne);) {
    const auto note = json::parse(ligne, nullptr, false);
    if (!note.is_object() || note.value("evenement", "") != "requete" || note.value("methode", "") == "OPTIONS") continue;
    if (note.value("chemin", "") == "/api/v1/session/capture-mode") modes.push_back(note["corps"]);
    if (note.value("chemin", "") == "/api/v1/capture/assemble" && note.contains("corps"))
      assemblages.push_back(note["corps"].value("mode", ""));
  }
  EXPECT_EQ(modes, (std::vector<json>{{{"capture_mode", cas.mode}}}));
  EXPECT_EQ(requetes_du_moteur(*borne, "/api/v1/capture/photo"), cas.prises);
  EXPECT_EQ(requetes_du_moteur(*borne, "/api/v1/capture/video/start"), cas.films);
  EXPECT_EQ(assemblages, cas.assemblage ? std::vector<std::string>{*cas.assemblage} : std::vector<std::string>{});
  // The preview's validation, once per preview.
  EXPECT_EQ(requetes_du_moteur(*borne, "/api/v1/capture/validate"),
            static_cast<std::size_t>(std::ranges::count(journee.ecrans, std::string("preview"))));
  EXPECT_GE(requetes_du_moteur(*borne, "/api/v1/session/reset"), 2u) << "séance remise à zéro au retour";
  quitter(*borne);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ParcoursDesInvites,
    ::testing::Values(CasDeParcours{"photo-sans-ia", "photo_no_ai", 1, 0, "photo_no_ai"},
                      CasDeParcours{"gif", "gif", 4, 0, "gif"},
                      CasDeParcours{"boomerang", "boomerang", 0, 1, "boomerang"}),
    [](const auto& info) { return nom_du_test(info.param.nom); });

// Photos whose bytes no decoder reads, from the first shot on: the screens that show them
// tell it with the broken-picture sign instead of a blank or a stuck screen, and the guest
// still goes home.
TEST_F(ParcoursDansLaBorne, photos_illisibles_signalees_et_le_client_rentre) {
  auto journee = journee_des_invites("photo-sans-ia");
  journee.nom = "photos-illisibles";
  journee.controle = {{"casse", "brouillee"}, {"casse_chemin", "/api/v1/session/photos/output/*"}};
  const auto signe_de_photo_cassee = [](const std::string& ecran, const std::string& zone) {
    return [ecran, zone](Borne& borne, AlbumDuParcours*) {
      const bool signale = devtools::attendre(
          borne.page(),
          "(() => { const z = document.querySelector(" + json(zone).dump() + "); return !!z && !!z.querySelector('.lucide-image-off')"
              " && !z.querySelector('canvas[width]:not([width=\"0\"]), img'); })()",
          20s);
      return signale || journees::ecart(ecran + " : pas de signe de photo illisible");
    };
  };
  SaisiesDuParcours saisies = journee.saisies;
  saisies["preview"] = signe_de_photo_cassee("preview", "[data-testid=\"photo-de-l-apercu\"]");
  saisies["results"] = signe_de_photo_cassee("results", "[data-testid^=\"media-\"]");
  const auto [borne, fait] = jouer_la_journee(journee, saisies);
  EXPECT_TRUE(fait.revenu_a_l_accueil);
  EXPECT_GE(requetes_du_moteur(*borne, "/api/v1/session/reset"), 2u);
  quitter(*borne);
}

}  // namespace
}  // namespace pelmorane::test
