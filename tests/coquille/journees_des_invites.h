#pragma once
// The guests' journeys, each defined once: the event the engine plays, what the guest
// presses on each screen and the screens expected after the home screen, in order. The
// journey tests play them with their own checks on what the engine received, and
// bench/endurance plays the whole table again and again. A new journey is one entry of
// `journees_des_invites()`.
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "marche_dans_la_borne.h"

namespace pelmorane::test {

struct JourneeDInvite {
  // Also the name of its contact sheet in build/artefacts/parcours.
  std::string nom;
  // The event the engine plays (from the demonstration one, with its waits shortened).
  std::function<nlohmann::json()> scenario;
  // The screens after the home screen, in order, by their route segment under /booth.
  std::vector<std::string> ecrans;
  GestesDuParcours gestes = gestes_par_defaut();
  // What the guest does on a screen before its gesture (answers typed, choices made).
  SaisiesDuParcours saisies{};
  // The engine's control file at start.
  nlohmann::json controle = nlohmann::json::object();
  // Variables of the program (NAME=value): a browser argument, a setting.
  std::vector<std::string> environnement{};
  // How long one screen may stay before the journey counts as stuck there.
  std::chrono::seconds patience{60};
};

// The kiosk set up for this journey before it starts: its event and its variables.
inline void preparer_la_journee(Borne& borne, const JourneeDInvite& journee) {
  MarcheDansLaBorne::jouer_le_scenario(borne, journee.scenario());
  for (const auto& variable : journee.environnement) borne.ajouter(variable);
}

namespace journees {

using nlohmann::json;
using M = MarcheDansLaBorne;

inline const std::vector<std::string> kApresLaPrise{"capture", "preview", "processing", "results", "thank-you"};
// A film has no photo to preview: the engine sends it on to its processing.
inline const json kFilmSansApercu{{"capture", {{"next", "processing"}}}};
inline const std::vector<std::string> kApresLeFilm{"capture", "processing", "results", "thank-you"};

inline json d_un_mode(const std::string& mode, const json& capture = json::object(),
                      const json& parcours = json::object()) {
  auto scenario = M::scenario_d_un_mode(mode, capture);
  scenario["parcours"].merge_patch(parcours);
  return scenario;
}

// Home, an AI photo, preview, format, creation, results, print confirmation, printing,
// thank-you and back home.
inline json de_livraison() {
  auto scenario = M::scenario_de_demonstration();
  M::regler_l_ecran(scenario, "idle", {{"options", {{"enabled_capture_modes", {"photo_ia"}}}}});
  M::regler_l_ecran(scenario, "capture", {{"options", {{"countdown_first_capture", 1}, {"countdown_next_captures", 1}}}});
  M::regler_l_ecran(scenario, "format_choice", {{"options", {{"enabled_formats", {"landscape", "portrait"}}}}});
  M::regler_l_ecran(scenario, "printing", {{"options", {{"next_screen", "thank_you"}, {"duration_seconds", 2}}}});
  M::regler_l_ecran(scenario, "thank_you", {{"options", {{"duration_seconds", 3}}}});
  scenario["parcours"]["idle"] = {{"next", "capture"}};
  scenario["parcours"]["preview"] = {{"next", "format_choice"}, {"previous", "capture"}};
  scenario["parcours"]["format_choice"] = {{"next", "processing"}, {"previous", "preview"}};
  // Paper for as many journeys as a long run plays: a printer that runs out hides the print.
  scenario["livraison"]["capacite"] = 100000;
  return scenario;
}

// An AI photo made in the theme the guest picks, before the capture. Not the first theme of
// the list: a page that sends the first one, or none, is caught.
inline const std::string kThemeChoisi = "theme_1a2b3c4d5e6f";
inline json dans_un_theme() {
  auto scenario = M::scenario_d_un_mode("photo_ia");
  scenario["parcours"]["idle"] = {{"next", "prompt_selection"}};
  scenario["parcours"]["prompt_selection"] = {{"next", "capture"}, {"previous", "idle"}};
  return scenario;
}

// A photo without AI through the effects screen (its time-out `delai` seconds) between the
// preview and the results. WebGL2 reaches the web view under Xvfb only with the flag below.
inline constexpr const char* kWebGl2 = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=--ignore-gpu-blocklist";
inline json avec_les_effets(int delai) {
  auto scenario = M::scenario_d_un_mode("photo_no_ai");
  scenario["screens"].push_back({{"screen_id", "effects"}, {"timeout_seconds", delai}});
  scenario["parcours"]["preview"] = {{"next", "effects"}, {"previous", "capture"}};
  scenario["parcours"]["effects"] = {{"next", "results"}, {"previous", "capture"}};
  return scenario;
}

// The guest touches the warm effect's thumbnail once the screen has prepared it, and
// validates once it is the chosen one.
inline bool choisir_l_effet_chaud(Borne& borne, AlbumDuParcours*) {
  return M::attendre_le_marqueur(borne, "effets-vignette-chaud", std::chrono::seconds(90)) &&
         M::toucher(borne, "effets-vignette-chaud") &&
         devtools::attendre(borne.page(),
                            "document.querySelector('[data-testid=\"effets-vignette-chaud\"]')"
                            "?.getAttribute('aria-pressed') === 'true'",
                            std::chrono::seconds(10));
}

inline GestesDuParcours gestes_avec(const std::string& ecran, const std::string& marqueur) {
  auto gestes = gestes_par_defaut();
  gestes[ecran] = marqueur;
  return gestes;
}

}  // namespace journees

inline const std::vector<JourneeDInvite>& journees_des_invites() {
  using journees::json;
  static const std::vector<JourneeDInvite> table{
      {.nom = "photo-sans-ia", .scenario = [] { return journees::d_un_mode("photo_no_ai"); },
       .ecrans = journees::kApresLaPrise},
      {.nom = "gif",
       .scenario =
           [] {
             return journees::d_un_mode("gif", {{"photo_review_by_mode", {{"gif", "quick"}}}, {"photo_review_quick_seconds", 1}});
           },
       .ecrans = journees::kApresLaPrise},
      {.nom = "boomerang",
       .scenario = [] { return journees::d_un_mode("boomerang", {{"video_capture_duration_s", 2}}, journees::kFilmSansApercu); },
       .ecrans = journees::kApresLeFilm},
      {.nom = "livraison-entiere",
       .scenario = journees::de_livraison,
       .ecrans = {"capture", "preview", "format", "processing", "results", "print-confirm", "printing", "thank-you"},
       .gestes = {{"capture", "bouton-de-prise"},
                  {"preview", "bouton-valider"},
                  {"format", "format-portrait"},
                  {"results", "imprimer-transformed"},
                  {"print-confirm", "bouton-imprimer"}}},
      {.nom = "photo-ia-theme",
       .scenario = journees::dans_un_theme,
       .ecrans = {"themes", "capture", "preview", "processing", "results", "thank-you"},
       .gestes = journees::gestes_avec("themes", "theme-" + journees::kThemeChoisi)},
      {.nom = "effets-en-webgl",
       .scenario = [] { return journees::avec_les_effets(60); },
       .ecrans = {"capture", "preview", "effects", "results", "thank-you"},
       .saisies = {{"effects", journees::choisir_l_effet_chaud}},
       .environnement = {journees::kWebGl2}},
  };
  return table;
}

inline const JourneeDInvite& journee_des_invites(std::string_view nom) {
  for (const auto& journee : journees_des_invites())
    if (journee.nom == nom) return journee;
  throw std::out_of_range("pas de parcours « " + std::string(nom) + " » dans la table des parcours");
}

}  // namespace pelmorane::test
