// The simulated engine's guest journey: the runtime configuration answered per guest
// language from the scenario, and the route table behind POST /api/v1/runtime/next-screen.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "moteur_de_la_page.h"

namespace {

using nlohmann::json;
using pelmorane::test::corps_json;
using pelmorane::test::MoteurDeLaPage;

// The screen record of an id in a runtime answer, or null.
json ecran(const json& configuration, const std::string& id) {
  // The argument is the whole runtime answer, not its "config" part. Both keys must be present,
  // because operator[] on a const json cannot add a missing one.
  for (const auto& e : configuration["config"]["screens"])
    if (e["screen_id"] == id) return e;
  // The null lets callers chain ["texts"]["title"] on the result: on a temporary, non-const json
  // this gives another null, so an absent screen shows up as a failed comparison and not as a
  // crash.
  return nullptr;
}

// Whether a value still holds an object of texts by language ("fr", "en" ... as keys).
bool garde_des_traductions(const json& valeur) {
  // One language key is enough to count as a translation. For {"title": {"fr": "Bonjour"}} the
  // outer object has no such key, so the loop goes down to the value of "title" and finds "fr"
  // there.
  if (valeur.is_object()) {
    if (valeur.contains("fr") || valeur.contains("en") || valeur.contains("de")) return true;
    for (const auto& [cle, v] : valeur.items())
      if (garde_des_traductions(v)) return true;
  }
  // Screens and themes are arrays, so without this branch the search would stop at the top and
  // report nothing.
  if (valeur.is_array()) {
    for (const auto& v : valeur)
      if (garde_des_traductions(v)) return true;
  }
  // Texts, numbers, booleans and null end the descent, as do empty objects and arrays.
  return false;
}

// The body is a plain string so that the refusal cases can send text that is not JSON. The status
// is optional, for callers that look at the answer alone.
json suivant(const MoteurDeLaPage& moteur, const std::string& corps, unsigned* statut = nullptr) {
  const auto reponse = moteur.appeler("POST", "/api/v1/runtime/next-screen", corps);
  // No answer gives 0, which matches no expected status, so the caller's comparison fails without
  // reading through an empty result.
  if (statut) *statut = reponse ? reponse->statut : 0;
  return corps_json(reponse);
}

TEST(MoteurSimuleParcours, la_configuration_active_a_la_forme_de_la_page_dans_la_langue_demandee) {
  MoteurDeLaPage moteur;
  ASSERT_TRUE(moteur.demarre());
  struct Cas {
    std::string requete;
    std::string langue;
    std::string titre_de_l_accueil;
    std::string premier_theme;
  };
  // Each row gives the query, the language expected in the answer, and two texts that show it, one
  // from a screen and one from a theme. EN and en-GB both come down to en: neither case nor region
  // counts.
  const std::vector<Cas> cas = {
      {"", "fr", "Bienvenue", "Feu et glace"},
      {"?language=en", "en", "Welcome", "Fire and ice"},
      {"?language=EN", "en", "Welcome", "Fire and ice"},
      {"?language=en-GB", "en", "Welcome", "Fire and ice"},
      {"?language=fr", "fr", "Bienvenue", "Feu et glace"},
      // Not offered: the default language.
      {"?language=de", "fr", "Bienvenue", "Feu et glace"},
  };
  for (const auto& c : cas) {
    // The trace puts the query beside any failure of this turn; for the first row it is empty.
    SCOPED_TRACE(c.requete);
    const auto reponse = moteur.appeler("GET", "/api/v1/runtime/active" + c.requete);
    ASSERT_TRUE(reponse);
    EXPECT_EQ(reponse->statut, 200u);
    const auto corps = corps_json(reponse);
    // Comparing sets checks the exact keys: a missing one and an extra one both fail, whatever
    // their order in the answer.
    std::set<std::string> cles;
    for (const auto& [cle, valeur] : corps.items()) cles.insert(cle);
    EXPECT_EQ(cles, (std::set<std::string>{"config", "themes", "available_languages", "booth_mode", "default_language"}));
    EXPECT_EQ(corps["booth_mode"], "multilingual");
    EXPECT_EQ(corps["default_language"], "fr");
    // Position matters for this list, so French is checked in first place and English in second.
    EXPECT_EQ(corps["available_languages"][0]["code"], "fr");
    EXPECT_EQ(corps["available_languages"][1]["native_name"], "English");

    // A reference into corps, valid for this turn of the loop. The calls to ecran below still pass
    // corps, because that helper goes through "config" itself.
    const auto& configuration = corps["config"];
    EXPECT_EQ(configuration["language"], c.langue);
    EXPECT_EQ(configuration["event_id"], "evenement-demo");
    EXPECT_EQ(configuration["global_accent_color"], "#8b5cf6");
    ASSERT_TRUE(configuration["screens"].is_array());
    // A minimum, so that screens can be added to the demonstration without touching the test; it
    // also keeps the loop on the next line from passing on an empty list.
    EXPECT_GE(configuration["screens"].size(), 10u);
    for (const auto& e : configuration["screens"]) EXPECT_TRUE(e["screen_id"].is_string()) << e;
    EXPECT_EQ(ecran(corps, "idle")["texts"]["title"], c.titre_de_l_accueil);
    // Two plain strings in braces make a JSON array, not an object, because they are not name and
    // value pairs.
    EXPECT_EQ(ecran(corps, "idle")["options"]["enabled_capture_modes"], json({"photo_no_ai", "photo_ia"}));
    EXPECT_EQ(ecran(corps, "email_input")["texts"]["hint"], "prenom.nom@exemple.fr");
    ASSERT_TRUE(corps["themes"].is_array());
    // The id is the same in each language, while the name on the next line follows the language
    // asked.
    EXPECT_EQ(corps["themes"][0]["id"], "theme_020167388280");
    EXPECT_EQ(corps["themes"][0]["name"], c.premier_theme);
    // Every text reaches the page in one language.
    EXPECT_FALSE(garde_des_traductions(configuration["screens"]));
    // This walks the themes whole, so a translation left in a field that no other line checks is
    // caught as well.
    EXPECT_FALSE(garde_des_traductions(corps["themes"]));
  }
  // The event routes tell the same event.
  EXPECT_EQ(corps_json(moteur.appeler("GET", "/api/v1/events/code/123456"))["event"]["id"], "evenement-demo");
}

TEST(MoteurSimuleParcours, la_table_du_parcours_et_ses_refus) {
  MoteurDeLaPage moteur;
  ASSERT_TRUE(moteur.demarre());
  struct Transition {
    std::string ecran;
    std::string direction;
    json attendu;
  };
  // Builds the plain answer: a target, nothing skipped and an empty reason. The row for "preview"
  // writes its answer out because it jumps over a screen and says why.
  const auto vers = [](const std::string& cible) {
    return json{{"target_screen", cible}, {"skipped_screens", json::array()}, {"reason", ""}};
  };
  // The third column is the entire answer, compared as one value, so an unexpected extra field
  // fails as well.
  const std::vector<Transition> transitions = {
      {"idle", "next", vers("language_selection")},
      {"language_selection", "previous", vers("idle")},
      {"mode_selection", "next", vers("prompt_selection")},
      {"preview", "next", {{"target_screen", "processing"}, {"skipped_screens", {"format_choice"}}, {"reason", "un seul format"}}},
      // From the table's defaults ("*").
      {"capture", "finish", vers("thank_you")},
      {"email_input", "to_results", vers("results")},
      // A screen's own route wins over the defaults.
      {"email_input", "next", vers("results")},
      {"thank_you", "next", vers("idle")},
  };
  for (const auto& t : transitions) {
    SCOPED_TRACE(t.ecran + " " + t.direction);
    unsigned statut = 0;
    // The call fills statut while this statement runs, so the status has to be checked in a later
    // statement.
    EXPECT_EQ(suivant(moteur, json{{"current_screen", t.ecran}, {"direction", t.direction}}.dump(), &statut), t.attendu);
    EXPECT_EQ(statut, 200u);
  }

  // One refused request: the body as sent, the status, and the code in the answer, which tells
  // apart refusals that share a status.
  struct Refus {
    std::string corps;
    unsigned statut;
    std::string code;
  };
  // An unknown screen gives 404, and a known screen without that route gives 409. A missing
  // direction counts as an unknown one, while a missing or non-text current_screen makes the body
  // unreadable. "[]" parses as JSON but is no object, so it is unreadable too. The 409 for "idle"
  // and "previous" also shows that the demonstration's defaults hold no "previous".
  const std::vector<Refus> refus = {
      {R"({"current_screen":"accueil","direction":"next"})", 404, "RUNTIME-ECRAN-INCONNU"},
      {R"({"current_screen":"idle","direction":"previous"})", 409, "RUNTIME-TRANSITION-ABSENTE"},
      {R"({"current_screen":"processing","direction":"previous"})", 409, "RUNTIME-TRANSITION-ABSENTE"},
      {R"({"current_screen":"idle","direction":"sideways"})", 422, "RUNTIME-DIRECTION-INCONNUE"},
      {R"({"current_screen":"idle"})", 422, "RUNTIME-DIRECTION-INCONNUE"},
      {R"({"direction":"next"})", 422, "RUNTIME-CORPS-ILLISIBLE"},
      {R"({"current_screen":7,"direction":"next"})", 422, "RUNTIME-CORPS-ILLISIBLE"},
      {"pas du json", 422, "RUNTIME-CORPS-ILLISIBLE"},
      {"[]", 422, "RUNTIME-CORPS-ILLISIBLE"},
  };
  for (const auto& r : refus) {
    SCOPED_TRACE(r.corps);
    unsigned statut = 0;
    const auto corps = suivant(moteur, r.corps, &statut);
    EXPECT_EQ(statut, r.statut);
    EXPECT_EQ(corps["code"], r.code);
    // Besides the code, each refusal carries a text; its wording is left free.
    EXPECT_TRUE(corps["error"].is_string());
  }

  // Each request is journaled with its body and status, as the other routes are.
  const auto note = moteur.attendre_dans_le_journal("requete", [](const json& n) {
    // Among the requests above, the first refusal alone is answered 404, so this filter picks the
    // one whose current_screen was "accueil".
    return n["chemin"] == "/api/v1/runtime/next-screen" && n["statut"] == 404;
  });
  ASSERT_TRUE(note);
  EXPECT_EQ((*note)["corps"]["current_screen"], "accueil");
  EXPECT_EQ((*note)["origine"], "vantor://localhost");
}

TEST(MoteurSimuleParcours, un_scenario_donne_remplace_celui_de_demonstration) {
  // Declared before the engine so that it is destroyed after it: the scenario file's folder
  // outlives the process that was given its path.
  pelmorane::test::DossierTemporaire dossier;
  // The texts are uneven on purpose: the title of "idle" has no German, that of "capture" has
  // nothing but German, and one object mixes "fr" with "zz". The table holds a default, a route
  // written as an object, and a route that is just a screen name. "futur" is a key put there to be
  // let through.
  const json scenario = {
      {"evenement", {{"id", "mariage-42"}, {"name", "Mariage"}, {"event_code", "MAR042"}}},
      {"booth_mode", "custom"},
      {"default_language", "en"},
      {"available_languages",
       {{{"code", "fr"}, {"name", "French"}}, {{"code", "en"}, {"name", "English"}}, {{"code", "de"}, {"name", "German"}}}},
      {"config", {{"global_accent_color", "#ff0000"}, {"assistance_loueur", {{"message", {{"fr", "Appelez"}, {"en", "Call"}}}}}}},
      {"screens",
       {{{"screen_id", "idle"},
         {"texts", {{"title", {{"fr", "Bonjour"}, {"en", "Hello"}}}}},
         // Not a translation: "zz" is no offered language, so the object stays as it is.
         {"options", {{"backgrounds", {{{"id", "fond_1"}, {"titre", {{"fr", "Plage"}, {"zz", "?"}}}}}}}}},
        {{"screen_id", "capture"}, {"texts", {{"title", {{"de", "Bitte lächeln"}}}}}}}},
      {"themes", json::array()},
      {"parcours",
       {{"*", {{"previous", "idle"}}},
        {"idle", {{"next", {{"target_screen", "capture"}, {"skipped_screens", {"language_selection"}}, {"reason", "langue fixe"}}}}},
        {"capture", {{"next", "ecran_du_futur"}}}}},
      {"futur", {{"masques", json::array()}}},
  };
  // The file must exist before the engine starts, since the engine gets no more than its path,
  // through an environment variable.
  pelmorane::test::ecrire_le_fichier(dossier / "scenario.json", scenario.dump());
  MoteurDeLaPage moteur({"FAUX_MOTEUR_SCENARIO=" + (dossier / "scenario.json").string()});
  ASSERT_TRUE(moteur.demarre());

  // German is asked first because it is the language in which most texts of this scenario are
  // missing, so the fallback to English can be seen.
  const auto allemand = corps_json(moteur.appeler("GET", "/api/v1/runtime/active?language=de"));
  EXPECT_EQ(allemand["booth_mode"], "custom");
  EXPECT_EQ(allemand["default_language"], "en");
  EXPECT_EQ(allemand["config"]["language"], "de");
  EXPECT_EQ(allemand["config"]["event_id"], "mariage-42");
  // A text missing in the language asked: the default language's.
  EXPECT_EQ(ecran(allemand, "idle")["texts"]["title"], "Hello");
  EXPECT_EQ(ecran(allemand, "capture")["texts"]["title"], "Bitte lächeln");
  EXPECT_EQ(allemand["config"]["assistance_loueur"]["message"], "Call");
  // The object comes back whole, in an answer where the other texts were each reduced to one
  // language.
  EXPECT_EQ(ecran(allemand, "idle")["options"]["backgrounds"][0]["titre"], json({{"fr", "Plage"}, {"zz", "?"}}));
  // The same engine answers in another language right after, so the choice belongs to the request
  // and is not kept from one call to the next.
  const auto francais = corps_json(moteur.appeler("GET", "/api/v1/runtime/active?language=fr"));
  EXPECT_EQ(ecran(francais, "idle")["texts"]["title"], "Bonjour");
  // Only the language found in the text: its text whatever the language asked.
  EXPECT_EQ(ecran(francais, "capture")["texts"]["title"], "Bitte lächeln");

  // A route written as an object is answered with its own skipped screens and reason.
  EXPECT_EQ(suivant(moteur, R"({"current_screen":"idle","direction":"next"})"),
            json({{"target_screen", "capture"}, {"skipped_screens", {"language_selection"}}, {"reason", "langue fixe"}}));
  // "results" has no route of its own in this scenario, so the answer comes from "*", whose
  // "previous" leads to "idle".
  EXPECT_EQ(suivant(moteur, R"({"current_screen":"results","direction":"previous"})")["target_screen"], "idle");
  // A target that is no screen is answered as the table says, and told at start.
  EXPECT_EQ(suivant(moteur, R"({"current_screen":"capture","direction":"next"})")["target_screen"], "ecran_du_futur");
  // The warning goes to the engine's error output and does not keep it from starting or from
  // answering.
  EXPECT_NE(moteur.erreurs().find("ecran_du_futur"), std::string::npos);
  // "capture" has only "next" and "*" has only "previous", so "finish" is found in neither and is
  // refused with 409.
  unsigned statut = 0;
  suivant(moteur, R"({"current_screen":"capture","direction":"finish"})", &statut);
  EXPECT_EQ(statut, 409u);

  EXPECT_EQ(corps_json(moteur.appeler("GET", "/api/v1/events/code/MAR042"))["event"]["name"], "Mariage");
  // The demonstration's code is unknown now: the given scenario takes its place and is not merged
  // with it.
  EXPECT_EQ(moteur.appeler("GET", "/api/v1/events/code/123456")->statut, 404u);
  const auto note = moteur.attendre_dans_le_journal("scenario");
  ASSERT_TRUE(note);
  EXPECT_EQ((*note)["id_de_l_evenement"], "mariage-42");
  // The 2 counts the records under "screens", here "idle" and "capture"; a screen that is merely
  // the target of a route does not count.
  EXPECT_EQ((*note)["ecrans"], 2);
  // Neither the unknown target nor the extra key "futur" makes the scenario unusable.
  EXPECT_FALSE(note->contains("erreur"));
}

TEST(MoteurSimuleParcours, une_configuration_imposee_remplace_les_cles_de_la_reponse_telles_quelles) {
  pelmorane::test::DossierTemporaire dossier;
  // Wrong in several ways at once: a number among the screens, a screen id that does not exist, a
  // plain text in place of "texts", and a colour that is a number. It serves to give the page an
  // answer it cannot expect.
  const json cassee = {{"screens", {7, {{"screen_id", "ecran_fantome"}}, {{"screen_id", "idle"}, {"texts", "Bienvenue"}}}},
                       {"global_accent_color", 42}};
  // The scenario has a sound "screens" part of its own, so the checks below show that the imposed
  // "config" wins over it.
  const json scenario = {
      {"evenement", {{"id", "casse"}, {"event_code", "CASSE1"}}},
      {"available_languages", {{{"code", "fr"}}, {{"code", "en"}}}},
      {"screens", {{{"screen_id", "idle"}, {"texts", {{"title", {{"fr", "Bonjour"}, {"en", "Hello"}}}}}}}},
      {"configuration_active",
       {{"config", cassee}, {"themes", "aucun"}, {"booth_mode", 3}, {"default_language", nullptr},
        // Kept as given: no translation of an override.
        {"available_languages", {{"fr", "Français"}, {"en", "English"}}}}},
  };
  pelmorane::test::ecrire_le_fichier(dossier / "scenario.json", scenario.dump());
  MoteurDeLaPage moteur({"FAUX_MOTEUR_SCENARIO=" + (dossier / "scenario.json").string()});
  ASSERT_TRUE(moteur.demarre());
  // Asked with and without a language: the expected answer is the same, because what is imposed
  // skips translation.
  for (const std::string langue : {"", "?language=en"}) {
    SCOPED_TRACE(langue);
    const auto reponse = moteur.appeler("GET", "/api/v1/runtime/active" + langue);
    ASSERT_TRUE(reponse);
    EXPECT_EQ(reponse->statut, 200u);
    const auto corps = corps_json(reponse);
    EXPECT_EQ(corps["config"], cassee);
    EXPECT_EQ(corps["themes"], "aucun");
    EXPECT_EQ(corps["booth_mode"], 3);
    // A null in the override takes the key out of the answer; it is not sent as null.
    EXPECT_FALSE(corps.contains("default_language"));
    // This object has languages for keys, so it looks just like a translated text. Were overrides
    // translated, it would come back as a single string.
    EXPECT_EQ(corps["available_languages"], json({{"fr", "Français"}, {"en", "English"}}));
  }
  // The route table and the event routes are left alone.
  EXPECT_EQ(corps_json(moteur.appeler("GET", "/api/v1/events/code/CASSE1"))["event"]["id"], "casse");

  // A copy of the accepted scenario with one thing changed, an array in place of the object, so
  // the refusal can come from nothing else. It gets its own file because the first engine is still
  // running on the other.
  auto pas_un_objet = scenario;
  pas_un_objet["configuration_active"] = json::array();
  pelmorane::test::ecrire_le_fichier(dossier / "refuse.json", pas_un_objet.dump());
  MoteurDeLaPage refuse({"FAUX_MOTEUR_SCENARIO=" + (dossier / "refuse.json").string()});
  // The start succeeds even so; the refusal is read in the journal.
  ASSERT_TRUE(refuse.demarre());
  const auto note = refuse.attendre_dans_le_journal("scenario");
  ASSERT_TRUE(note);
  // value() gives an empty text when there is no "erreur", so a missing error fails the search and
  // throws nothing.
  EXPECT_NE((*note).value("erreur", "").find("configuration_active"), std::string::npos) << *note;
}

TEST(MoteurSimuleParcours, les_reglages_de_demarrage_viennent_du_scenario_sans_mode_par_defaut) {
  // The first engine gets no scenario and shows the built-in settings, which the second part of
  // the test then changes one by one.
  MoteurDeLaPage demonstration;
  ASSERT_TRUE(demonstration.demarre());
  const auto par_defaut = corps_json(demonstration.appeler("GET", "/api/v1/settings/startup"));
  EXPECT_FALSE(par_defaut.contains("mode")) << par_defaut;
  EXPECT_EQ(par_defaut["fullscreen"], true);
  EXPECT_EQ(par_defaut["event_list_access_mode"], "pin");

  pelmorane::test::DossierTemporaire dossier;
  // Three changes in one: "mode" adds a key, the null removes "fullscreen", and
  // event_list_show_code sets a value.
  const json scenario = {{"evenement", {{"id", "e"}, {"event_code", "AAAAAA"}}},
                         {"available_languages", {{{"code", "fr"}}}},
                         {"reglages_de_demarrage", {{"mode", "admin"}, {"fullscreen", nullptr}, {"event_list_show_code", false}}}};
  pelmorane::test::ecrire_le_fichier(dossier / "admin.json", scenario.dump());
  MoteurDeLaPage admin({"FAUX_MOTEUR_SCENARIO=" + (dossier / "admin.json").string()});
  ASSERT_TRUE(admin.demarre());
  const auto reponse = admin.appeler("GET", "/api/v1/settings/startup");
  ASSERT_TRUE(reponse);
  EXPECT_EQ(reponse->statut, 200u);
  const auto reglages = corps_json(reponse);
  EXPECT_EQ(reglages["mode"], "admin");
  EXPECT_FALSE(reglages.contains("fullscreen"));
  EXPECT_EQ(reglages["event_list_show_code"], false);
  // The scenario does not mention this part, so it comes from the engine: the given settings are
  // laid over the defaults and do not replace them whole.
  EXPECT_EQ(reglages["sortie_du_booth"],
            json({{"cadenas", "accueil"}, {"quitter_avec_le_code", true}, {"configurer_apres_le_code", true}}));

  auto pas_un_objet = scenario;
  // A text where an object is needed; the journal's error must name the key at fault.
  pas_un_objet["reglages_de_demarrage"] = "admin";
  pelmorane::test::ecrire_le_fichier(dossier / "refuse.json", pas_un_objet.dump());
  MoteurDeLaPage refuse({"FAUX_MOTEUR_SCENARIO=" + (dossier / "refuse.json").string()});
  ASSERT_TRUE(refuse.demarre());
  const auto note = refuse.attendre_dans_le_journal("scenario");
  ASSERT_TRUE(note);
  EXPECT_NE((*note).value("erreur", "").find("reglages_de_demarrage"), std::string::npos) << *note;
}

TEST(MoteurSimuleParcours, un_scenario_inutilisable_est_signale_et_la_demonstration_joue) {
  pelmorane::test::DossierTemporaire dossier;
  // The base has an event and one language. Each case but the broken JSON copies it and adds a
  // single fault, so the reason found in the journal belongs to that fault.
  const json base = {{"evenement", {{"id", "e"}, {"event_code", "AAAAAA"}}},
                     {"available_languages", {{{"code", "fr"}}}}};
  auto ecran_inconnu = base;
  ecran_inconnu["screens"] = {{{"screen_id", "accueil"}}};
  auto langue_non_offerte = base;
  // "en" is a language the engine knows, but the base offers "fr" alone, and the default must be
  // one of those offered.
  langue_non_offerte["default_language"] = "en";
  auto direction_inconnue = base;
  direction_inconnue["parcours"] = {{"idle", {{"sideways", "capture"}}}};
  auto configuration_par_langue = base;
  // The whole configuration is split by language here, where the accepted form has the languages
  // inside each text.
  configuration_par_langue["config"] = {{"fr", {{"global_accent_color", "#000000"}}}};
  auto ecran_en_double = base;
  ecran_en_double["screens"] = {{{"screen_id", "idle"}}, {{"screen_id", "idle"}}};
  // Each pair holds the content of the file and a piece of the error expected for it. Looking for
  // a piece leaves the rest of the message free.
  const std::vector<std::pair<std::string, std::string>> cas = {
      {"{pas du json", "JSON illisible"},
      {ecran_inconnu.dump(), "screen_id"},
      {langue_non_offerte.dump(), "default_language"},
      {direction_inconnue.dump(), "direction inconnue"},
      {ecran_en_double.dump(), "en double"},
      {configuration_par_langue.dump(), "config"},
  };
  for (const auto& [contenu, raison] : cas) {
    SCOPED_TRACE(contenu);
    // The same file is written again on each turn. That works because the engine of the turn
    // before is gone by then, and a new one is started for each content.
    pelmorane::test::ecrire_le_fichier(dossier / "scenario.json", contenu);
    MoteurDeLaPage moteur({"FAUX_MOTEUR_SCENARIO=" + (dossier / "scenario.json").string()});
    // A bad scenario must not stop the engine, or there would be nothing to answer the page.
    ASSERT_TRUE(moteur.demarre());
    const auto note = moteur.attendre_dans_le_journal("scenario");
    ASSERT_TRUE(note);
    EXPECT_NE((*note).value("erreur", "").find(raison), std::string::npos) << *note;
    // The journal entry holds the error and the id of the event really played, so one line tells
    // both what went wrong and what runs instead.
    EXPECT_EQ((*note)["id_de_l_evenement"], "evenement-demo");
    EXPECT_NE(moteur.erreurs().find("scenario de demonstration a la place"), std::string::npos);
    EXPECT_EQ(corps_json(moteur.appeler("GET", "/api/v1/runtime/active"))["config"]["event_id"], "evenement-demo");
  }
}

}  // namespace
