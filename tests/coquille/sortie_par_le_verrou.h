#pragma once
// Leaving the kiosk through its exit lock as the operator does: the lock opened (a long
// press in the top right corner when its button is hidden, else a touch on its button), the
// event's code typed on the lock's keypad, "Quitter", and, when the lock warns of guest
// sessions not sent yet, "Quitter quand même". No test framework's fixture in it, so that
// the exit tests and bench/endurance walk it with the same code; each step gives what went
// wrong, if anything.
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "marche_dans_la_borne.h"

namespace pelmorane::test {

// The code of the simulated engine's demonstration event, which opens its exit choice.
inline const std::string kCodeDeLEvenementDeDemonstration = "123456";

// The photo journey's event, whose lock shows its button (`cadenas` "accueil") or hides it
// ("jamais"), with exit by the event's code.
inline nlohmann::json scenario_de_sortie(const std::string& cadenas, bool par_le_code) {
  auto scenario = MarcheDansLaBorne::scenario_d_un_mode("photo_no_ai");
  scenario["config"]["sortie_du_booth"] = {
      {"cadenas", cadenas}, {"quitter_avec_le_code", par_le_code}, {"configurer_apres_le_code", false}};
  return scenario;
}

// One way out of the kiosk through its lock, as bench/endurance plays it: each ends the
// program, so each is played in a kiosk of its own.
struct SortieDeLaBorne {
  std::string nom;
  // A guest's photo journey first: its session is still to send when the operator quits,
  // the lock warns, and the program hands over to the background upload before it ends.
  bool avec_photos = false;
  // The lock opens with a long press in the corner (its button hidden), else its button.
  bool appui_long = false;
};

inline const std::vector<SortieDeLaBorne>& sorties_par_le_verrou() {
  static const std::vector<SortieDeLaBorne> table{
      {.nom = "quitter-par-le-verrou"},
      {.nom = "quitter-avec-photos-en-attente", .avec_photos = true, .appui_long = true},
  };
  return table;
}

struct SortieParLeVerrou {
  // A finger on the page at (x, y), held `duree`: the pointer events a touch screen gives.
  static bool appuyer(Borne& borne, double x, double y,
                      std::chrono::milliseconds duree = std::chrono::milliseconds(60)) {
    const nlohmann::json position{{"x", x}, {"y", y}, {"button", "left"}, {"buttons", 1}, {"clickCount", 1}};
    auto presse = position;
    presse["type"] = "mousePressed";
    auto relache = position;
    relache["type"] = "mouseReleased";
    relache["buttons"] = 0;
    if (!borne.page().commander("Input.dispatchMouseEvent", presse, std::chrono::seconds(10))) return false;
    std::this_thread::sleep_for(duree);
    return borne.page().commander("Input.dispatchMouseEvent", relache, std::chrono::seconds(10)).has_value();
  }

  // A touch at the centre of the element the expression finds (none, or disabled: false).
  static bool toucher_l_element(Borne& borne, const std::string& expression) {
    auto centre = borne.page().evaluer("(() => { const e = " + expression +
                                       "; if (!e || e.disabled) return null; const r = e.getBoundingClientRect(); "
                                       "return [r.x + r.width / 2, r.y + r.height / 2]; })()");
    if (!centre || !centre->is_array()) return false;
    return appuyer(borne, (*centre)[0].get<double>(), (*centre)[1].get<double>());
  }
  static bool toucher_le_marqueur(Borne& borne, const std::string& marqueur) {
    return toucher_l_element(borne, "document.querySelector('[data-testid=\"" + marqueur + "\"]')");
  }

  // Digits typed on the lock dialog's keypad.
  static bool taper(Borne& borne, const std::string& chiffres) {
    for (const char c : chiffres) {
      const std::string touche =
          "[...document.querySelectorAll('[data-testid=\"dialogue-du-verrou\"] .numeric-keypad__key--digit')]"
          ".find(b => b.textContent === '" + std::string(1, c) + "')";
      if (!toucher_l_element(borne, touche)) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(80));
    }
    return true;
  }

  static bool attendre_l_etape(Borne& borne, const std::string& etape,
                               std::chrono::milliseconds patience = std::chrono::seconds(20)) {
    return devtools::attendre(borne.page(),
                              "document.querySelector('[data-testid=\"dialogue-du-verrou\"]')?.dataset.etape === '" +
                                  etape + "'",
                              patience);
  }

  static std::string texte_du_dialogue(Borne& borne) {
    return borne.page()
        .evaluer("document.querySelector('[data-testid=\"dialogue-du-verrou\"]')?.closest('[role=\"dialog\"]')?.innerText ?? "
                 "document.querySelector('[data-testid=\"dialogue-du-verrou\"]')?.innerText ?? ''")
        .value_or(nlohmann::json(""))
        .get<std::string>();
  }

  // From the home screen to "Quitter" touched on the exit choice, the event's code typed on
  // the way. The album, when there is one, keeps the code and the choice.
  static std::optional<std::string> jusqu_a_quitter(Borne& borne, AlbumDuParcours* album, const std::string& code,
                                                    bool appui_long) {
    using M = MarcheDansLaBorne;
    if (appui_long) {
      const auto largeur = borne.page().evaluer("window.innerWidth").value_or(nlohmann::json(0)).get<double>();
      if (!appuyer(borne, largeur - 30, 30, std::chrono::milliseconds(1300))) return "appui dans le coin impossible";
    } else {
      if (!M::attendre_le_marqueur(borne, "bouton-du-verrou", std::chrono::seconds(30)))
        return "pas de bouton du verrou sur " + M::route(borne);
      if (!toucher_le_marqueur(borne, "bouton-du-verrou")) return "bouton du verrou intouchable";
    }
    if (!attendre_l_etape(borne, "event_code")) return "le verrou ne demande pas le code : " + M::etat_de_l_ecran(borne);
    if (M::route(borne) != "/booth/idle") return "l'ouverture du verrou a lancé un parcours (" + M::route(borne) + ")";
    if (album) (void)album->photographier("verrou-code-de-l-evenement");
    if (!taper(borne, code)) return "code de l'évènement impossible à taper";
    if (!attendre_l_etape(borne, "exit_choice")) return "pas de choix de sortie après le code : " + texte_du_dialogue(borne);
    if (album) (void)album->photographier("verrou-choix-de-sortie");
    if (!toucher_le_marqueur(borne, "quitter")) return "« Quitter » intouchable";
    return std::nullopt;
  }
};

}  // namespace pelmorane::test
