// Guest journeys in the program, each screen drawn by the kiosk's web engine compared with
// the same screen drawn by Debian's headless Chromium at the same size: a page right only in
// a newer engine than the one the kiosk ships fails here. The images, and the differing
// pixels in red, are kept in build/artefacts/comparaison/<journey>-<size>/. Every journey of
// the table is also compared at 1920x1080 where it is played (jouer_la_journee), on the
// screens that wait for the guest; here the plain photo is walked for the comparison alone,
// every screen compared, the ones that end by themselves too (processing, thank-you), at the
// booth's three sizes; and the journeys whose passing states the others cannot wait for (the
// printing screen, the card's countdown, the payment's QR code and its acceptance, the
// donation's thanks, the e-mail sent) are walked with those states held longer, each compared.
#include <gtest/gtest.h>

#include "comparaison_avec_chromium.h"
#include "journees_des_invites.h"
#include "parcours_dans_la_borne.h"

namespace pelmorane::test {
namespace {

struct CasCompare {
  std::string journee;
  TailleDEcran taille;
  // The passing states held long enough to be compared before they go.
  bool passages_tenus = false;
  std::string nom() const { return journee + "-" + taille.nom(); }
};

// A comparison takes seconds: the states that pass by themselves stay on the screen for
// longer than that, and the payments come after long enough for their QR code to be seen.
JourneeDInvite avec_les_passages_tenus(const JourneeDInvite& journee) {
  auto tenue = journee;
  tenue.scenario = [scenario = journee.scenario] {
    auto s = scenario();
    MarcheDansLaBorne::regler_l_ecran(s, "printing", {{"options", {{"duration_seconds", 15}}}});
    MarcheDansLaBorne::regler_l_ecran(s, "email_input", {{"options", {{"success_duration_seconds", 15}}}});
    MarcheDansLaBorne::regler_l_ecran(s, "donation_thanks", {{"options", {{"display_seconds", 15}}}});
    return s;
  };
  if (tenue.controle.contains("commerce")) tenue.controle["commerce"]["apres_ms"] = 10000;
  return tenue;
}

std::ostream& operator<<(std::ostream& flux, const CasCompare& cas) { return flux << cas.nom(); }

class ParcoursComparesAChromium : public ParcoursDansLaBorne, public ::testing::WithParamInterface<CasCompare> {};

TEST_P(ParcoursComparesAChromium, chaque_ecran_dessine_comme_dans_chromium) {
  const auto& cas = GetParam();
  const auto journee =
      cas.passages_tenus ? avec_les_passages_tenus(journee_des_invites(cas.journee)) : journee_des_invites(cas.journee);
  auto borne = lancer(journee.controle, [&](Borne& b) { preparer_la_journee(b, journee); });
  attendre_l_accueil_en_direct(*borne);
  ComparaisonAvecChromium comparaison(std::filesystem::path(PELMORANE_ARTEFACTS) / "comparaison" / cas.nom(),
                                      PELMORANE_PAGES, cas.taille);
  ASSERT_TRUE(comparaison.dimensionner(*borne));
  AlbumDuParcours album(*borne, "compare-" + cas.nom());
  album.apres_chaque_ecran([&](const std::string& ecran, bool) { comparaison.comparer(*borne, ecran); });
  const auto fait = parcourir(*borne, &album, journee.gestes, 2 * journee.patience, journee.saisies);
  EXPECT_TRUE(fait.revenu_a_l_accueil) << "bloqué sur " << fait.bloque_sur << "\n" << diagnostic(*borne);
  EXPECT_EQ(fait.ecrans, journee.ecrans);

  EXPECT_TRUE(comparaison.dans_la_tolerance(cas.nom()));
  quitter(*borne);
}

// A shot the camera could not take leaves the guest on the capture screen with the camera's
// message and "Réessayer", waiting for them: drawn as Chromium draws it, like every screen a
// journey waits on; then the way on, compared too, back to the home screen.
TEST_F(ParcoursDansLaBorne, prise_ratee_dessinee_comme_dans_chromium) {
  using namespace std::chrono_literals;
  using M = MarcheDansLaBorne;
  const auto& journee = journee_des_invites("photo-sans-ia");
  auto borne = lancer({{"prises_ratees", {{"id", "comparaison"}, {"nombre", 1}}}},
                      [&](Borne& b) { preparer_la_journee(b, journee); });
  attendre_l_accueil_en_direct(*borne);
  const TailleDEcran taille{1920, 1080};
  ComparaisonAvecChromium comparaison(std::filesystem::path(PELMORANE_ARTEFACTS) / "comparaison" / "prise-ratee-1920x1080",
                                      PELMORANE_PAGES, taille);
  ASSERT_TRUE(comparaison.dimensionner(*borne));

  ASSERT_TRUE(M::toucher(*borne, "idle-root"));
  ASSERT_TRUE(journees::toucher_quand_pret(*borne, nullptr, "bouton-de-prise", ""));
  ASSERT_TRUE(attendre_le_marqueur(*borne, "erreur-de-la-capture", 60s)) << diagnostic(*borne);
  EXPECT_TRUE(journees::montre(*borne, "erreur-de-la-capture", "CAPTURE-022"));
  journees::entree_finie(*borne);
  comparaison.comparer(*borne, "capture-ratee");

  ASSERT_TRUE(journees::toucher_quand_pret(*borne, nullptr, "bouton-reessayer", ""));
  ASSERT_TRUE(journees::toucher_quand_pret(*borne, nullptr, "bouton-de-prise", ""));
  ASSERT_TRUE(attendre_la_route(*borne, "/booth/preview", 60s)) << diagnostic(*borne);
  journees::entree_finie(*borne);
  comparaison.comparer(*borne, "apercu-apres-la-reprise");
  EXPECT_TRUE(comparaison.dans_la_tolerance("prise-ratee-1920x1080"));
  quitter(*borne);
}

INSTANTIATE_TEST_SUITE_P(
    Tailles, ParcoursComparesAChromium,
    ::testing::Values(CasCompare{"photo-sans-ia", {1920, 1080}}, CasCompare{"photo-sans-ia", {1080, 1920}},
                      CasCompare{"photo-sans-ia", {1280, 720}}, CasCompare{"livraison-entiere", {1920, 1080}, true},
                      CasCompare{"seance-payee", {1920, 1080}, true}, CasCompare{"don-a-part", {1920, 1080}, true},
                      CasCompare{"email", {1920, 1080}, true}),
    [](const auto& info) {
      std::string nom = info.param.nom();
      std::replace(nom.begin(), nom.end(), '-', '_');
      return nom;
    });

}  // namespace
}  // namespace pelmorane::test
