#pragma once
// The guests' journeys, each defined once: the event the engine plays, what the guest
// presses on each screen and the screens expected after the home screen, in order. The
// journey tests play them with their own checks on what the engine received, and
// bench/endurance plays the whole table again and again. A new journey is one entry of
// `journees_des_invites()`. Quitting through the exit lock is not one: it ends the kiosk,
// where every journey here ends on the home screen, ready for the next guest; its ways are in
// sortie_par_le_verrou.h, which the bench plays in a new kiosk each time.
#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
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

inline GestesDuParcours gestes_sans(const std::string& ecran) {
  auto gestes = gestes_par_defaut();
  gestes.erase(ecran);
  return gestes;
}

inline GestesDuParcours gestes_avec(const std::string& ecran, const std::string& marqueur) {
  auto gestes = gestes_par_defaut();
  gestes[ecran] = marqueur;
  return gestes;
}

// --- What the guest does on a screen, step by step ---------------------------------------

// Why an input stopped the journey, on the error output: the walker then tells on which
// screen, and what it showed.
inline bool ecart(const std::string& quoi) {
  std::fprintf(stderr, "parcours : %s\n", quoi.c_str());
  return false;
}

// Waits for the screen's entrance animations and fades to end (those that end: a spinner
// turns for ever; the time-out bar's short steps never stop), at most 3 s, so that its
// photograph shows the tiles, titles and live view the guest sees.
inline bool entree_finie(Borne& borne, AlbumDuParcours* = nullptr) {
  (void)borne.page().evaluer(R"((async () => {
    const fin = Date.now() + 3000;
    const enCours = () => document.getAnimations().some((a) =>
      (a instanceof CSSAnimation || (a instanceof CSSTransition && Number(a.effect?.getComputedTiming().duration) >= 250)) &&
      a.playState === "running" && Number.isFinite(a.effect?.getComputedTiming().endTime ?? Infinity));
    while (enCours() && Date.now() < fin) await new Promise((r) => setTimeout(r, 50));
    return true;
  })())", std::chrono::seconds(10));
  return true;
}

// Every screen of a walk with a gesture photographed once it has come in: inputs to add to
// a journey's own (which photograph their steps themselves).
inline SaisiesDuParcours entrees_finies(const GestesDuParcours& gestes) {
  SaisiesDuParcours saisies;
  for (const auto& [ecran, marqueur] : gestes) saisies[ecran] = [](Borne& borne, AlbumDuParcours* album) { return entree_finie(borne, album); };
  return saisies;
}

// A journey's own inputs, and every other screen with a gesture photographed once come in.
inline SaisiesDuParcours saisies_et_entrees(const JourneeDInvite& journee) {
  auto saisies = journee.saisies;
  saisies.merge(entrees_finies(journee.gestes));
  return saisies;
}

// The screen as the guest reads it, as the step `etape` of the album (none in a bench);
// `attend_l_invite` when it stays so until the guest acts.
inline bool photographier(Borne& borne, AlbumDuParcours* album, const std::string& etape, bool attend_l_invite = false) {
  if (!album) return true;
  (void)entree_finie(borne);
  return album->photographier(etape, attend_l_invite) || ecart("capture de " + etape + " manquée");
}

inline std::string texte_de(Borne& borne, const std::string& marqueur) {
  return borne.page()
      .evaluer("(() => { const e = document.querySelector('[data-testid=\"" + marqueur + "\"]'); return e ? e.innerText : ''; })()")
      .value_or(json(""))
      .get<std::string>();
}

// Waits for the element with this marker to show and to accept a touch, photographs the
// screen as `etape` (none: no photograph), then touches it.
inline bool toucher_quand_pret(Borne& borne, AlbumDuParcours* album, const std::string& marqueur, const std::string& etape,
                               std::chrono::milliseconds patience = std::chrono::seconds(30)) {
  const auto pret = "(() => { const e = document.querySelector('[data-testid=\"" + marqueur +
                    "\"]'); return e !== null && !e.disabled; })()";
  if (!devtools::attendre(borne.page(), pret, patience))
    return ecart(marqueur + " jamais prêt sur " + M::route(borne) + " : " + M::etat_de_l_ecran(borne));
  if (!etape.empty() && !photographier(borne, album, etape, true)) return false;
  return M::toucher(borne, marqueur) || ecart(marqueur + " disparu avant le geste");
}

// Waits for the marker, then photographs the screen as `etape`.
inline bool photographier_quand_present(Borne& borne, AlbumDuParcours* album, const std::string& marqueur,
                                        const std::string& etape, std::chrono::milliseconds patience = std::chrono::seconds(30)) {
  if (!M::attendre_le_marqueur(borne, marqueur, patience))
    return ecart(marqueur + " jamais montré sur " + M::route(borne) + " : " + M::etat_de_l_ecran(borne));
  return photographier(borne, album, etape);
}

// The element with this marker shows a text that contains `attendu`.
inline bool montre(Borne& borne, const std::string& marqueur, const std::string& attendu) {
  const auto texte = texte_de(borne, marqueur);
  return texte.find(attendu) != std::string::npos || ecart(marqueur + " montre « " + texte + " », sans « " + attendu + " »");
}

// A touch on the element whose own text is exactly `texte`, inside the element with this
// marker (the keys of a keyboard, the domains).
inline bool toucher_le_texte(Borne& borne, const std::string& dans, const std::string& selecteur, const std::string& texte) {
  auto fait = borne.page().evaluer(
      "(() => { const zone = document.querySelector('[data-testid=\"" + dans + "\"]') ?? document; const e = [...zone.querySelectorAll(" +
      json(selecteur).dump() + ")].find((x) => x.innerText.trim() === " + json(texte).dump() +
      "); if (!e || e.disabled) return false; e.click(); return true; })()");
  return (fait && *fait == true) || ecart("rien à toucher « " + texte + " » dans " + dans);
}

// A touch on the check box whose label begins with `libelle`.
inline bool toucher_le_libelle(Borne& borne, const std::string& libelle) {
  auto fait = borne.page().evaluer("(() => { const e = [...document.querySelectorAll('label')].find((x) => x.innerText.trim().startsWith(" +
                                   json(libelle).dump() + ")); if (!e) return false; e.click(); return true; })()");
  return (fait && *fait == true) || ecart("pas de case « " + libelle + " »");
}

// --- The organiser's survey ----------------------------------------------------------------

// One answer as the guest gives it: text typed on the question's keyboard, or the element
// touched in it (an option's text, a rating's accessible name).
struct Reponse {
  std::string question;
  std::string tape;
  std::string touche;
};
using PagesDeReponses = std::vector<std::vector<Reponse>>;

// Types the text key by key on the question's own keyboard, each key once the page has drawn
// the previous one, and tells what the field shows then (or why it could not).
inline std::string taper(Borne& borne, const std::string& question, const std::string& texte) {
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
  return borne.page().evaluer(script, std::chrono::seconds(30)).value_or(json("évaluation impossible")).get<std::string>();
}

// Touches, in the question, the button or label whose accessible name or text is this.
inline bool toucher_dans(Borne& borne, const std::string& question, const std::string& nom) {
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

// The guest's answers page by page: each page photographed once answered, Next pressed on
// every page but the last (the walker presses that one, its gesture). On a single page, the
// guest first scrolls down to its end, as the Next button asks.
inline bool repondre_au_questionnaire(Borne& borne, AlbumDuParcours* album, const PagesDeReponses& pages) {
  using namespace std::chrono_literals;
  (void)entree_finie(borne);
  const auto pret = "(() => { const b = document.querySelector('[data-testid=\"questionnaire-suivant\"]');"
                    " return !!b && !b.disabled && !b.textContent.includes('↓'); })()";
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) {
      const auto numero = std::to_string(i + 1) + " / " + std::to_string(pages.size());
      if (!devtools::attendre(borne.page(),
                              "document.querySelector('[data-testid=\"numero-de-page\"]')?.textContent === " + json(numero).dump(),
                              30s))
        return ecart("questionnaire : page " + numero + " jamais montrée");
    }
    for (const auto& reponse : pages[i]) {
      if (!reponse.tape.empty()) {
        if (const auto champ = taper(borne, reponse.question, reponse.tape); champ.starts_with("pas de "))
          return ecart("questionnaire : " + champ);
      }
      if (!reponse.touche.empty() && !toucher_dans(borne, reponse.question, reponse.touche))
        return ecart("questionnaire : rien à toucher « " + reponse.touche + " » dans " + reponse.question);
      std::this_thread::sleep_for(100ms);
    }
    if (i + 1 == pages.size()) {
      // The last page is left to the walker once Next sends it (a single page read to its end).
      const auto fin = std::chrono::steady_clock::now() + 30s;
      bool photographiee = false;
      while (!devtools::attendre(borne.page(), pret, 1s)) {
        if (std::chrono::steady_clock::now() > fin) return ecart("questionnaire : dernière page, Suivant jamais prêt");
        // Next scrolls down to what is left to read as long as it shows its arrow.
        auto fleche = borne.page().evaluer(
            "document.querySelector('[data-testid=\"questionnaire-suivant\"]')?.textContent.includes('↓') === true");
        if (fleche && *fleche == true) {
          if (album && i == 0 && !photographiee) photographiee = album->photographier("survey-haut");
          (void)M::toucher(borne, "questionnaire-suivant");
        }
      }
      return true;
    }
    if (!devtools::attendre(borne.page(), pret, 30s))
      return ecart("questionnaire : page " + std::to_string(i + 1) + ", Suivant jamais prêt");
    if (album) (void)album->photographier("survey-page-" + std::to_string(i + 1));
    if (!M::toucher(borne, "questionnaire-suivant")) return false;
  }
  return true;
}

// The organiser's survey at one place of a photo journey without AI: `questionnaire` is the
// survey screen's options, `parcours` the engine's routes that put it there.
inline json avec_un_questionnaire(const json& questionnaire, const json& parcours) {
  auto scenario = M::scenario_d_un_mode("photo_no_ai");
  // A survey before the mode leaves the choice of the mode to the guest.
  if (questionnaire.value("position", "") == "before_mode")
    M::regler_l_ecran(scenario, "idle", {{"options", {{"enabled_capture_modes", {"photo_no_ai", "photo_ia"}}}}});
  scenario["screens"].push_back({{"screen_id", "survey"}, {"options", {{"survey", questionnaire}}}});
  scenario["parcours"].merge_patch(parcours);
  return scenario;
}

inline JourneeDInvite journee_du_questionnaire(std::string nom, json questionnaire, json parcours, PagesDeReponses pages,
                                    std::vector<std::string> ecrans) {
  auto gestes = gestes_par_defaut();
  gestes["survey"] = "questionnaire-suivant";
  gestes["mode-selection"] = "mode-photo_no_ai";
  return {.nom = "questionnaire-" + std::move(nom),
          .scenario = [questionnaire, parcours] { return avec_un_questionnaire(questionnaire, parcours); },
          .ecrans = std::move(ecrans),
          .gestes = std::move(gestes),
          .saisies = {{"survey", [pages = std::move(pages)](Borne& borne, AlbumDuParcours* album) {
                         return repondre_au_questionnaire(borne, album, pages);
                       }}}};
}

inline const json kPhotoSansIaApresLeQuestionnaire = {{"next", "capture"}, {"previous", "survey"}};

// --- Films ---------------------------------------------------------------------------------

// What the results screen's video element says of itself.
inline const char* const kEtatDeLaVideo =
    "(() => { const v = document.querySelector('[data-testid=\"media-video\"] video'); if (!v) return null; "
    "return {src: v.currentSrc, pret: v.readyState, largeur: v.videoWidth, hauteur: v.videoHeight, "
    "duree: v.duration, erreur: v.error ? v.error.code : null, en_lecture: !v.paused, instant: v.currentTime, "
    "images: v.getVideoPlaybackQuality().totalVideoFrames}; })()";

inline json etat_de_la_video(Borne& borne) { return borne.page().evaluer(kEtatDeLaVideo).value_or(json()); }

// On the results, the film as the guest watches it: decoded once read from the disk through
// the shell's asset protocol, then played by hand (the card shows one of its frames, paused)
// to its end without an error, most of its 24 frames decoded and shown (a film cut short has
// fewer).
inline bool regarder_la_video(Borne& borne, AlbumDuParcours*) {
  using namespace std::chrono_literals;
  if (!devtools::attendre(borne.page(),
                          "(() => { const v = document.querySelector('[data-testid=\"media-video\"] video'); "
                          "return !!v && v.readyState >= 2 && v.videoWidth > 0; })()",
                          20s))
    return ecart("vidéo des résultats jamais chargée : " + etat_de_la_video(borne).dump());
  (void)borne.page().evaluer("document.querySelector('[data-testid=\"media-video\"] video').play(), true");
  return devtools::attendre(borne.page(),
                            "(() => { const v = document.querySelector('[data-testid=\"media-video\"] video'); "
                            "return !!v && !v.error && v.currentTime > 1.8 && v.getVideoPlaybackQuality().totalVideoFrames >= 15; })()",
                            15s) ||
         ecart("vidéo des résultats pas lue jusqu'au bout : " + etat_de_la_video(borne).dump());
}

// A film of the video mode: nothing to preview nor to create, the engine sends it straight
// to its results.
inline json d_un_film() {
  return d_un_mode("video", {{"video_capture_duration_s", 2}},
                   {{"capture",
                     {{"next",
                       {{"target_screen", "results"},
                        {"skipped_screens", {"preview", "format_choice", "processing"}},
                        {"reason", "film"}}}}}});
}

// An AI creation of a photo and its video: the engine pauses after the photo until the
// guest confirms the video.
inline json photo_et_video() {
  auto scenario = M::scenario_d_un_mode("photo_ia");
  M::regler_l_ecran(scenario, "processing", {{"options", {{"generation_type", "photo_and_video"}}}});
  scenario["prise"]["generation_ms"] = 1500;
  return scenario;
}

// The confirmation shows the AI photo the engine made before it paused.
inline bool photo_de_la_confirmation(Borne& borne, AlbumDuParcours*) {
  return devtools::attendre(borne.page(),
                            "(() => { const t = document.querySelector('[data-testid=\"ecran-confirmation-video\"] canvas'); "
                            "return !!t && t.width > 0 && t.dataset.src.includes('/photos/output/creation-'); })()",
                            std::chrono::seconds(10)) ||
         ecart("la confirmation ne montre pas la photo créée");
}

// --- The sale ------------------------------------------------------------------------------

inline json montant(int minor, const std::string& court) {
  char complet[32];
  std::snprintf(complet, sizeof complet, "%d,%02d €", minor / 100, minor % 100);
  return {{"montant_minor", minor}, {"montant_affiche", complet}, {"montant_affiche_court", court}};
}

// One bundle of extra prints: `quantite` prints for `total_minor` (0: offered).
inline json lot_de_tirages(int quantite, int total_minor) {
  const bool offert = total_minor == 0;
  json rangs = json::array();
  for (int rang = 1; rang <= quantite; ++rang) {
    const int prix = total_minor / quantite;
    rangs.push_back({{"rang", rang}, {"prix_minor", prix}, {"prix_affiche", montant(prix, "")["montant_affiche"]}, {"offert", offert}});
  }
  return {{"quantite", quantite},
          {"total_minor", total_minor},
          {"total_affiche", montant(total_minor, "")["montant_affiche"]},
          {"offert", offert},
          {"rangs", rangs}};
}

// What the engine sells: the session in AI photo for 5 €, by QR code or card, a donation
// and the digital copy for 3 €; `droit_acquis` for an event whose sessions are free. A paid
// session brings what its offer lists ("Envoi par e-mail": the digital copy) and one print
// offered on the results, as a real event sells it.
inline json vente_de_l_evenement(bool seance_payee_d_avance) {
  if (!seance_payee_d_avance) {
    auto vente = vente_de_l_evenement(true);
    vente["droit_acquis"] = false;
    vente["souvenirs"]["numerique"]["compris_dans_la_seance"] = true;
    vente["souvenirs"]["tirages_proposes"] = true;
    vente["souvenirs"]["imprimante_presente"] = true;
    vente["souvenirs"]["annonce"] = {{"phrase", "Votre photo imprimée vous est offerte"},
                                     {"imprimer", "Imprimer ma photo"},
                                     {"tirages_suivants", {lot_de_tirages(1, 0)}}};
    return vente;
  }
  return {
      {"offre", {{"statut", "payant"}, {"mode", "photo_ia"}, {"prix_minor", 500}, {"prix_affiche", "5,00 €"}}},
      {"droit_acquis", true},
      {"moyens", {{{"type", "qr"}, {"proposable", true}}, {{"type", "carte"}, {"etat", "pret"}}}},
      {"don",
       {{"proposable", true},
        {"titre", "Un geste pour eux"},
        {"beneficiaire", "Les Amis des Bêtes"},
        {"devise", "EUR"},
        {"suggestions", {montant(200, "2 €"), montant(500, "5 €"), montant(1000, "10 €")}},
        {"minimum", montant(100, "1 €")},
        {"maximum", montant(50000, "500 €")}}},
      {"souvenirs",
       {{"numerique", {{"vente", "prix"}, {"verrouille", true}, {"proposable", true}, {"prix", "3,00 €"}, {"prix_minor", 300}}},
        {"tirages_proposes", false},
        {"annonce", {{"phrase", "Repartez avec vos photos"}}}}},
  };
}

// The offer as the mode and payment screens read it in their options.
inline const json kOffreDesEcrans = {
    {"vente", true},
    {"devise", "EUR"},
    {"offres",
     {{"photo_no_ai", {{"statut", "gratuit"}}},
      {"photo_ia",
       {{"statut", "payant"}, {"prix_minor", 500}, {"prix_affiche", "5,00 €"}, {"inclusions", {"Photo IA", "Envoi par e-mail"}}}}}},
};

// The demonstration event with one capture mode, its thank-you screen long enough to be
// photographed once drawn, and the screens of the sale that have no texts in it.
inline json du_commerce(const std::string& mode) {
  auto scenario = M::scenario_d_un_mode(mode);
  M::regler_l_ecran(scenario, "thank_you", {{"options", {{"duration_seconds", 3}}}});
  auto& ecrans = scenario["screens"];
  ecrans.push_back({{"screen_id", "payment"}, {"timeout_seconds", 180}, {"options", {{"commerce", kOffreDesEcrans}}}});
  ecrans.push_back({{"screen_id", "donation"},
                    {"texts",
                     {{"title", "Un geste pour eux"},
                      {"don_for", "Pour {name}"},
                      {"don_bounds", "De {min} à {max}"},
                      {"don_other_amount", "Autre montant"},
                      {"don_skip", "Non merci"},
                      {"don_amount_title", "Votre don"},
                      {"don_give", "Donner {price}"},
                      {"don_give_empty", "Donner"},
                      {"don_too_low", "Au moins {price}"},
                      {"don_too_high", "Au plus {price}"},
                      {"don_order_line", "Don pour {name}"},
                      {"don_button", "Faire un don"},
                      {"don_thanks_title", "Merci !"},
                      {"don_thanks_from", "De la part de {name}"},
                      {"don_thanks_line", "Merci pour votre don"}}}});
  ecrans.push_back({{"screen_id", "donation_thanks"}, {"options", {{"display_seconds", 2}}}});
  ecrans.push_back({{"screen_id", "souvenirs"},
                    {"texts",
                     {{"souvenirs_buy_digital", "Toutes mes photos {price}"},
                      {"souvenirs_lots_title", "Des tirages en plus ?"},
                      {"souvenirs_lots_subtitle", "Choisissez votre lot"},
                      {"souvenirs_more", "+{count}"},
                      {"souvenirs_bundle_unit_one", "tirage"},
                      {"souvenirs_bundle_unit_other", "tirages"},
                      {"souvenirs_free", "Offert"},
                      {"souvenirs_rank_one", "{count}er tirage"},
                      {"souvenirs_rank_other", "{count}e tirage"},
                      {"total_label", "Total"},
                      {"button_back", "Retour"},
                      {"souvenirs_order_title", "Votre commande"},
                      {"souvenirs_order_subtitle", "Vos souvenirs"},
                      {"souvenirs_order_digital", "Copie numérique"},
                      {"souvenirs_order_all_media", "Toutes vos photos"},
                      {"souvenirs_order_included", "Compris"},
                      {"souvenirs_unavailable", "Souvenirs indisponibles"}}}});
  return scenario;
}

// The guest chooses the paid AI photo among the free one and it, then pays before the capture.
inline json de_la_seance_payee() {
  auto scenario = du_commerce("photo_ia");
  const json modes = {"photo_no_ai", "photo_ia"};
  M::regler_l_ecran(scenario, "idle", {{"options", {{"enabled_capture_modes", modes}}}});
  M::regler_l_ecran(scenario, "mode_selection", {{"options", {{"enabled_capture_modes", modes}, {"commerce", kOffreDesEcrans}}}});
  scenario["parcours"]["idle"] = {{"next", "mode_selection"}};
  scenario["parcours"]["mode_selection"] = {{"next", "payment"}, {"previous", "idle"}};
  scenario["parcours"]["payment"] = {{"next", "capture"}, {"previous", "mode_selection"}};
  scenario["parcours"]["capture"] = {{"next", "preview"}, {"previous", "payment"}};
  M::regler_l_ecran(scenario, "results", {{"options", {{"commerce", {{"politique", "souvenirs"}}}}}});
  scenario["commerce"] = vente_de_l_evenement(false);
  return scenario;
}

// The results of the paid session: the e-mail and the QR code it included, its print
// offered, nothing more to buy.
inline bool resultats_de_la_seance_payee(Borne& borne, AlbumDuParcours*) {
  using namespace std::chrono_literals;
  for (const std::string marqueur : {"bouton-email", "bouton-qr", "imprimer-transformed"})
    if (!M::attendre_le_marqueur(borne, marqueur, 30s)) return ecart(marqueur + " absent des résultats payés : " + M::etat_de_l_ecran(borne));
  if (M::present(borne, "bouton-achat-numerique")) return ecart("la copie comprise dans la séance payée se vend encore");
  return montre(borne, "ligne-des-souvenirs", "Votre photo imprimée vous est offerte") && entree_finie(borne);
}

// The free photo and the paid one, each with its badge once the engine says it can sell.
inline bool les_prix_des_modes(Borne& borne, AlbumDuParcours*) {
  return (attendre([&] { return texte_de(borne, "pastille-photo_ia") == "5,00 €"; }, std::chrono::seconds(30)) ||
          ecart("pas de prix sur la photo IA : " + M::etat_de_l_ecran(borne))) &&
         (texte_de(borne, "pastille-photo_no_ai") == "Gratuit" || ecart("la photo sans IA n'est pas dite gratuite")) &&
         entree_finie(borne);
}

// The guest pays by QR code from the screen as it stands (photographed as `avant`): the code
// shown (`qr`), then the payment's end, the element `marqueur_paye` (photographed as `paye`).
inline bool payer_par_qr(Borne& borne, AlbumDuParcours* album, const std::string& avant, const std::string& qr,
                         const std::string& marqueur_paye, const std::string& paye) {
  return toucher_quand_pret(borne, album, "bouton-payer-qr", avant) &&
         photographier_quand_present(borne, album, "qr-du-paiement", qr) &&
         photographier_quand_present(borne, album, marqueur_paye, paye);
}

// The guest presents a card the reader gives up on (nothing debited, still on the payment
// screen), then pays with the phone; the screen moves on to the capture once paid.
inline bool payer_la_seance(Borne& borne, AlbumDuParcours* album) {
  return (M::attendre_le_marqueur(borne, "ecran-de-paiement-recapitulatif", std::chrono::seconds(30)) ||
          ecart("pas de récapitulatif : " + M::etat_de_l_ecran(borne))) &&
         montre(borne, "prix-annonce", "5,00 €") &&
         toucher_quand_pret(borne, album, "bouton-payer-carte", "paiement-recapitulatif") &&
         photographier_quand_present(borne, album, "compte-a-rebours-de-la-carte", "paiement-carte") &&
         (M::attendre_le_marqueur(borne, "ecran-de-paiement-echec", std::chrono::seconds(30)) ||
          ecart("carte jamais refusée : " + M::etat_de_l_ecran(borne))) &&
         montre(borne, "ecran-de-paiement-echec", "Le lecteur s'est interrompu") &&
         montre(borne, "ecran-de-paiement-echec", "Aucun montant n'a été débité") &&
         (M::route(borne) == "/booth/payment" || ecart("un refus a laissé passer à " + M::route(borne))) &&
         payer_par_qr(borne, album, "carte-refusee", "paiement-qr", "paiement-accepte", "paiement-accepte");
}

// A free session whose results invite a donation and sell the digital copy.
inline json du_don_et_des_souvenirs() {
  auto scenario = du_commerce("photo_no_ai");
  M::regler_l_ecran(scenario, "results",
                    {{"options", {{"commerce", {{"fonctionnement", "don"}, {"politique", "souvenirs"}, {"don", {{"au_resultat", true}}}}}}}});
  scenario["commerce"] = vente_de_l_evenement(true);
  return scenario;
}

// On the results, without leaving them: a donation of another amount, 12,50 €, typed on the
// keypad and paid by QR code, thanked; then the digital copy, locked until then (no e-mail),
// ordered and paid, which offers the e-mail.
inline bool donner_et_acheter_la_copie(Borne& borne, AlbumDuParcours* album) {
  using namespace std::chrono_literals;
  const auto present = [&](const std::string& marqueur) {
    return M::attendre_le_marqueur(borne, marqueur, 30s) || ecart(marqueur + " jamais montré : " + M::etat_de_l_ecran(borne));
  };
  if (!present("bouton-achat-numerique")) return false;
  if (M::present(borne, "bouton-email")) return ecart("e-mail proposé avant l'achat de la copie");
  if (!montre(borne, "ligne-des-souvenirs", "Repartez avec vos photos")) return false;

  if (!toucher_quand_pret(borne, album, "bouton-don", "resultats") || !present("choix-du-don") ||
      !montre(borne, "choix-du-don", "Pour Les Amis des Bêtes") ||
      !toucher_quand_pret(borne, album, "autre-montant", "choix-du-don"))
    return false;
  for (const std::string touche : {"1", "2", "separateur", "5", "0"})
    if (!toucher_quand_pret(borne, album, "touche-" + touche, "")) return false;
  if (!montre(borne, "montant-tape", "12,50") || !toucher_quand_pret(borne, album, "bouton-donner", "saisie-du-don") ||
      !present("commande-recapitulatif") || !montre(borne, "recapitulatif-du-don", "12,50") ||
      !payer_par_qr(borne, album, "commande-du-don", "don-qr", "merci-du-don", "merci-du-don") || !present("ligne-du-don"))
    return false;
  if (M::present(borne, "bouton-don")) return ecart("un don fait se propose encore");

  if (!toucher_quand_pret(borne, album, "bouton-achat-numerique", "resultats-apres-le-don") ||
      !present("commande-recapitulatif") || !montre(borne, "recapitulatif-des-souvenirs", "3,00") ||
      !payer_par_qr(borne, album, "commande-de-la-copie", "copie-qr", "paiement-accepte", "copie-payee") ||
      !present("bouton-email"))
    return false;
  if (M::present(borne, "bouton-achat-numerique")) return ecart("la copie payée se propose encore");
  if (!M::present(borne, "ligne-du-don")) return ecart("le don n'est plus dit après l'achat");
  return (M::route(borne) == "/booth/results" || ecart("les résultats quittés pour " + M::route(borne))) && entree_finie(borne);
}

// --- Souvenirs on the results --------------------------------------------------------------

// A free session whose results sell extra prints: one offered, two for 4 €, the digital copy
// free. `apres_paiement`: the session-with-extra-prints policy, where prints bought are
// printed at once; otherwise the souvenir policy.
inline json des_souvenirs(bool apres_paiement) {
  auto scenario = du_commerce("photo_no_ai");
  M::regler_l_ecran(scenario, "printing", {{"options", {{"next_screen", "thank_you"}, {"duration_seconds", 2}}}});
  const json politique = apres_paiement ? json{{"politique", "seance"}, {"tirages_supplementaires", true}}
                                        : json{{"politique", "souvenirs"}};
  M::regler_l_ecran(scenario, "results", {{"options", {{"commerce", politique}}}});
  auto vente = vente_de_l_evenement(true);
  vente["souvenirs"] = {{"numerique", {{"vente", "offert"}, {"verrouille", false}, {"proposable", false}}},
                        {"imprimante_presente", true},
                        {"tirages_proposes", true},
                        {"annonce",
                         {{"phrase", "Repartez avec vos tirages"},
                          {"imprimer", "Imprimer des souvenirs"},
                          {"tirages_suivants", {lot_de_tirages(1, 0), lot_de_tirages(2, 400)}}}}};
  scenario["commerce"] = vente;
  scenario["livraison"]["capacite"] = 100000;
  return scenario;
}

// From the results, the souvenirs' print button opens the bundles; the bundle of `quantite`
// is chosen (photographed as `etape`).
inline bool choisir_un_lot(Borne& borne, AlbumDuParcours* album, int quantite, const std::string& etape) {
  using namespace std::chrono_literals;
  if (!montre(borne, "ligne-des-souvenirs", "Repartez avec vos tirages") ||
      !toucher_quand_pret(borne, album, "imprimer-transformed", "resultats") ||
      !photographier_quand_present(borne, album, "choix-des-tirages", etape))
    return false;
  return toucher_le_texte(borne, "choix-des-tirages", "[data-testid=\"lot-de-tirages\"] span", "+" + std::to_string(quantite));
}

// The offered print: chosen, granted by the engine without any payment, printed.
inline bool imprimer_le_lot_offert(Borne& borne, AlbumDuParcours* album) {
  return choisir_un_lot(borne, album, 1, "lots") &&
         (M::attendre_la_route(borne, "/booth/printing", std::chrono::seconds(30)) ||
          ecart("le lot offert ne s'imprime pas : " + M::etat_de_l_ecran(borne)));
}

// Two prints: ordered, paid by QR code, then printed at once.
inline bool commander_puis_imprimer(Borne& borne, AlbumDuParcours* album) {
  return choisir_un_lot(borne, album, 2, "lots") &&
         (M::attendre_le_marqueur(borne, "recapitulatif-des-souvenirs", std::chrono::seconds(30)) ||
          ecart("pas de commande des tirages : " + M::etat_de_l_ecran(borne))) &&
         montre(borne, "recapitulatif-des-souvenirs", "4,00") &&
         payer_par_qr(borne, album, "commande-des-tirages", "tirages-qr", "paiement-accepte", "tirages-payes") &&
         (M::attendre_la_route(borne, "/booth/printing", std::chrono::seconds(30)) ||
          ecart("les tirages payés ne s'impriment pas : " + M::etat_de_l_ecran(borne)));
}

// The donation screen of its own, between the results and the thank-you screen: the
// suggestion of 5 € paid by QR code, then the thanks, and the screen moves on by itself.
inline json du_don_a_part() {
  auto scenario = du_commerce("photo_no_ai");
  scenario["commerce"] = vente_de_l_evenement(true);
  scenario["parcours"]["results"] = {{"next", "thank_you"}, {"finish", "donation"}};
  scenario["parcours"]["donation"] = {{"next", "thank_you"}};
  return scenario;
}

inline bool donner_cinq_euros(Borne& borne, AlbumDuParcours* album) {
  using namespace std::chrono_literals;
  if (!photographier_quand_present(borne, album, "choix-du-don", "choix-du-don") || !montre(borne, "choix-du-don", "Pour Les Amis des Bêtes") ||
      !devtools::attendre(borne.page(), "!document.querySelector('[data-testid=\"suggestion-de-don\"]')?.disabled", 30s) ||
      !toucher_le_texte(borne, "choix-du-don", "[data-testid=\"suggestion-de-don\"]", "5 €"))
    return false;
  return (M::attendre_le_marqueur(borne, "recapitulatif-du-don", 30s) || ecart("pas de commande du don : " + M::etat_de_l_ecran(borne))) &&
         montre(borne, "recapitulatif-du-don", "5,00") &&
         payer_par_qr(borne, album, "commande-du-don", "don-qr", "merci-du-don", "merci-du-don");
}

// --- Choices before the capture ------------------------------------------------------------

// A photo without AI after one choice screen of its own between the home screen and the
// capture (`ecran` its engine id).
inline json avec_un_choix(const std::string& ecran, const std::string& mode = "photo_no_ai") {
  auto scenario = M::scenario_d_un_mode(mode);
  scenario["parcours"]["idle"] = {{"next", ecran}};
  scenario["parcours"][ecran] = {{"next", "capture"}, {"previous", "idle"}};
  scenario["parcours"]["capture"] = {{"next", "preview"}, {"previous", ecran}};
  return scenario;
}

// The document says the guest's language (what assistive technology reads it in) on the
// screen `ou`.
inline bool document_en(Borne& borne, const std::string& langue, const std::string& ou) {
  if (devtools::attendre(borne.page(), "document.documentElement.lang === " + json(langue).dump(), std::chrono::seconds(10))) return true;
  const auto lue = borne.page().evaluer("document.documentElement.lang").value_or(json("")).get<std::string>();
  return ecart("document en « " + lue + " » et non « " + langue + " » sur " + ou);
}

// The guest takes English among the event's languages: the document says so at once, on the
// language screen itself.
inline bool choisir_l_anglais(Borne& borne, AlbumDuParcours* album) {
  return toucher_quand_pret(borne, album, "langue-en", "language") && document_en(borne, "en", "l'écran des langues");
}

// The rest of the journey reads the event's English texts, in a document in English.
inline bool en_anglais(Borne& borne, AlbumDuParcours*) {
  return (M::attendre_le_marqueur(borne, "bouton-terminer", std::chrono::seconds(30)) || ecart("résultats sans « terminer »")) &&
         (devtools::attendre(borne.page(), "document.body.innerText.includes('Your creation')", std::chrono::seconds(10)) ||
          ecart("résultats pas en anglais : " + M::etat_de_l_ecran(borne))) &&
         document_en(borne, "en", "les résultats") && entree_finie(borne);
}

// Two frames for the photo without AI: the guest picks the second.
inline json avec_deux_masques() {
  auto scenario = avec_un_choix("mask_selection");
  auto second = scenario["masques"][1];
  second["id"] = "masque-carre";
  second["original_filename"] = "carre.png";
  second["analysis"] = {{"mask_width", 1200},
                        {"mask_height", 1200},
                        {"zones", {{{"bounds", {100, 100, 1100, 1100}}}}},
                        {"zone1", {{"bounds", {100, 100, 1100, 1100}}, {"cadre", {{"largeur", 1000}, {"hauteur", 1000}}}, {"aspect_ratio", 1}}}};
  second.erase("rangs_des_photos_exemple");
  scenario["masques"].push_back(second);
  M::regler_l_ecran(scenario, "mask_selection", {{"options", {{"show_mask_names", true}}}});
  return scenario;
}

// Two backgrounds drawn from their thumbnails: the guest picks the town.
inline json avec_des_fonds() {
  auto scenario = avec_un_choix("background_selection");
  scenario["screens"].push_back(
      {{"screen_id", "background_selection"},
       {"options",
        {{"backgrounds",
          {{{"id", "fond_plage"}, {"titre", "Plage"}, {"vignette_url", "/api/v1/simule/images/plage.svg"}},
           {{"id", "fond_ville"}, {"titre", "Ville"}, {"vignette_url", "/api/v1/simule/images/ville.svg"}}}}}}});
  return scenario;
}

// The question box: three questions drawn, the second asked during a 2 s recording, the
// answer kept on the results.
inline json de_la_boite_a_questions() {
  auto scenario = avec_un_choix("question_selection", "question_box");
  M::regler_l_ecran(scenario, "capture", {{"options", {{"question_box_capture_duration_s", 2}}}});
  scenario["screens"].push_back({{"screen_id", "question_selection"}, {"texts", {{"title", "Votre question"}}}});
  scenario["questions_a_tirer"] = {{"questions", {"Un souvenir ?", "Un conseil ?", "Une chanson ?", "Un vœu ?"}}, {"par_tirage", 3}};
  scenario["parcours"]["capture"] = {
      {"next", {{"target_screen", "results"}, {"skipped_screens", {"preview", "processing"}}, {"reason", "film"}}},
      {"previous", "question_selection"}};
  return scenario;
}

// The question the engine was told the guest picked (the draw's order is the engine's).
inline std::string question_choisie(const Borne& borne) {
  std::string question;
  std::istringstream lignes(borne.journal_du_moteur());
  for (std::string ligne; std::getline(lignes, ligne);) {
    const auto note = json::parse(ligne, nullptr, false);
    if (note.is_object() && note.value("chemin", "") == "/api/v1/capture/question-box/select" && note.value("methode", "") == "POST")
      question = note.value("corps", json::object()).value("question", "");
  }
  return question;
}

// During the recording, the question the guest picked stands under the title.
inline bool question_pendant_la_prise(Borne& borne, AlbumDuParcours* album) {
  using namespace std::chrono_literals;
  const auto question = question_choisie(borne);
  if (question.empty()) return ecart("aucune question choisie n'est arrivée au moteur");
  if (!toucher_quand_pret(borne, album, "bouton-de-prise", "capture", 60s)) return false;
  return (devtools::attendre(borne.page(),
                             "document.querySelector('[data-testid=\"question-de-la-boite\"]')?.innerText.includes(" + json(question).dump() + ") === true",
                             20s) ||
          ecart("la question choisie (" + question + ") n'est pas montrée pendant la prise : " + M::etat_de_l_ecran(borne))) &&
         photographier(borne, album, "capture-avec-la-question");
}

// The results sent by e-mail with the event's consents: a box the guest may leave, one the
// guest must tick.
inline const std::string kAdresseDeLInvite = "amie.dupont@exemple.fr";
inline json de_l_email() {
  auto scenario = du_commerce("photo_no_ai");
  const json cases = {
      {{"id", "nouvelles"}, {"label", "Recevoir les nouvelles de l'événement"}, {"required", false}, {"checked_by_default", false}},
      {{"id", "conditions"}, {"label", "J'accepte les conditions d'utilisation"}, {"required", true}, {"checked_by_default", false}},
  };
  M::regler_l_ecran(scenario, "email_input",
                    {{"options",
                      {{"email_checkboxes_enabled", true},
                       {"email_checkboxes", cases},
                       {"common_domains", {"@exemple.fr", "@courriel.fr"}},
                       {"success_duration_seconds", 2}}},
                     {"texts", {{"success_message", "Votre lien arrive par e-mail."}}}});
  return scenario;
}

// From the results, the e-mail screen: the address typed on the screen's keyboard with a
// suggested domain, a send refused until the required box is ticked, then sent and
// confirmed, and the results again (where the walker finishes).
inline bool envoyer_par_email(Borne& borne, AlbumDuParcours* album) {
  using namespace std::chrono_literals;
  if (!toucher_quand_pret(borne, album, "bouton-email", "resultats")) return false;
  if (!M::attendre_la_route(borne, "/booth/email", 30s)) return ecart("pas d'écran de l'e-mail : " + M::route(borne));
  if (!photographier_quand_present(borne, album, "clavier-email", "email-vide")) return false;
  for (const char touche : std::string("amie.dupont"))
    if (!toucher_le_texte(borne, "clavier-email", "button", std::string(1, touche))) return false;
  if (!toucher_le_texte(borne, "clavier-email", "button", "@")) return false;
  if (!M::attendre_le_marqueur(borne, "suggestions-de-domaine", 30s)) return ecart("pas de domaine suggéré");
  if (!toucher_le_texte(borne, "suggestions-de-domaine", "button", "@exemple.fr")) return false;
  if (!devtools::attendre(borne.page(),
                          "document.querySelector('[data-testid=\"champ-email-0\"]')?.value === " + json(kAdresseDeLInvite).dump(), 30s))
    return ecart("adresse mal tapée : " + M::etat_de_l_ecran(borne));

  // Without the required box, nothing leaves (the kiosk may have sent others' before).
  const auto envois_avant = M::requetes_du_moteur(borne, "/api/v1/delivery/email");
  if (!toucher_quand_pret(borne, album, "bouton-envoyer-email", "email-saisi")) return false;
  if (!devtools::attendre(borne.page(), "document.body.innerText.includes('Cochez la case obligatoire pour continuer.')", 30s))
    return ecart("envoi sans la case obligatoire non refusé : " + M::etat_de_l_ecran(borne));
  if (!photographier(borne, album, "case-obligatoire-manquante")) return false;
  if (M::requetes_du_moteur(borne, "/api/v1/delivery/email") != envois_avant) return ecart("e-mail parti sans la case obligatoire");

  if (!toucher_le_libelle(borne, "J'accepte les conditions d'utilisation") ||
      !toucher_quand_pret(borne, album, "bouton-envoyer-email", "consentement-donne") ||
      !photographier_quand_present(borne, album, "email-confirmation", "email-envoye"))
    return false;
  // Drawn readable on its white panel in the kiosk's web view, not only present.
  const auto couleur = borne.page()
                           .evaluer("getComputedStyle(document.querySelector('[data-testid=\"email-confirmation\"] p')).color")
                           .value_or(json(""))
                           .get<std::string>();
  if (couleur != "rgb(15, 23, 42)") return ecart("confirmation de l'e-mail en " + couleur);
  if (!montre(borne, "email-confirmation", kAdresseDeLInvite) || !montre(borne, "email-confirmation", "Votre lien arrive par e-mail."))
    return false;
  if (!M::attendre_la_route(borne, "/booth/results", 30s)) return ecart("pas de retour aux résultats : " + M::route(borne));
  // The results as they come back, for the photograph before "finish".
  return (M::attendre_le_marqueur(borne, "bouton-terminer", 30s) || ecart("résultats revenus sans « terminer »")) &&
         entree_finie(borne);
}

}  // namespace journees

inline const std::vector<JourneeDInvite>& journees_des_invites() {
  using journees::json;
  using M = MarcheDansLaBorne;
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
      // The organiser's survey at each place the engine can put it in a journey, answered on
      // the page's own keyboards.
      // Before the mode: one question a page, between the home screen and the mode choice.
      journees::journee_du_questionnaire(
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
           {"mode_selection", journees::kPhotoSansIaApresLeQuestionnaire}},
          {{{"prenom", "camille", ""}}, {{"venue", "", "Une affiche"}}, {{"note", "", "4/5"}}},
          {"survey", "mode-selection", "capture", "preview", "processing", "results", "thank-you"}),
      // After the capture: everything on one page, on the way from the creation to the
      // results; an optional question left empty.
      journees::journee_du_questionnaire(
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
          {"capture", "preview", "processing", "survey", "results", "thank-you"}),
      // At the end of the session ("after_photo" reads so): between the results and the
      // thank-you screen.
      journees::journee_du_questionnaire(
          "fin-de-seance",
          {{"position", "after_photo"},
           {"layout", "one_per_page"},
           {"required", true},
           {"questions",
            {{{"id", "age"}, {"type", "number"}, {"min_value", 1}, {"max_value", 120}, {"label", "Votre âge"}},
             {{"id", "satisfaction"}, {"type", "rating"}, {"scale", 10}, {"label", "Votre satisfaction"}}}}},
          {{"results", {{"next", "thank_you"}, {"finish", "survey"}}}, {"survey", {{"next", "thank_you"}}}},
          {{{"age", "42", ""}}, {{"satisfaction", "", "8/10"}}},
          {"capture", "preview", "processing", "results", "survey", "thank-you"}),
      {.nom = "video",
       .scenario = journees::d_un_film,
       .ecrans = {"capture", "results", "thank-you"},
       .saisies = {{"results", journees::regarder_la_video}}},
      {.nom = "creation-photo-et-video",
       .scenario = journees::photo_et_video,
       .ecrans = {"capture", "preview", "processing", "video-confirm", "processing", "results", "thank-you"},
       .gestes = journees::gestes_avec("video-confirm", "bouton-oui"),
       .saisies = {{"video-confirm", journees::photo_de_la_confirmation},
                   {"results",
                    [](Borne& borne, AlbumDuParcours* album) {
                      return (M::present(borne, "media-transformed") || journees::ecart("pas de photo créée aux résultats")) &&
                             journees::regarder_la_video(borne, album);
                    }}}},
      // The sale: the paid session (a card the reader gives up on, then the phone), the
      // donation and the digital copy on the results, the results sent by e-mail.
      {.nom = "seance-payee",
       .scenario = journees::de_la_seance_payee,
       .ecrans = {"mode-selection", "payment", "capture", "preview", "processing", "results", "thank-you"},
       .gestes = journees::gestes_avec("mode-selection", "mode-photo_ia"),
       .saisies = {{"mode-selection", journees::les_prix_des_modes},
                   {"payment", journees::payer_la_seance},
                   {"results", journees::resultats_de_la_seance_payee}},
       .controle = {{"commerce", {{"issue_carte", "refuse"}, {"motif", "lecteur_interrompu"}, {"issue_qr", "reussi"}, {"apres_ms", 1500}}}}},
      {.nom = "don-et-souvenirs",
       .scenario = journees::du_don_et_des_souvenirs,
       .ecrans = journees::kApresLaPrise,
       .saisies = {{"results", journees::donner_et_acheter_la_copie}},
       .controle = {{"commerce", {{"apres_ms", 1500}}}}},
      {.nom = "email",
       .scenario = journees::de_l_email,
       .ecrans = journees::kApresLaPrise,
       .saisies = {{"results", journees::envoyer_par_email}}},
      // Souvenirs on the results: the print offered, printed without payment; two prints
      // ordered, paid, then printed at once.
      {.nom = "souvenirs-lot-offert",
       .scenario = [] { return journees::des_souvenirs(false); },
       .ecrans = {"capture", "preview", "processing", "results", "printing", "thank-you"},
       .gestes = journees::gestes_sans("results"),
       .saisies = {{"results", journees::imprimer_le_lot_offert}}},
      {.nom = "souvenirs-commande-puis-impression",
       .scenario = [] { return journees::des_souvenirs(true); },
       .ecrans = {"capture", "preview", "processing", "results", "printing", "thank-you"},
       .gestes = journees::gestes_sans("results"),
       .saisies = {{"results", journees::commander_puis_imprimer}},
       .controle = {{"commerce", {{"apres_ms", 1500}}}}},
      {.nom = "don-a-part",
       .scenario = journees::du_don_a_part,
       .ecrans = {"capture", "preview", "processing", "results", "donation", "thank-you"},
       .saisies = {{"donation", journees::donner_cinq_euros}},
       .controle = {{"commerce", {{"apres_ms", 1500}}}}},
      // The guest's choices before the capture, one screen each.
      {.nom = "langue-anglaise",
       .scenario = [] { return journees::avec_un_choix("language_selection"); },
       .ecrans = {"language", "capture", "preview", "processing", "results", "thank-you"},
       .saisies = {{"language", journees::choisir_l_anglais},
                   {"capture",
                    [](Borne& borne, AlbumDuParcours* album) {
                      return journees::document_en(borne, "en", "la capture") && journees::entree_finie(borne, album);
                    }},
                   {"results", journees::en_anglais}}},
      {.nom = "masque",
       .scenario = journees::avec_deux_masques,
       .ecrans = {"mask-selection", "capture", "preview", "processing", "results", "thank-you"},
       .gestes = journees::gestes_avec("mask-selection", "masque-masque-carre")},
      {.nom = "fond",
       .scenario = journees::avec_des_fonds,
       .ecrans = {"fonds", "capture", "preview", "processing", "results", "thank-you"},
       .gestes = journees::gestes_avec("fonds", "fond-fond_ville")},
      {.nom = "boite-a-questions",
       .scenario = journees::de_la_boite_a_questions,
       .ecrans = {"question", "capture", "results", "thank-you"},
       .gestes = {{"question", "question-1"}, {"results", "bouton-garder"}},
       .saisies = {{"capture", journees::question_pendant_la_prise}}},
      {.nom = "video-hd",
       .scenario =
           [] {
             auto scenario = journees::d_un_film();
             M::regler_l_ecran(scenario, "idle", {{"options", {{"enabled_capture_modes", {"video_hd"}}}}});
             return scenario;
           },
       .ecrans = {"capture", "results", "thank-you"}},
  };
  return table;
}

inline const JourneeDInvite& journee_des_invites(std::string_view nom) {
  for (const auto& journee : journees_des_invites())
    if (journee.nom == nom) return journee;
  throw std::out_of_range("pas de parcours « " + std::string(nom) + " » dans la table des parcours");
}

}  // namespace pelmorane::test
