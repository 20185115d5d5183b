/*
 * Turns a JSON text into a checked, read-only event and answers the simulated engine's questions
 * from it. lire checks the parts in an order that matters, since the offered language codes must
 * be known before config can be told from a translated text, and it stops at the first fault with
 * a French message. configuration_active builds fresh JSON on every call: langue_servie picks the
 * language, traduire resolves the texts, and the scenario's imposed keys go on top last.
 * ecran_suivant looks up the route table, whose shape lire has already checked, so it reads the
 * fields without testing them again.
 */
#include "scenario.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>

namespace pelmorane::moteur_simule {

using nlohmann::json;

// The built-in scenario's text (scenario_par_defaut.json, generated into the build).
extern const std::string_view kScenarioParDefaut;

namespace {

// The size is written out: a 24th name would not compile, while a missing one would leave an empty
// entry, and est_un_ecran would then accept an empty text.
constexpr std::array<std::string_view, 23> kEcrans = {
    "idle",      "language_selection", "mode_selection", "mask_selection",     "prompt_selection",
    "background_selection", "question_selection", "survey", "capture",       "effects",
    "preview",   "format_choice",      "payment",        "donation",           "souvenirs",
    "donation_thanks", "processing",   "video_confirmation", "results",        "email_input",
    "print_confirmation", "printing",  "thank_you"};

// One table serves both ways: lire_la_direction goes from text to value, nom_de_la_direction back
// to the key looked up in parcours. A Direction without a row here would be named "?", and no
// route could be found for it.
constexpr std::array<std::pair<std::string_view, Direction>, 4> kDirections = {{
    {"next", Direction::Suivant},
    {"previous", Direction::Precedent},
    {"finish", Direction::Fin},
    {"to_results", Direction::VersLesResultats},
}};

std::string_view nom_de_la_direction(Direction direction) {
  for (const auto& [nom, d] : kDirections)
    if (d == direction) return nom;
  return "?";
}

std::string minuscules_sans_blancs(std::string_view texte) {
  const auto debut = texte.find_first_not_of(" \t\r\n");
  if (debut == std::string_view::npos) return {};
  // " FR\n" has its first kept character at 1 and its last at 2, so the length is 2 - 1 + 1 = 2
  // and "FR" remains. Blank-only text has already returned, so neither position can be npos here.
  texte = texte.substr(debut, texte.find_last_not_of(" \t\r\n") - debut + 1);
  std::string resultat(texte);
  // Only ASCII A to Z change, whatever the locale; other bytes, those of UTF-8 sequences included,
  // pass through.
  for (auto& c : resultat) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return resultat;
}

// The type test comes first because get<std::string>() throws on any other JSON type.
bool texte_non_vide(const json& valeur) { return valeur.is_string() && !valeur.get<std::string>().empty(); }

// The route of one direction: a target text, or the answer itself as an object.
Statut verifier_la_route(const json& route, const std::string& ou, std::vector<std::string>& cibles_inconnues) {
  // Points at the route itself or at its target_screen, so that the text check at the end serves
  // both forms.
  const json* cible = &route;
  if (route.is_object()) {
    const auto c = route.find("target_screen");
    if (c == route.end()) return echec(ou + " : target_screen manquant");
    cible = &*c;
    if (const auto sautes = route.find("skipped_screens"); sautes != route.end()) {
      if (!sautes->is_array() || !std::all_of(sautes->begin(), sautes->end(), texte_non_vide))
        return echec(ou + " : skipped_screens doit etre une liste de textes");
    }
    // ecran_suivant reads reason with a text default, which throws on a value of another type,
    // null included. Only an absent key or a text may therefore pass.
    if (const auto raison = route.find("reason"); raison != route.end() && !raison->is_string())
      return echec(ou + " : reason doit etre un texte");
  }
  if (!texte_non_vide(*cible)) return echec(ou + " : ecran cible attendu (texte)");
  // An unknown target is recorded, not refused: "parcours.idle.next -> foo" joins the list and the
  // route still answers foo.
  if (!est_un_ecran(cible->get<std::string>())) cibles_inconnues.push_back(ou + " -> " + cible->get<std::string>());
  return {};
}

}  // namespace

bool est_un_ecran(std::string_view identifiant) {
  return std::find(kEcrans.begin(), kEcrans.end(), identifiant) != kEcrans.end();
}

std::optional<Direction> lire_la_direction(std::string_view texte) {
  for (const auto& [nom, direction] : kDirections)
    if (nom == texte) return direction;
  return std::nullopt;
}

Scenario Scenario::par_defaut() {
  auto scenario = lire(kScenarioParDefaut);
  // The built-in file is checked by the tests; a fault there is a build mistake.
  if (!scenario) std::abort();
  return std::move(*scenario);
}

Resultat<Scenario> Scenario::lire(std::string_view texte) {
  // With exceptions turned off, a syntax error gives a discarded value instead of a throw, and the
  // next line turns it into an error.
  const auto contenu = json::parse(texte, nullptr, false);
  if (contenu.is_discarded()) return echec("scenario : JSON illisible");
  if (!contenu.is_object()) return echec("scenario : un objet JSON est attendu");
  Scenario s;

  // An absent key yields null, which fails the object test, so missing and mistyped share one
  // message. is_object() has to come before value(), which throws on anything but an object.
  const auto evenement = contenu.value("evenement", json());
  if (!evenement.is_object() || !texte_non_vide(evenement.value("id", json())))
    return echec("scenario : evenement.id manquant");
  if (!texte_non_vide(evenement.value("event_code", json())))
    return echec("scenario : evenement.event_code manquant");
  s.id_de_l_evenement_ = evenement["id"].get<std::string>();
  s.code_de_l_evenement_ = evenement["event_code"].get<std::string>();
  s.evenement_ = evenement;

  s.mode_de_la_borne_ = "multilingual";
  if (const auto mode = contenu.find("booth_mode"); mode != contenu.end()) {
    if (!mode->is_string()) return echec("scenario : booth_mode doit etre un texte");
    s.mode_de_la_borne_ = mode->get<std::string>();
  }

  s.langues_ = contenu.value("available_languages", json());
  if (!s.langues_.is_array() || s.langues_.empty()) return echec("scenario : available_languages (liste non vide) manquant");
  // Codes are kept exactly as written and compared exactly, so "fr" and "FR" count as two
  // languages. At least one code is stored once the loop ends, which front() below needs.
  for (const auto& langue : s.langues_) {
    if (!langue.is_object() || !texte_non_vide(langue.value("code", json())))
      return echec("scenario : chaque langue est un objet avec un code");
    const auto code = langue["code"].get<std::string>();
    if (std::find(s.codes_des_langues_.begin(), s.codes_des_langues_.end(), code) != s.codes_des_langues_.end())
      return echec("scenario : langue en double : " + code);
    s.codes_des_langues_.push_back(code);
  }
  s.langue_par_defaut_ = s.codes_des_langues_.front();
  if (const auto defaut = contenu.find("default_language"); defaut != contenu.end()) {
    if (!defaut->is_string() ||
        std::find(s.codes_des_langues_.begin(), s.codes_des_langues_.end(), defaut->get<std::string>()) ==
            s.codes_des_langues_.end())
      return echec("scenario : default_language doit etre une des langues offertes");
    s.langue_par_defaut_ = defaut->get<std::string>();
  }

  s.configuration_ = contenu.value("config", json::object());
  // Needs codes_des_langues_ to be complete. With "fr" offered, {"fr": "x"} counts as a
  // translation: traduire would answer the text "x", and configuration_active could not add
  // event_id to a text. An empty config passes.
  if (!s.configuration_.is_object() || s.est_une_traduction(s.configuration_))
    return echec("scenario : config doit etre un objet de cles (pas de textes par langue)");

  s.ecrans_ = contenu.value("screens", json::array());
  if (!s.ecrans_.is_array()) return echec("scenario : screens doit etre une liste");
  std::set<std::string> vus;
  for (const auto& ecran : s.ecrans_) {
    // An entry that is no object gets a null id, so it fails the same test as an absent or unknown
    // screen_id.
    const auto id = ecran.is_object() ? ecran.value("screen_id", json()) : json();
    if (!id.is_string() || !est_un_ecran(id.get<std::string>()))
      return echec("scenario : ecran sans screen_id connu : " + ecran.dump());
    if (!vus.insert(id.get<std::string>()).second) return echec("scenario : ecran en double : " + id.get<std::string>());
  }

  s.themes_ = contenu.value("themes", json::array());
  if (!s.themes_.is_array() || !std::all_of(s.themes_.begin(), s.themes_.end(), [](const json& t) { return t.is_object(); }))
    return echec("scenario : themes doit etre une liste d'objets");

  s.parcours_ = contenu.value("parcours", json::object());
  if (!s.parcours_.is_object()) return echec("scenario : parcours doit etre un objet");
  // Besides screen names, "*" is accepted as the fallback entry that ecran_suivant consults. An
  // unknown direction is refused because no request could ever reach it, and a typo would
  // otherwise look like a missing transition.
  for (const auto& [ecran, routes] : s.parcours_.items()) {
    if (ecran != "*" && !est_un_ecran(ecran)) return echec("scenario : parcours d'un ecran inconnu : " + ecran);
    if (!routes.is_object()) return echec("scenario : parcours." + ecran + " doit etre un objet");
    for (const auto& [direction, route] : routes.items()) {
      if (!lire_la_direction(direction)) return echec("scenario : direction inconnue : " + ecran + "." + direction);
      if (auto verifie = verifier_la_route(route, "parcours." + ecran + "." + direction, s.cibles_inconnues_); !verifie)
        return echec("scenario : " + verifie.error());
    }
  }

  s.configuration_imposee_ = contenu.value("configuration_active", json::object());
  if (!s.configuration_imposee_.is_object()) return echec("scenario : configuration_active doit etre un objet");

  s.reglages_imposes_ = contenu.value("reglages_de_demarrage", json::object());
  if (!s.reglages_imposes_.is_object()) return echec("scenario : reglages_de_demarrage doit etre un objet");

  const auto apercu = contenu.value("apercu", json::object());
  if (!apercu.is_object()) return echec("scenario : apercu doit etre un objet");
  // Null stands for "absent" and is a valid state for both, so the checks below let it through and
  // refuse any other value that is no object.
  s.recadrage_ = apercu.value("recadrage", json());
  s.cadre_du_masque_ = apercu.value("cadre_du_masque", json());
  if (!s.recadrage_.is_null() && !s.recadrage_.is_object()) return echec("scenario : apercu.recadrage doit etre un objet");
  if (!s.cadre_du_masque_.is_null() && !s.cadre_du_masque_.is_object())
    return echec("scenario : apercu.cadre_du_masque doit etre un objet");
  s.prise_ = contenu.value("prise", json::object());
  if (!s.prise_.is_object()) return echec("scenario : prise doit etre un objet");
  s.livraison_ = contenu.value("livraison", json::object());
  if (!s.livraison_.is_object()) return echec("scenario : livraison doit etre un objet");
  // Only this key and the next one are type-checked; the rest of livraison is kept as given, so
  // its readers cannot count on a type.
  if (s.livraison_.contains("capacite") && !s.livraison_["capacite"].is_number_integer())
    return echec("scenario : livraison.capacite doit etre un entier");
  if (s.livraison_.contains("impression_si_panne") && !s.livraison_["impression_si_panne"].is_string())
    return echec("scenario : livraison.impression_si_panne doit etre un texte");

  s.commerce_ = contenu.value("commerce", json());
  if (!s.commerce_.is_null() && !s.commerce_.is_object()) return echec("scenario : commerce doit etre un objet");
  // The whole document is copied, checked keys included, so donnee finds any top-level key, even
  // one that no check above has looked at.
  s.autres_cles_ = contenu;
  return s;
}

json Scenario::donnee(std::string_view cle) const {
  const auto valeur = autres_cles_.find(cle);
  if (valeur == autres_cles_.end()) return nullptr;
  return traduire(*valeur, langue_par_defaut_);
}

json Scenario::evenement() const {
  // Name and status are filled in only when absent, but default_language is overwritten every
  // time, so the event cannot contradict the language that lire settled on.
  json evenement = evenement_;
  if (!evenement.contains("name")) evenement["name"] = id_de_l_evenement_;
  if (!evenement.contains("status")) evenement["status"] = "active";
  evenement["default_language"] = langue_par_defaut_;
  return evenement;
}

std::string Scenario::langue_servie(std::string_view demandee) const {
  const auto offerte = [&](const std::string& code) {
    return std::find(codes_des_langues_.begin(), codes_des_langues_.end(), code) != codes_des_langues_.end();
  };
  const auto langue = minuscules_sans_blancs(demandee);
  if (langue.empty()) return langue_par_defaut_;
  // Codes are compared as offered, then lower-cased (an offered "pt-BR" is found by
  // "pt-BR" and by "pt-br").
  for (const auto& code : codes_des_langues_)
    if (code == demandee || minuscules_sans_blancs(code) == langue) return code;
  // With "fr" and "pt-BR" offered, "fr-CA" shortens to "fr" and is served, while "pt" is not
  // widened to "pt-BR" and gets the default. Without a separator, base is the whole text.
  const auto base = langue.substr(0, langue.find_first_of("-_"));
  if (offerte(base)) return base;
  return langue_par_defaut_;
}

bool Scenario::est_une_traduction(const json& valeur) const {
  // An empty object must not count: the loop would accept it without seeing a key, and traduire
  // would then read the first entry of nothing.
  if (!valeur.is_object() || valeur.empty()) return false;
  for (const auto& [cle, texte] : valeur.items()) {
    if (std::find(codes_des_langues_.begin(), codes_des_langues_.end(), cle) == codes_des_langues_.end()) return false;
  }
  return true;
}

json Scenario::traduire(const json& valeur, const std::string& langue) const {
  if (est_une_traduction(valeur)) {
    // The chosen value is returned as it is, with no further translation inside it. If "fr" is
    // both asked and the default, {"en": "Hi", "es": "Hola"} has no match and falls through to its
    // first entry, "Hi".
    for (const auto& code : {langue, langue_par_defaut_}) {
      if (const auto texte = valeur.find(code); texte != valeur.end()) return *texte;
    }
    return valeur.begin().value();
  }
  if (valeur.is_object()) {
    json traduit = json::object();
    // Keys are kept and each value is tried anew, so a translation is found at any depth.
    for (const auto& [cle, v] : valeur.items()) traduit[cle] = traduire(v, langue);
    return traduit;
  }
  if (valeur.is_array()) {
    json traduit = json::array();
    for (const auto& v : valeur) traduit.push_back(traduire(v, langue));
    return traduit;
  }
  return valeur;
}

json Scenario::configuration_active(std::string_view langue_demandee) const {
  const auto langue = langue_servie(langue_demandee);
  json configuration = traduire(configuration_, langue);
  // Set after the translation, so event_id, language and screens replace keys of the same names in
  // the scenario's config.
  configuration["event_id"] = id_de_l_evenement_;
  configuration["language"] = langue;
  configuration["screens"] = traduire(ecrans_, langue);
  json reponse = {
      {"config", configuration},
      {"themes", traduire(themes_, langue)},
      {"available_languages", langues_},
      {"booth_mode", mode_de_la_borne_},
      {"default_language", langue_par_defaut_},
  };
  // Whole top-level keys are replaced, not merged: {"config": {"language": "fr"}} leaves a config
  // with that single key, and {"themes": null} removes themes.
  for (const auto& [cle, valeur] : configuration_imposee_.items()) {
    if (valeur.is_null())
      reponse.erase(cle);
    else
      reponse[cle] = valeur;
  }
  return reponse;
}

json Scenario::reglages_de_demarrage() const {
  json reglages = {{"fullscreen", true},
                   {"sortie_du_booth", {{"cadenas", "accueil"}, {"quitter_avec_le_code", true}, {"configurer_apres_le_code", true}}},
                   {"event_list_access_mode", "pin"},
                   {"event_list_show_code", true},
                   {"event_list_status_filter", {"active", "ready"}},
                   {"event_list_period_filter", {"upcoming", "ongoing", "past", "no_date"}}};
  // Nested settings are not merged either: giving sortie_du_booth with only cadenas drops the two
  // other settings inside it.
  for (const auto& [cle, valeur] : reglages_imposes_.items()) {
    if (valeur.is_null())
      reglages.erase(cle);
    else
      reglages[cle] = valeur;
  }
  return reglages;
}

std::expected<json, RefusDeNavigation> Scenario::ecran_suivant(std::string_view ecran, Direction direction) const {
  // This also refuses "*", which may be a key of the table but is no screen.
  if (!est_un_ecran(ecran))
    return std::unexpected(RefusDeNavigation{404, "RUNTIME-ECRAN-INCONNU", "ecran inconnu : " + std::string(ecran)});
  const std::string nom(nom_de_la_direction(direction));
  const json* route = nullptr;
  // The screen's own entry wins, yet "*" also serves when that entry exists without the direction:
  // if idle holds only "next", its "previous" is looked up under "*". route points into parcours_,
  // which stays unchanged, so it remains valid after the loop.
  for (const auto& cle : {std::string(ecran), std::string("*")}) {
    const auto routes = parcours_.find(cle);
    if (routes == parcours_.end()) continue;
    if (const auto r = routes->find(nom); r != routes->end()) {
      route = &*r;
      break;
    }
  }
  if (route == nullptr)
    return std::unexpected(RefusDeNavigation{409, "RUNTIME-TRANSITION-ABSENTE",
                                             "aucun ecran " + nom + " apres " + std::string(ecran) + " dans ce parcours"});
  // A bare text is widened to the object form, so the page gets the same three keys whichever way
  // the route was written.
  if (route->is_string()) return json{{"target_screen", *route}, {"skipped_screens", json::array()}, {"reason", ""}};
  return json{{"target_screen", (*route)["target_screen"]},
              {"skipped_screens", route->value("skipped_screens", json::array())},
              {"reason", route->value("reason", "")}};
}

}  // namespace pelmorane::moteur_simule
