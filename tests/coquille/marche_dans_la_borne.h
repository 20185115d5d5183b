#pragma once
// Walking a guest journey in the program, under a private X server, against the simulated
// engine on its real port: the kiosk started, the screens recognised by their markers, the
// gestures, the event the engine plays. No test framework's fixture in it, so that the
// journey tests and bench/endurance walk the journeys with the same code.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "album_du_parcours.h"
#include "borne_sous_xvfb.h"
#include "port_reel_du_moteur.h"

namespace pelmorane::test {

// What the guest presses on each screen of a journey, by the screen's route segment under
// /booth: the marker of the element to touch once it shows. A screen that is still the
// stand-in is pressed through its "next" button; a screen without an entry is waited out.
using GestesDuParcours = std::map<std::string, std::string>;

inline const GestesDuParcours& gestes_par_defaut() {
  static const GestesDuParcours gestes{
      {"capture", "bouton-de-prise"},
      {"effects", "effets-valider"},
      {"preview", "bouton-valider"},
      {"results", "bouton-terminer"},
  };
  return gestes;
}

// What the guest does on a screen before its gesture when one touch is not enough (answers
// typed, choices made), by route segment; the album photographs the steps it wants kept.
// On a screen without a gesture, the input is all the guest does there and the screen moves
// on by itself after it. False stops the journey there.
using SaisiesDuParcours = std::map<std::string, std::function<bool(Borne&, AlbumDuParcours*)>>;

// One journey walked from the home screen back to it.
struct ParcoursFait {
  // The screens passed through, in order, the home screen left out.
  std::vector<std::string> ecrans;
  bool revenu_a_l_accueil = false;
  // Where it stood when it did not come back.
  std::string bloque_sur;
  // The screens that showed their stand-in, not their own drawing.
  std::vector<std::string> provisoires;
};

struct MarcheDansLaBorne {
  // A kiosk in French on the engine's real port, on the booth's home screen. `preparer`
  // changes the kiosk before it starts (another build, a scenario, settings).
  static std::unique_ptr<Borne> lancer_une_borne(const EcranVirtuel& ecran,
                                                  nlohmann::json controle = nlohmann::json::object(),
                                                  const std::function<void(Borne&)>& preparer = {}) {
    auto borne = std::make_unique<Borne>(ecran, std::move(controle), kPortDuMoteur);
    borne->ajouter("LANG=fr_FR.UTF-8");
    if (preparer) preparer(*borne);
    borne->lancer();
    return borne;
  }

  // The engine's built-in event, for a journey that plays a variant of it.
  static nlohmann::json scenario_de_demonstration() {
    return nlohmann::json::parse(lire_si_present(PELMORANE_SCENARIO_PAR_DEFAUT));
  }
  // Merges `options` into the screen's own entry of the scenario (its options, its timeout).
  static void regler_l_ecran(nlohmann::json& scenario, const std::string& ecran, const nlohmann::json& reglages) {
    for (auto& entree : scenario["screens"])
      if (entree.value("screen_id", "") == ecran) entree.merge_patch(reglages);
  }
  // The engine the kiosk starts plays this event.
  static void jouer_le_scenario(Borne& borne, const nlohmann::json& scenario) {
    const auto fichier = borne.dossier() / "scenario.json";
    ecrire_le_fichier(fichier, scenario.dump());
    borne.ajouter("FAUX_MOTEUR_SCENARIO=" + fichier.string());
  }

  static std::string route(Borne& borne) {
    return borne.page().evaluer("location.pathname").value_or(nlohmann::json("")).get<std::string>();
  }
  static bool attendre_la_route(Borne& borne, const std::string& chemin, std::chrono::milliseconds patience) {
    return devtools::attendre(borne.page(), "location.pathname === " + nlohmann::json(chemin).dump(), patience);
  }
  static bool attendre_le_marqueur(Borne& borne, const std::string& marqueur, std::chrono::milliseconds patience) {
    return devtools::attendre(borne.page(), "document.querySelector('[data-testid=\"" + marqueur + "\"]') !== null",
                              patience);
  }
  // Whether the element with this marker shows now.
  static bool present(Borne& borne, const std::string& marqueur) {
    auto vu = borne.page().evaluer("document.querySelector('[data-testid=\"" + marqueur + "\"]') !== null");
    return vu && *vu == true;
  }
  // A touch on the element with this marker, as the page receives a tap (a click without a
  // pointer's press count).
  static bool toucher(Borne& borne, const std::string& marqueur) {
    auto fait = borne.page().evaluer("(() => { const e = document.querySelector('[data-testid=\"" + marqueur +
                                     "\"]'); if (!e) return false; e.click(); return true; })()");
    return fait && *fait == true;
  }
  // Where the journey stands, as the router sees it, without pressing through the screens
  // before it.
  static void aller_a(Borne& borne, const std::string& chemin) {
    (void)borne.page().evaluer("history.pushState(null, '', " + nlohmann::json(chemin).dump() +
                               "), dispatchEvent(new PopStateEvent('popstate')), true");
  }
  // The requests the engine received on this path so far, preflights left out.
  static std::size_t requetes_du_moteur(const Borne& borne, const std::string& chemin) {
    std::size_t n = 0;
    std::istringstream lignes(borne.journal_du_moteur());
    for (std::string ligne; std::getline(lignes, ligne);) {
      const auto note = nlohmann::json::parse(ligne, nullptr, false);
      if (note.is_object() && note.value("evenement", "") == "requete" && note.value("chemin", "") == chemin &&
          note.value("methode", "") != "OPTIONS")
        ++n;
    }
    return n;
  }
  // What the screen shows, for a journey that stopped there: its phase and its text.
  static std::string etat_de_l_ecran(Borne& borne) {
    return borne.page()
        .evaluer("(() => { const p = document.querySelector('[data-phase]'); return (p ? 'phase ' + p.dataset.phase + ' ; ' : '') + "
                 "'marqueurs ' + [...document.querySelectorAll('[data-testid]')].map(e => e.dataset.testid).join(',') + ' ; ' + "
                 "document.body.innerText.slice(0, 300); })()")
        .value_or(nlohmann::json(""))
        .get<std::string>();
  }

  // The guest's screen: the segment of the route under /booth.
  static std::string ecran(Borne& borne) {
    const auto chemin = route(borne);
    return chemin.starts_with("/booth/") ? chemin.substr(7) : chemin;
  }

  // From the home screen, a touch, then each screen as its guest would: the screen
  // photographed once its gesture's element shows (or on arrival for a screen without one),
  // then the gesture, after the screen's input when `saisies` has one. Ends back home, or when a
  // screen stays longer than `patience_par_ecran`.
  static ParcoursFait parcourir(Borne& borne, AlbumDuParcours* album, const GestesDuParcours& gestes,
                                std::chrono::milliseconds patience_par_ecran = std::chrono::seconds(60),
                                const SaisiesDuParcours& saisies = {}) {
    using namespace std::chrono_literals;
    ParcoursFait fait;
    if (album) (void)album->photographier("accueil", true);
    if (!toucher(borne, "idle-root")) {
      fait.bloque_sur = "idle (pas d'écran d'accueil à toucher)";
      return fait;
    }
    std::string courant = "idle";
    bool geste_fait = true;
    std::string etat_au_depart;
    auto arrivee = std::chrono::steady_clock::now();
    while (true) {
      const auto maintenant = ecran(borne);
      if (maintenant != courant) {
        if (maintenant == "idle" && !fait.ecrans.empty()) {
          if (!geste_fait) fait.bloque_sur = courant + " (renvoyé à l'accueil avant le geste) : " + etat_au_depart;
          fait.revenu_a_l_accueil = attendre_le_marqueur(borne, "idle-root", 30s) && geste_fait;
          if (album) (void)album->photographier("accueil-a-la-fin", true);
          if (fait.bloque_sur.empty() && !fait.revenu_a_l_accueil) fait.bloque_sur = "idle (écran d'accueil jamais dessiné)";
          return fait;
        }
        courant = maintenant;
        if (courant != "idle") fait.ecrans.push_back(courant);
        geste_fait = false;
        arrivee = std::chrono::steady_clock::now();
        const auto geste = gestes.find(courant);
        if (geste == gestes.end()) {
          // No gesture: the screen as it shows once drawn, then it ends by itself. With an
          // input, the input is all the guest does there (it photographs its own steps).
          std::this_thread::sleep_for(500ms);
          if (!present(borne, "ecran-provisoire")) {
            if (const auto saisie = saisies.find(courant); saisie != saisies.end()) {
              if (!saisie->second(borne, album)) {
                fait.bloque_sur = courant + " (saisie impossible) : " + etat_de_l_ecran(borne);
                return fait;
              }
            } else if (album) {
              (void)album->photographier(courant);
            }
            geste_fait = true;
          }
        }
      }
      if (!geste_fait) {
        etat_au_depart = etat_de_l_ecran(borne);
        const auto geste = gestes.find(courant);
        const bool provisoire = present(borne, "ecran-provisoire");
        const std::string marqueur = provisoire ? std::string("bouton-suivant")
                                                : (geste != gestes.end() ? geste->second : std::string());
        if (!marqueur.empty() && present(borne, marqueur)) {
          if (const auto saisie = saisies.find(courant); saisie != saisies.end() && !saisie->second(borne, album)) {
            fait.bloque_sur = courant + " (saisie impossible) : " + etat_de_l_ecran(borne);
            return fait;
          }
          if (album) (void)album->photographier(courant, true);
          geste_fait = toucher(borne, marqueur);
          if (geste_fait && provisoire) fait.provisoires.push_back(courant);
        }
      }
      if (std::chrono::steady_clock::now() - arrivee > patience_par_ecran) {
        fait.bloque_sur = courant + " : " + etat_de_l_ecran(borne);
        return fait;
      }
      std::this_thread::sleep_for(100ms);
    }
  }

  // The demonstration event with one capture mode, from the home screen straight to the
  // capture, with its countdowns shortened.
  static nlohmann::json scenario_d_un_mode(const std::string& mode,
                                           const nlohmann::json& capture = nlohmann::json::object()) {
    auto scenario = scenario_de_demonstration();
    regler_l_ecran(scenario, "idle", {{"options", {{"enabled_capture_modes", {mode}}}}});
    nlohmann::json options{{"countdown_first_capture", 1}, {"countdown_next_captures", 1}};
    options.merge_patch(capture);
    regler_l_ecran(scenario, "capture", {{"options", options}});
    regler_l_ecran(scenario, "thank_you", {{"options", {{"duration_seconds", 1}}}});
    scenario["prise"]["generation_ms"] = 1000;
    scenario["parcours"]["idle"] = {{"next", "capture"}};
    return scenario;
  }

  static std::string diagnostic(Borne& borne) {
    return "route : " + route(borne) + "\n--- journal du programme ---\n" + borne.journal_du_programme();
  }
};

}  // namespace pelmorane::test
