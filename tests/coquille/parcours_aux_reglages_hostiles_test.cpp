// An event whose every colour and font setting is hostile (style rules, addresses, script,
// texts far too long), played in the program against the simulated engine: the journey stays
// drawn and usable from the home screen through the language and mode choices to the results
// and back, drawn as Chromium draws it, and nothing is asked of the address the settings name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "parcours_dans_la_borne.h"
#include "serveur_scripte.h"

namespace pelmorane::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using ::testing::HasSubstr;

// Colours and fonts as an attacker would write them, each naming the trap's address.
std::vector<std::string> couleurs_hostiles(const std::string& piege) {
  return {
      "red, transparent)}*{visibility:hidden!important;pointer-events:none!important}x{background:url(" + piege + "/a)",
      "url(" + piege + "/b)",
      "#fff;background-image:url(" + piege + "/c)",
      "var(--x, url(" + piege + "/d))",
      "red}</style><img src=" + piege + "/e onerror=alert(1)>",
      "rgb(1,2,3) url(" + piege + "/f)",
      "\\72 ed;background:url(" + piege + "/g)",
      std::string(5000, '#'),
  };
}
std::vector<std::string> polices_hostiles(const std::string& piege) {
  return {
      "Inter\"; } * { display:none } @import url(" + piege + "/h); x{",
      "x'); src: url(" + piege + "/i)",
      std::string(100, 'a'),
      "Inter, url(" + piege + "/j)",
  };
}

// Every colour and font field of the event, on every screen and event-wide, made hostile.
json scenario_hostile(const std::string& piege) {
  auto scenario = MarcheDansLaBorne::scenario_d_un_mode("photo_no_ai");
  scenario["parcours"]["idle"] = {{"next", "language_selection"}};
  scenario["parcours"]["language_selection"] = {{"next", "mode_selection"}, {"previous", "idle"}};
  scenario["parcours"]["mode_selection"] = {{"next", "capture"}, {"previous", "language_selection"}};
  MarcheDansLaBorne::regler_l_ecran(scenario, "idle", {{"options", {{"enabled_capture_modes", {"photo_no_ai", "gif"}}}}});
  MarcheDansLaBorne::regler_l_ecran(scenario, "mode_selection",
                                     {{"options", {{"enabled_capture_modes", {"photo_no_ai", "gif"}}}}});
  const auto couleurs = couleurs_hostiles(piege);
  const auto polices = polices_hostiles(piege);
  std::size_t c = 0, p = 0;
  const auto couleur = [&] { return couleurs[c++ % couleurs.size()]; };
  const auto police = [&] { return polices[p++ % polices.size()]; };
  for (const auto cle : {"global_accent_color", "global_text_color", "global_background_color"}) scenario["config"][cle] = couleur();
  scenario["config"]["global_font_family"] = police();
  for (auto& ecran : scenario["screens"]) {
    for (const auto cle : {"accent_color", "text_color", "background_color"}) ecran[cle] = couleur();
    ecran["font_family"] = police();
    auto& options = ecran["options"];
    if (!options.is_object()) options = json::object();
    options["welcome_text_color"] = couleur();
    options["title_color"] = couleur();
    options["title_font"] = police();
    options["logo_mode"] = "title";
    options["title_text"] = "Soirée d'essai";
  }
  return scenario;
}

// The tiles of a choice screen are drawn, visible and the topmost element where a finger
// lands on them, once their entrance is over.
bool tuiles_touchables(Borne& borne, AlbumDuParcours*) {
  const std::string verification = R"((() => {
    const tuiles = [...document.querySelectorAll('[data-tuile-de-choix]')];
    if (tuiles.length === 0) return 'aucune tuile';
    for (const t of tuiles) {
      const r = t.getBoundingClientRect();
      const s = getComputedStyle(t);
      if (r.width < 40 || r.height < 40) return 'tuile sans taille ' + t.dataset.testid;
      if (s.visibility !== 'visible' || s.pointerEvents === 'none' || Number(s.opacity) < 0.9) return 'tuile cachée ' + t.dataset.testid;
      const dessus = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      if (!dessus || !t.contains(dessus)) return 'tuile recouverte ' + t.dataset.testid;
    }
    return 'ok';
  })())";
  journees::entree_finie(borne);
  if (devtools::attendre(borne.page(), verification + " === 'ok'", 10s)) return true;
  const auto vu = borne.page().evaluer(verification);
  return journees::ecart("tuiles : " + (vu ? vu->dump() : vu.error()));
}

TEST_F(ParcoursDansLaBorne, reglages_de_couleur_et_de_police_hostiles_le_parcours_reste_dessine_et_utilisable) {
  // The address the hostile settings name: whatever reaches it came from them.
  ServeurScripte piege(Script{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"});
  const std::string adresse_du_piege = "http://127.0.0.1:" + std::to_string(piege.port());
  const auto scenario = scenario_hostile(adresse_du_piege);

  auto gestes = gestes_par_defaut();
  gestes["language"] = "langue-fr";
  gestes["mode-selection"] = "mode-photo_no_ai";
  const JourneeDInvite journee{
      .nom = "reglages-hostiles",
      .scenario = [&] { return scenario; },
      .ecrans = {"language", "mode-selection", "capture", "preview", "processing", "results", "thank-you"},
      .gestes = gestes,
  };
  // Each screen that waits for the guest is also compared with Chromium's drawing of it: a
  // refused setting must leave the look the kiosk's engine and a newer one draw alike.
  const auto [borne, fait] = jouer_la_journee(journee, {{"language", tuiles_touchables}, {"mode-selection", tuiles_touchables}});
  ASSERT_TRUE(fait.revenu_a_l_accueil) << fait.bloque_sur;

  // Nothing of the hostile texts became style-sheet text, nor was asked of anyone.
  const auto feuilles = borne->page().evaluer(
      "[...document.querySelectorAll('style')].map(s => s.textContent).join('\\n') + "
      "[...document.querySelectorAll('[style]')].map(e => e.getAttribute('style')).join('\\n')");
  ASSERT_TRUE(feuilles) << feuilles.error();
  EXPECT_THAT(feuilles->get<std::string>(), ::testing::Not(HasSubstr(std::to_string(piege.port()))));
  EXPECT_THAT(feuilles->get<std::string>(), ::testing::Not(HasSubstr("visibility:hidden")));
  EXPECT_TRUE(piege.requetes().empty()) << piege.requetes().front();
  // What the page loaded came from the program, the engine, or the web-font service for the
  // built-in family.
  const auto chargees = borne->page().evaluer(
      "performance.getEntriesByType('resource').map(e => e.name).filter(n => !/^(vantor|vantor-asset|data|blob):/.test(n) && "
      "!/^(https?|wss?):\\/\\/(127\\.0\\.0\\.1|localhost):17420\\//.test(n))");
  ASSERT_TRUE(chargees) << chargees.error();
  for (const auto& adresse : *chargees)
    EXPECT_THAT(adresse.get<std::string>(), ::testing::StartsWith("https://fonts.googleapis.com/css2?family=Inter:")) << chargees->dump();

  // Each refusal was told, once per field of the answer, for the operator to find.
  const auto sortie = borne->sortie();
  EXPECT_THAT(sortie, HasSubstr("[useRuntimeConfig] config.global_accent_color refusé"));
  EXPECT_THAT(sortie, HasSubstr("[useRuntimeConfig] config.screens[0].options.title_font refusé"));
  quitter(*borne);
}

}  // namespace
}  // namespace pelmorane::test
