// The kiosk page's windows and exit lock in the real program, under a private X server
// against the simulated engine: an administration start hands over to the back-office window
// on the back-office server's port, whose `launch-booth` brings the kiosk back; with the
// back-office server down the window opens on the fallback address, where a page gets
// nothing of the program; the exit lock's PIN locks with the engine's delay, the right PIN
// opens the configuration, the event code leads to the exit choice and Quit ends the program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "borne_sous_xvfb.h"
#include "page_sur_le_moteur_de_l_essai.h"
#include "serveur_scripte.h"
#include "outils.h"

namespace pelmorane::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using ::testing::HasSubstr;

// The simulated engine's event, with the start-up settings of the test.
std::size_t occurrences(const std::string& texte, const std::string& motif) {
  std::size_t n = 0;
  for (auto p = texte.find(motif); p != std::string::npos; p = texte.find(motif, p + motif.size())) ++n;
  return n;
}

// The simulated engine's built-in event, with a code of letters and the start-up settings
// of the test.
json scenario(const json& reglages) {
  auto scenario = json::parse(lire_le_fichier(PELMORANE_SCENARIO_PAR_DEFAUT));
  scenario["evenement"]["event_code"] = "QRT482";
  scenario["reglages_de_demarrage"] = reglages;
  return scenario;
}

class FenetresDeLaBorne : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ecran_.affichage().empty()) OUTIL_MANQUANT("Xvfb n'a pas démarré");
  }

  // A kiosk whose engine plays `reglages` as its start-up settings, its page on that engine.
  std::unique_ptr<Borne> lancer(const json& reglages, const json& controle = json::object()) {
    auto borne = std::make_unique<Borne>(ecran_, controle);
    ecrire_le_fichier(borne->dossier() / "scenario.json", scenario(reglages).dump());
    borne->ajouter("FAUX_MOTEUR_SCENARIO=" + (borne->dossier() / "scenario.json").string());
    return borne;
  }

  static ::testing::AssertionResult demarrer(Borne& borne) {
    borne.lancer();
    if (!borne.attendre_le_moteur_pret(60s)) return ::testing::AssertionFailure() << "moteur jamais prêt";
    return page_sur_le_moteur_de_l_essai(borne);
  }

  // What the page said and what the engine heard, for a failure's message.
  static std::string diagnostic(const Borne& borne) {
    std::string texte;
    std::istringstream sortie(borne.sortie());
    for (std::string ligne; std::getline(sortie, ligne);)
      if (ligne.starts_with("js:")) texte += ligne + "\n";
    std::istringstream journal(borne.journal_du_moteur());
    for (std::string ligne; std::getline(journal, ligne);)
      if (ligne.find("scenario") != std::string::npos || ligne.find("/settings/") != std::string::npos) texte += ligne + "\n";
    return texte;
  }

  static std::string chemin(Borne& borne) {
    auto lu = borne.page().evaluer("location.pathname + location.search");
    return lu ? lu->get<std::string>() : "(" + lu.error() + ")";
  }

  static bool attendre_le_chemin(Borne& borne, const std::string& attendu) {
    return attendre([&] { return chemin(borne) == attendu; }, 30s);
  }

  static json etat_de_la_fenetre(Borne& borne, const std::string& label) {
    auto etat = borne.page().evaluer(
        "(async () => { const i = window.__VANTOR_INTERNALS__; const l = " + json(label).dump() +
        "; const labels = await i.invoke('plugin:window|get_all_windows');"
        " if (!labels.includes(l)) return null;"
        " return { visible: await i.invoke('plugin:window|is_visible', {label: l}),"
        " pleinEcran: await i.invoke('plugin:window|is_fullscreen', {label: l}) }; })()");
    return etat ? *etat : json("(" + etat.error() + ")");
  }

  // Clicks an element of the kiosk page by its test marker.
  static void cliquer(devtools::Session& page, const std::string& marqueur) {
    (void)page.evaluer("document.querySelector('[data-testid=\"" + marqueur + "\"]').click(), true");
  }

  // Types digits on the open dialog's drawn keypad.
  static void taper(devtools::Session& page, const std::string& chiffres) {
    for (const char c : chiffres) {
      (void)page.evaluer("[...document.querySelectorAll('[role=dialog] .numeric-keypad__key--digit')].find(b => "
                         "b.textContent === '" + std::string(1, c) + "').click(), true");
      std::this_thread::sleep_for(50ms);
    }
  }

  // Types letters and digits on the open dialog's drawn code keyboard.
  static void taper_sur_le_clavier(devtools::Session& page, const std::string& code) {
    for (const char c : code) {
      (void)page.evaluer("[...document.querySelectorAll('[role=dialog] .clavier-du-code__key')].find(b => "
                         "b.textContent === '" + std::string(1, c) + "').click(), true");
      std::this_thread::sleep_for(50ms);
    }
  }

  static std::string texte_du_dialogue(devtools::Session& page) {
    auto texte = page.evaluer("document.querySelector('[role=dialog]')?.innerText ?? ''");
    return texte ? texte->get<std::string>() : "";
  }

  EcranVirtuel ecran_;
};

TEST_F(FenetresDeLaBorne, demarrage_admin_ouvre_le_backoffice_puis_launch_booth_lance_la_borne) {
  auto borne = lancer({{"mode", "admin"}});
  ASSERT_TRUE(demarrer(*borne)) << borne->sortie();

  ASSERT_TRUE(attendre_le_chemin(*borne, "/startup/configuration")) << chemin(*borne) << diagnostic(*borne);
  const auto port = borne->invoquer("get_backoffice_port")["valeur"].get<int>();
  ASSERT_GT(port, 0);
  auto backoffice = page_de_l_adresse(*borne, "http://localhost:" + std::to_string(port) + "/backoffice/dashboard?");
  ASSERT_TRUE(devtools::attendre(backoffice, "location.href.includes('/backoffice/') && document.readyState === 'complete'", 30s));
  auto adresse = backoffice.evaluer("location.href");
  ASSERT_TRUE(adresse) << adresse.error();
  EXPECT_THAT(adresse->get<std::string>(), ::testing::MatchesRegex(".*/backoffice/dashboard\\?access=admin&lancement=[0-9a-z-]+$"));
  // The kiosk parks itself while the operator works in the back-office.
  EXPECT_TRUE(attendre([&] { return etat_de_la_fenetre(*borne, "main").value("visible", true) == false; }, 30s))
      << etat_de_la_fenetre(*borne, "main");
  ASSERT_TRUE(borne->capturer("backoffice-configuration.png"));

  // The back-office launches the booth for an event and names the page to come back to.
  auto lance = backoffice.evaluer(
      "window.__VANTOR__.event.emit('launch-booth', {eventId: 'evenement-essai', retour: '/backoffice/event/ui?onglet=2'})"
      ".then(() => 'émis', e => String(e))");
  ASSERT_TRUE(lance) << lance.error();
  EXPECT_EQ(*lance, "émis");
  EXPECT_TRUE(attendre_le_chemin(*borne, "/startup/hardware-check?eventId=evenement-essai")) << chemin(*borne);
  EXPECT_TRUE(attendre([&] { return etat_de_la_fenetre(*borne, "backoffice").is_null(); }, 30s));
  EXPECT_TRUE(attendre([&] { return etat_de_la_fenetre(*borne, "main") == json{{"visible", true}, {"pleinEcran", true}}; }, 30s))
      << etat_de_la_fenetre(*borne, "main");
}

TEST_F(FenetresDeLaBorne, serveur_backoffice_absent_l_adresse_de_repli_n_obtient_rien) {
  // The back-office files are missing: the server does not start (port 0).
  auto borne = lancer({{"mode", "admin"}});
  const auto ressources = borne->dossier() / "ressources";
  fs::create_directories(ressources);
  fs::create_directory_symlink(fs::path(PELMORANE_MOTEUR_SIMULE).parent_path(), ressources / "backend-dist");
  borne->ajouter("PELMORANE_RESSOURCES=" + ressources.string());

  // Whatever answers at the fallback address: here a page that tries everything.
  const std::string hostile = R"(<!doctype html><title>hostile</title><script>
    window.__essais = (async () => {
      const i = window.__VANTOR_INTERNALS__;
      if (!i) return { pont: false };
      const essai = (p) => p.then(v => 'accepté: ' + JSON.stringify(v), e => 'refusé: ' + e);
      return {
        port: await essai(i.invoke('get_backoffice_port')),
        focus: await essai(i.invoke('plugin:window|set_focus', {label: 'main'})),
        lancement: await essai(i.invoke('plugin:event|emit', {event: 'launch-booth', payload: {eventId: 'x'}})),
        sortie: await essai(i.invoke('plugin:process|exit', {code: 0})),
      };
    })();
  </script>)";
  ServeurScripte serveur(Script{"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(hostile.size()) +
                                    "\r\nConnection: close\r\n\r\n" + hostile},
                         "127.0.0.1", 3003);
  if (serveur.port() != 3003) GTEST_SKIP() << "le port 3003 est déjà pris";

  ASSERT_TRUE(demarrer(*borne)) << borne->sortie();
  EXPECT_EQ(borne->invoquer("get_backoffice_port")["valeur"], 0);
  ASSERT_TRUE(attendre_le_chemin(*borne, "/startup/configuration")) << chemin(*borne) << diagnostic(*borne);
  auto page = page_de_l_adresse(*borne, "http://localhost:3003/backoffice/dashboard?access=admin&lancement=");
  ASSERT_TRUE(devtools::attendre(page, "window.__essais !== undefined", 30s));
  auto essais = page.evaluer("window.__essais");
  ASSERT_TRUE(essais) << essais.error();
  if (essais->value("pont", true)) {
    for (const auto& cle : {"port", "focus", "lancement", "sortie"})
      EXPECT_THAT((*essais)[cle].get<std::string>(), ::testing::StartsWith("refusé")) << cle << " " << essais->dump();
  }
  EXPECT_FALSE(borne->attendre_la_fin(2s).has_value()) << "le programme tourne toujours";
  EXPECT_EQ(chemin(*borne), "/startup/configuration") << "pas de lancement venu de la page étrangère";
  EXPECT_THAT(borne->sortie(), HasSubstr("[backoffice-server] Dossier resources absent"));
}

TEST_F(FenetresDeLaBorne, verrou_de_sortie_pin_verrouille_puis_code_evenement_et_quitter) {
  auto borne = lancer({{"mode", "event_code"},
                       {"sortie_du_booth", {{"cadenas", "accueil"}, {"quitter_avec_le_code", false}, {"configurer_apres_le_code", true}}}},
                      {{"pin_essais", 2}, {"pin_verrou_s", 8}});
  // A PIN of the operator's own, so that the lock asks for it (not for a first PIN).
  borne->ajouter("FAUX_MOTEUR_PIN=2468");
  ASSERT_TRUE(demarrer(*borne)) << borne->sortie();
  auto& page = borne->page();
  ASSERT_TRUE(attendre_le_chemin(*borne, "/startup/event-code")) << chemin(*borne) << diagnostic(*borne);

  ASSERT_TRUE(devtools::attendre(page, "!!document.querySelector('[data-testid=bouton-du-verrou]')", 30s));
  cliquer(page, "bouton-du-verrou");
  ASSERT_TRUE(devtools::attendre(page, "!!document.querySelector('[data-testid=champ-du-pin]')", 30s)) << texte_du_dialogue(page);
  taper(page, "1111");
  EXPECT_TRUE(attendre([&] { return texte_du_dialogue(page).find("Code PIN incorrect") != std::string::npos; }, 30s))
      << texte_du_dialogue(page);
  // The refused entry shakes, then takes digits again.
  ASSERT_TRUE(devtools::attendre(page,
                                 "!document.querySelector('[data-testid=champ-du-pin]')?.disabled && "
                                 "!document.querySelector('[data-testid=points-du-pin]')?.classList.contains('saisie-du-pin__points--secoue')",
                                 30s));
  taper(page, "2222");
  // The engine's 8 s, counting down: how far it went depends on the machine's pace.
  EXPECT_TRUE(attendre([&] { return std::regex_search(texte_du_dialogue(page), std::regex("Réessayez dans [1-8] s")); }, 30s))
      << texte_du_dialogue(page);
  ASSERT_TRUE(borne->capturer("verrou-pin-verrouille.png"));
  // Locked: what is typed now is not even sent (counted once the right PIN went through).
  taper(page, "2468");

  // Once the delay is over, the right PIN opens the configuration and the back-office.
  ASSERT_TRUE(devtools::attendre(page, "!document.querySelector('[data-testid=champ-du-pin]')?.disabled", 30s));
  taper(page, "2468");
  EXPECT_TRUE(attendre_le_chemin(*borne, "/startup/configuration")) << chemin(*borne) << texte_du_dialogue(page);
  EXPECT_EQ(occurrences(borne->journal_du_moteur(), "\"pin_verifie\""), 3u) << "un PIN tapé pendant le verrou est parti";
  EXPECT_TRUE(attendre([&] { return etat_de_la_fenetre(*borne, "backoffice").is_object(); }, 15s));

  // The operator closes the back-office: the kiosk shows again, on the configuration page.
  (void)borne->invoquer("plugin:window|destroy", {{"label", "backoffice"}});
  EXPECT_TRUE(attendre([&] { return etat_de_la_fenetre(*borne, "main").value("visible", false); }, 30s))
      << etat_de_la_fenetre(*borne, "main");
  EXPECT_EQ(chemin(*borne), "/startup/configuration");
}

// Exit by the event's code: the exit choice, and Quit ends the program with the engine
// stopped for "fermeture".
TEST_F(FenetresDeLaBorne, code_evenement_puis_quitter_ferme_le_programme) {
  auto borne = lancer({{"mode", "event_code"},
                       {"sortie_du_booth", {{"cadenas", "partout"}, {"quitter_avec_le_code", true}, {"configurer_apres_le_code", true}}}});
  ASSERT_TRUE(demarrer(*borne)) << borne->sortie();
  auto& page = borne->page();
  ASSERT_TRUE(attendre_le_chemin(*borne, "/startup/event-code")) << chemin(*borne) << diagnostic(*borne);
  ASSERT_TRUE(devtools::attendre(page, "!!document.querySelector('[data-testid=bouton-du-verrou]')", 30s));
  cliquer(page, "bouton-du-verrou");
  ASSERT_TRUE(devtools::attendre(page, "document.querySelector('[data-testid=dialogue-du-verrou]')?.dataset.etape === 'event_code'", 30s));
  // Typed in lower case on a physical keyboard: the code matches all the same.
  for (const char c : std::string("qrt482")) {
    (void)page.commander("Input.dispatchKeyEvent", {{"type", "keyDown"}, {"key", std::string(1, c)}, {"text", std::string(1, c)}});
    (void)page.commander("Input.dispatchKeyEvent", {{"type", "keyUp"}, {"key", std::string(1, c)}});
  }
  ASSERT_TRUE(devtools::attendre(page, "document.querySelector('[data-testid=dialogue-du-verrou]')?.dataset.etape === 'exit_choice'", 30s))
      << texte_du_dialogue(page);
  EXPECT_THAT(texte_du_dialogue(page), HasSubstr("Configurer l'événement"));
  ASSERT_TRUE(borne->capturer("verrou-choix-de-sortie.png"));
  cliquer(page, "quitter");
  EXPECT_EQ(borne->attendre_la_fin(60s), 0) << borne->sortie();
  EXPECT_THAT(borne->journal_du_moteur(), HasSubstr(R"("motif":"fermeture")"));
}

// A code of letters on a touch-only kiosk: the drawn keyboard after the toggle, then Quit.
TEST_F(FenetresDeLaBorne, code_a_lettres_sur_le_clavier_dessine_puis_quitter) {
  auto borne = lancer({{"mode", "event_code"},
                       {"sortie_du_booth", {{"cadenas", "partout"}, {"quitter_avec_le_code", true}, {"configurer_apres_le_code", false}}}});
  ASSERT_TRUE(demarrer(*borne)) << borne->sortie();
  auto& page = borne->page();
  ASSERT_TRUE(attendre_le_chemin(*borne, "/startup/event-code")) << chemin(*borne) << diagnostic(*borne);
  ASSERT_TRUE(devtools::attendre(page, "!!document.querySelector('[data-testid=bouton-du-verrou]')", 30s));
  cliquer(page, "bouton-du-verrou");
  ASSERT_TRUE(devtools::attendre(page, "document.querySelector('[data-testid=dialogue-du-verrou]')?.dataset.etape === 'event_code'", 10s));
  // The dialog's close cross takes a finger: 48 px at least each way.
  EXPECT_EQ(page.evaluer("(() => { const r = document.querySelector('[role=dialog] .modal__fermer').getBoundingClientRect();"
                         " return r.width >= 48 && r.height >= 48; })()")
                .value_or(json()),
            true);
  // Digits first: no letter to press until the toggle.
  EXPECT_TRUE(devtools::attendre(page, "!!document.querySelector('[role=dialog] .numeric-keypad') && "
                                       "!document.querySelector('[role=dialog] .clavier-du-code')", 10s));
  cliquer(page, "lettres-ou-chiffres");
  ASSERT_TRUE(devtools::attendre(page, "!!document.querySelector('[role=dialog] .clavier-du-code')", 10s)) << texte_du_dialogue(page);
  ASSERT_TRUE(borne->capturer("verrou-clavier-du-code.png"));
  taper_sur_le_clavier(page, "QRT482");
  ASSERT_TRUE(devtools::attendre(page, "document.querySelector('[data-testid=dialogue-du-verrou]')?.dataset.etape === 'exit_choice'", 10s))
      << texte_du_dialogue(page);
  cliquer(page, "quitter");
  EXPECT_EQ(borne->attendre_la_fin(60s), 0) << borne->sortie();
}

// From an administrator's back-office to the event's own (the event code's "configure"):
// the page replaces the window itself, and the kiosk ends parked behind the new one.
TEST_F(FenetresDeLaBorne, backoffice_d_admin_a_client_la_borne_reste_parquee) {
  auto borne = lancer({{"mode", "admin"},
                       {"sortie_du_booth", {{"cadenas", "accueil"}, {"quitter_avec_le_code", true}, {"configurer_apres_le_code", true}}}});
  ASSERT_TRUE(demarrer(*borne)) << borne->sortie();
  auto& page = borne->page();
  ASSERT_TRUE(attendre_le_chemin(*borne, "/startup/configuration")) << chemin(*borne) << diagnostic(*borne);
  ASSERT_TRUE(attendre([&] { return etat_de_la_fenetre(*borne, "backoffice").is_object(); }, 30s));
  ASSERT_TRUE(attendre([&] { return etat_de_la_fenetre(*borne, "main").value("visible", true) == false; }, 10s))
      << etat_de_la_fenetre(*borne, "main");
  const auto port = borne->invoquer("get_backoffice_port")["valeur"].get<int>();

  // The operator's event code, then "configure", on the parked kiosk page.
  ASSERT_TRUE(devtools::attendre(page, "!!document.querySelector('[data-testid=bouton-du-verrou]')", 30s));
  cliquer(page, "bouton-du-verrou");
  ASSERT_TRUE(devtools::attendre(page, "document.querySelector('[data-testid=dialogue-du-verrou]')?.dataset.etape === 'event_code'", 10s));
  cliquer(page, "lettres-ou-chiffres");
  taper_sur_le_clavier(page, "QRT482");
  ASSERT_TRUE(devtools::attendre(page, "!!document.querySelector('[data-testid=configurer]')", 10s)) << texte_du_dialogue(page);
  // Every time the kiosk window is shown or hidden, its page hears it: a flash is kept.
  ASSERT_TRUE(page.evaluer("window.__visibilites = [], document.addEventListener('visibilitychange', "
                           "() => window.__visibilites.push(document.visibilityState)), document.visibilityState") ==
              json("hidden"));
  cliquer(page, "configurer");

  auto client = page_de_l_adresse(*borne, "http://localhost:" + std::to_string(port) + "/backoffice/event/ui?");
  ASSERT_TRUE(devtools::attendre(client, "location.search.includes('access=client') && document.readyState === 'complete'", 30s));
  ASSERT_TRUE(attendre([&] { return etat_de_la_fenetre(*borne, "backoffice").is_object(); }, 10s));
  // The page replaced the back-office itself: the kiosk stayed parked behind, never shown,
  // not even for a moment.
  ASSERT_TRUE(devtools::attendre(page, "!!document.querySelector('[data-testid=page-de-configuration]')", 10s));
  EXPECT_EQ(etat_de_la_fenetre(*borne, "main").value("visible", true), false) << etat_de_la_fenetre(*borne, "main");
  EXPECT_EQ(page.evaluer("window.__visibilites").value_or(json()), json::array()) << "la borne s'est montrée un instant";
  EXPECT_EQ(chemin(*borne), "/startup/configuration");

  // Closing that back-office is the operator's close: the kiosk comes back.
  (void)borne->invoquer("plugin:window|destroy", {{"label", "backoffice"}});
  EXPECT_TRUE(attendre([&] { return etat_de_la_fenetre(*borne, "main").value("visible", false); }, 10s))
      << etat_de_la_fenetre(*borne, "main");
}

}  // namespace
}  // namespace pelmorane::test
