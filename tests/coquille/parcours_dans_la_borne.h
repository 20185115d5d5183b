#pragma once
// Guest journeys in the program, under a private X server, against the simulated engine on
// its real port: the fixture shared by the journey tests, with the screens recognised by
// their markers and the event the engine plays.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "album_du_parcours.h"
#include "borne_sous_xvfb.h"
#include "port_reel_du_moteur.h"

namespace pelmorane::test {

class ParcoursDansLaBorne : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ecran_.affichage().empty()) GTEST_SKIP() << "Xvfb n'a pas démarré";
    port_.emplace();
    ASSERT_TRUE(port_->libre());
  }

  // A kiosk in French on the engine's real port, on the booth's home screen. `preparer`
  // changes the kiosk before it starts (another build, a scenario, settings).
  std::unique_ptr<Borne> lancer(nlohmann::json controle = nlohmann::json::object(),
                                const std::function<void(Borne&)>& preparer = {}) {
    auto borne = std::make_unique<Borne>(ecran_, std::move(controle), kPortDuMoteur);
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
  static std::string diagnostic(Borne& borne) {
    return "route : " + route(borne) + "\n--- journal du programme ---\n" + borne.journal_du_programme();
  }
  static void quitter(Borne& borne) {
    (void)borne.invoquer("quitter_par_la_croix");
    EXPECT_EQ(borne.attendre_la_fin(std::chrono::seconds(30)), 0) << borne.sortie();
  }

  EcranVirtuel ecran_;
  std::optional<PortReelDuMoteur> port_;
};

}  // namespace pelmorane::test
