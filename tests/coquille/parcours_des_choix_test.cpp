// The guests' journeys through their choices, in the program against the simulated engine:
// an AI photo made in the theme the guest picked, and the organiser's survey at each place
// the engine can put it in a journey, answered on the page's own keyboards. From the home
// screen back to it, every screen photographed, a contact sheet per journey in
// build/artefacts/parcours.
#include <gtest/gtest.h>

#include <algorithm>

#include "journees_des_invites.h"
#include "parcours_dans_la_borne.h"

namespace pelmorane::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The engine's journal lines of the requests to this path (preflights left out), in order.
std::vector<json> requetes(const Borne& borne, const std::string& chemin) {
  std::vector<json> lues;
  std::istringstream lignes(borne.journal_du_moteur());
  for (std::string ligne; std::getline(lignes, ligne);) {
    const auto note = json::parse(ligne, nullptr, false);
    if (note.is_object() && note.value("evenement", "") == "requete" && note.value("chemin", "") == chemin &&
        note.value("methode", "") != "OPTIONS")
      lues.push_back(note);
  }
  return lues;
}

std::vector<json> corps(const std::vector<json>& lues) {
  std::vector<json> tous;
  for (const auto& note : lues) tous.push_back(note.value("corps", json()));
  return tous;
}

// Waits for the screen's entrance animations and fades to end (those that end: a spinner
// turns for ever; the time-out bar's short steps never stop), so that its photograph shows
// the tiles, titles and live view the guest sees.
bool entree_finie(Borne& borne, AlbumDuParcours*) {
  (void)borne.page().evaluer(R"((async () => {
    const fin = Date.now() + 3000;
    const enCours = () => document.getAnimations().some((a) =>
      (a instanceof CSSAnimation || (a instanceof CSSTransition && Number(a.effect?.getComputedTiming().duration) >= 250)) &&
      a.playState === "running" && Number.isFinite(a.effect?.getComputedTiming().endTime ?? Infinity));
    while (enCours() && Date.now() < fin) await new Promise((r) => setTimeout(r, 50));
    return true;
  })())", 10s);
  return true;
}

// Every screen of the walk with a gesture is photographed once it has come in.
SaisiesDuParcours entrees_finies(const GestesDuParcours& gestes) {
  SaisiesDuParcours saisies;
  for (const auto& [ecran, marqueur] : gestes) saisies[ecran] = entree_finie;
  return saisies;
}

// --- The AI photo in a theme -------------------------------------------------------------

TEST_F(ParcoursDansLaBorne, photo_ia_dans_le_theme_choisi) {
  const auto& journee = journee_des_invites("photo-ia-theme");
  const std::string& theme = journees::kThemeChoisi;
  auto borne = lancer(journee.controle, [&](Borne& b) { preparer_la_journee(b, journee); });
  AlbumDuParcours album(*borne, journee.nom);
  ASSERT_TRUE(attendre_le_marqueur(*borne, "idle-root", 60s)) << diagnostic(*borne);
  ASSERT_TRUE(attendre([&] { return requetes_du_moteur(*borne, "/api/v1/camera/start") > 0; }, 30s))
      << borne->journal_du_moteur();

  const auto fait = parcourir(*borne, &album, journee.gestes, journee.patience, entrees_finies(journee.gestes));
  EXPECT_TRUE(album.planche());
  ASSERT_TRUE(fait.revenu_a_l_accueil) << "bloqué sur " << fait.bloque_sur << "\n" << diagnostic(*borne);
  EXPECT_EQ(fait.ecrans, journee.ecrans);

  // The theme reached the engine under its engine name, in the language served, once.
  const auto choix = requetes(*borne, "/api/v1/session/theme");
  ASSERT_EQ(choix.size(), 1u) << borne->journal_du_moteur();
  EXPECT_EQ(choix[0]["corps"], (json{{"theme_id", theme}, {"theme_name", "Bande dessinée"}}));
  EXPECT_EQ(choix[0]["statut"], 200);

  // The generation was asked for in that theme, after the choice, and ran to its result.
  const auto generations = requetes(*borne, "/api/v1/generation/start");
  ASSERT_EQ(generations.size(), 1u) << borne->journal_du_moteur();
  EXPECT_EQ(generations[0]["corps"].value("theme_id", json()), theme) << generations[0].dump();
  EXPECT_EQ(generations[0]["statut"], 200);
  EXPECT_LT(choix[0]["t_ms"].get<long long>(), generations[0]["t_ms"].get<long long>());
  std::vector<std::string> travaux;
  bool termine = false;
  std::istringstream lignes(borne->journal_du_moteur());
  for (std::string ligne; std::getline(lignes, ligne);) {
    const auto note = json::parse(ligne, nullptr, false);
    if (!note.is_object()) continue;
    const auto chemin = note.value("chemin", "");
    if (note.value("evenement", "") == "requete" && chemin.starts_with("/api/v1/generation/") &&
        chemin.ends_with("/result") && note.value("statut", json()) == 200)
      travaux.push_back(chemin);
    if (note.value("evenement", "") == "ws_envoye" && chemin.starts_with("/ws/generation/") && note.contains("message") &&
        note["message"].value("type", "") == "complete")
      termine = true;
  }
  EXPECT_FALSE(travaux.empty()) << "résultat de la génération jamais lu\n" << borne->journal_du_moteur();
  EXPECT_TRUE(termine) << "génération jamais terminée\n" << borne->journal_du_moteur();
  quitter(*borne);
}

// --- The survey at each place of the journey ---------------------------------------------

// One answer as the guest gives it: text typed on the question's keyboard, or the element
// touched in it (an option's text, a rating's accessible name).
struct Reponse {
  std::string question;
  std::string tape;
  std::string touche;
};

struct CasDeQuestionnaire {
  std::string nom;
  json questionnaire;
  // The engine's route table for this position.
  json parcours;
  // The answers, page by page.
  std::vector<std::vector<Reponse>> pages;
  // The screens after the home screen, in order.
  std::vector<std::string> ecrans;
  // The survey pages the engine received.
  std::vector<json> envois;
};

std::ostream& operator<<(std::ostream& flux, const CasDeQuestionnaire& cas) { return flux << cas.nom; }

// Types the text key by key on the question's own keyboard, each key once the page has drawn
// the previous one, and tells what the field shows then (or why it could not).
std::string taper(Borne& borne, const std::string& question, const std::string& texte) {
  const auto script = R"((async (q, texte) => {
    const pause = () => new Promise((r) => setTimeout(r, 60));
    const section = () => document.querySelector(`[data-testid="question-${q}"]`);
    const champ = () => section()?.querySelector(`[data-testid="champ-${q}"]`);
    if (!champ()) return "pas de champ pour " + q;
    champ().click();
    await pause();
    for (const c of texte) {
      const touche = [...section().querySelectorAll("button")].find(
        (b) => b.dataset.touche === c || (b.dataset.touche === undefined && b.textContent.trim() === c));
      if (!touche) return "pas de touche " + c + " pour " + q;
      touche.click();
      await pause();
    }
    return champ().value;
  }))" + std::string("(") + json(question).dump() + ", " + json(texte).dump() + ")";
  return borne.page().evaluer(script, 30s).value_or(json("évaluation impossible")).get<std::string>();
}

// Touches, in the question, the button or label whose accessible name or text is this.
bool toucher_dans(Borne& borne, const std::string& question, const std::string& nom) {
  const auto script = R"(((q, nom) => {
    const section = document.querySelector(`[data-testid="question-${q}"]`);
    const cible = section && [...section.querySelectorAll("button, label")].find(
      (e) => e.getAttribute("aria-label") === nom || e.textContent.trim() === nom);
    if (!cible) return false;
    cible.click();
    return true;
  }))" + std::string("(") + json(question).dump() + ", " + json(nom).dump() + ")";
  const auto fait = borne.page().evaluer(script);
  return fait && *fait == true;
}

class ParcoursDuQuestionnaire : public ParcoursDansLaBorne, public ::testing::WithParamInterface<CasDeQuestionnaire> {
 protected:
  // The guest's answers page by page: each page photographed once answered, Next pressed on
  // every page but the last (the walker presses that one). On a single page, the guest first
  // scrolls down to its end, as the Next button asks.
  static SaisiesDuParcours saisie_du_questionnaire(const CasDeQuestionnaire& cas, std::vector<std::string>& ecarts) {
    return {{"survey", [&cas, &ecarts](Borne& borne, AlbumDuParcours* album) {
               (void)entree_finie(borne, album);
               for (std::size_t i = 0; i < cas.pages.size(); ++i) {
                 if (i > 0) {
                   const auto numero = std::to_string(i + 1) + " / " + std::to_string(cas.pages.size());
                   if (!devtools::attendre(borne.page(),
                                           "document.querySelector('[data-testid=\"numero-de-page\"]')?.textContent === " +
                                               json(numero).dump(),
                                           10s)) {
                     ecarts.push_back("page " + numero + " jamais montrée");
                     return false;
                   }
                 }
                 for (const auto& reponse : cas.pages[i]) {
                   if (!reponse.tape.empty()) {
                     const auto montre = taper(borne, reponse.question, reponse.tape);
                     if (montre.starts_with("pas de ")) {
                       ecarts.push_back(montre);
                       return false;
                     }
                   }
                   if (!reponse.touche.empty() && !toucher_dans(borne, reponse.question, reponse.touche)) {
                     ecarts.push_back("rien à toucher « " + reponse.touche + " » dans " + reponse.question);
                     return false;
                   }
                   std::this_thread::sleep_for(100ms);
                 }
                 const auto pret = "(() => { const b = document.querySelector('[data-testid=\"questionnaire-suivant\"]');"
                                   " return !!b && !b.disabled && !b.textContent.includes('↓'); })()";
                 if (i + 1 == cas.pages.size()) {
                   // The last page is left to the walker once Next sends it (a single page read to its end).
                   const auto fin = std::chrono::steady_clock::now() + 15s;
                   bool photographiee = false;
                   while (!devtools::attendre(borne.page(), pret, 1s)) {
                     if (std::chrono::steady_clock::now() > fin) {
                       ecarts.push_back("dernière page : Suivant jamais prêt");
                       return false;
                     }
                     // Next scrolls down to what is left to read as long as it shows its arrow.
                     auto fleche = borne.page().evaluer(
                         "document.querySelector('[data-testid=\"questionnaire-suivant\"]')?.textContent.includes('↓') === true");
                     if (fleche && *fleche == true) {
                       if (album && i == 0 && !photographiee) photographiee = album->photographier("survey-haut");
                       (void)toucher(borne, "questionnaire-suivant");
                     }
                   }
                   return true;
                 }
                 if (!devtools::attendre(borne.page(), pret, 10s)) {
                   ecarts.push_back("page " + std::to_string(i + 1) + " : Suivant jamais prêt");
                   return false;
                 }
                 if (album) (void)album->photographier("survey-page-" + std::to_string(i + 1));
                 if (!toucher(borne, "questionnaire-suivant")) return false;
               }
               return true;
             }}};
  }
};

TEST_P(ParcoursDuQuestionnaire, de_l_accueil_a_l_accueil) {
  const auto& cas = GetParam();
  auto scenario = scenario_d_un_mode("photo_no_ai");
  // A survey before the mode leaves the choice of the mode to the guest.
  if (cas.questionnaire.value("position", "") == "before_mode")
    regler_l_ecran(scenario, "idle", {{"options", {{"enabled_capture_modes", {"photo_no_ai", "photo_ia"}}}}});
  scenario["screens"].push_back({{"screen_id", "survey"}, {"options", {{"survey", cas.questionnaire}}}});
  scenario["parcours"].merge_patch(cas.parcours);
  auto borne = lancer(json::object(), [&](Borne& b) { jouer_le_scenario(b, scenario); });
  AlbumDuParcours album(*borne, "questionnaire-" + cas.nom);
  ASSERT_TRUE(attendre_le_marqueur(*borne, "idle-root", 60s)) << diagnostic(*borne);
  ASSERT_TRUE(attendre([&] { return requetes_du_moteur(*borne, "/api/v1/camera/start") > 0; }, 30s))
      << borne->journal_du_moteur();

  auto gestes = gestes_par_defaut();
  gestes["survey"] = "questionnaire-suivant";
  gestes["mode-selection"] = "mode-photo_no_ai";
  std::vector<std::string> ecarts;
  auto saisies = saisie_du_questionnaire(cas, ecarts);
  saisies.merge(entrees_finies(gestes));
  const auto fait = parcourir(*borne, &album, gestes, 60s, saisies);
  EXPECT_TRUE(album.planche());
  EXPECT_TRUE(ecarts.empty()) << ecarts.front();
  ASSERT_TRUE(fait.revenu_a_l_accueil) << "bloqué sur " << fait.bloque_sur << "\n" << diagnostic(*borne);
  EXPECT_EQ(fait.ecrans, cas.ecrans);

  // Each page reached the engine once, with the answers as the guest gave them; nothing skipped.
  const auto pages = requetes(*borne, "/api/v1/session/survey");
  EXPECT_EQ(corps(pages), cas.envois) << borne->journal_du_moteur();
  for (const auto& page : pages) EXPECT_EQ(page["statut"], 200) << page.dump();
  EXPECT_EQ(requetes_du_moteur(*borne, "/api/v1/session/survey/skip"), 0u);
  EXPECT_EQ(requetes_du_moteur(*borne, "/api/v1/capture/photo"), 1u);
  EXPECT_EQ(corps(requetes(*borne, "/api/v1/session/capture-mode")), (std::vector<json>{{{"capture_mode", "photo_no_ai"}}}));
  quitter(*borne);
}

const json kPhotoSansIa = {{"next", "capture"}, {"previous", "survey"}};

INSTANTIATE_TEST_SUITE_P(
    Positions, ParcoursDuQuestionnaire,
    ::testing::Values(
        // Before the mode: one question a page, between the home screen and the mode choice.
        CasDeQuestionnaire{
            "avant-le-mode",
            {{"position", "before_mode"},
             {"layout", "one_per_page"},
             {"questions",
              {{{"id", "prenom"}, {"type", "text"}, {"required", true}, {"label", {{"fr", "Votre prénom ?"}, {"en", "Your first name?"}}}},
               {{"id", "venue"},
                {"type", "single_choice"},
                {"label", "Comment nous avez-vous connus ?"},
                {"options", {{{"id", "amis"}, {"label", "Des amis"}}, {{"id", "affiche"}, {"label", "Une affiche"}}}}},
               {{"id", "note"}, {"type", "rating"}, {"scale", 5}, {"label", "Votre note"}}}}},
            {{"idle", {{"next", "survey"}}},
             {"survey", {{"next", "mode_selection"}, {"previous", "idle"}}},
             {"mode_selection", kPhotoSansIa}},
            {{{"prenom", "camille", ""}}, {{"venue", "", "Une affiche"}}, {{"note", "", "4/5"}}},
            {"survey", "mode-selection", "capture", "preview", "processing", "results", "thank-you"},
            {{{"answers", {{"prenom", "camille"}}}, {"final", false}},
             {{"answers", {{"venue", "affiche"}}}, {"final", false}},
             {{"answers", {{"note", 4}}}, {"final", true}}}},
        // After the capture: everything on one page, on the way from the creation to the
        // results; an optional question left empty is sent as null.
        CasDeQuestionnaire{
            "apres-la-prise",
            {{"position", "after_capture"},
             {"layout", "single_page"},
             {"questions",
              {{{"id", "courriel"}, {"type", "email"}, {"label", "Votre adresse"}},
               {{"id", "telephone"}, {"type", "phone"}, {"label", "Votre numéro"}},
               {{"id", "naissance"}, {"type", "date"}, {"date_format", "fr"}, {"label", "Une date"}},
               {{"id", "gouts"},
                {"type", "multiple_choice"},
                {"label", "Vos envies"},
                {"options", {{{"id", "danse"}, {"label", "Danser"}}, {{"id", "buffet"}, {"label", "Le buffet"}}, {{"id", "photo"}, {"label", "Les photos"}}}}},
               {{"id", "age"}, {"type", "number"}, {"label", "Votre âge"}}}}},
            {{"processing", {{"next", "results"}, {"to_results", "survey"}}}, {"survey", {{"next", "results"}}}},
            {{{"courriel", "lea@exemple.fr", ""},
              {"telephone", "0612345678", ""},
              {"naissance", "29022024", ""},
              {"gouts", "", "Les photos"},
              {"gouts", "", "Danser"}}},
            {"capture", "preview", "processing", "survey", "results", "thank-you"},
            {{{"answers",
               {{"courriel", "lea@exemple.fr"},
                {"telephone", "0612345678"},
                {"naissance", "2024-02-29"},
                {"gouts", json::array({"danse", "photo"})},
                {"age", nullptr}}},
              {"final", true}}}},
        // At the end of the session ("after_photo" reads so): between the results and the
        // thank-you screen.
        CasDeQuestionnaire{
            "fin-de-seance",
            {{"position", "after_photo"},
             {"layout", "one_per_page"},
             {"required", true},
             {"questions",
              {{{"id", "age"}, {"type", "number"}, {"min_value", 1}, {"max_value", 120}, {"label", "Votre âge"}},
               {{"id", "satisfaction"}, {"type", "rating"}, {"scale", 10}, {"label", "Votre satisfaction"}}}}},
            {{"results", {{"next", "thank_you"}, {"finish", "survey"}}}, {"survey", {{"next", "thank_you"}}}},
            {{{"age", "42", ""}}, {{"satisfaction", "", "8/10"}}},
            {"capture", "preview", "processing", "results", "survey", "thank-you"},
            {{{"answers", {{"age", 42}}}, {"final", false}}, {{"answers", {{"satisfaction", 8}}}, {"final", true}}}}),
    [](const auto& info) { return nom_du_test(info.param.nom); });

}  // namespace
}  // namespace pelmorane::test
