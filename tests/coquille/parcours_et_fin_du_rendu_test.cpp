// The kiosk survives its web renderer, in the program under a private X server against the
// simulated engine: the renderer of window `main` killed while a guest is on a journey, the
// page is drawn again from its start and back on the home screen, one warning in the log, the
// engine untouched; killed again and again, the page comes back after waits that grow; the
// back-office window's renderer killed, its page comes back on the address it opened on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <regex>

#include "page_sur_le_moteur_de_l_essai.h"
#include "parcours_dans_la_borne.h"

namespace pelmorane::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using ::testing::HasSubstr;

constexpr auto kRetourBorne = 5s;

// The renderer that draws `label` now, as the program's log names it; 0 before it did.
pid_t rendu_de(const Borne& borne, const std::string& label) {
  const std::regex motif("fenêtre « " + label + " » dessinée par le moteur de rendu ([0-9]+)");
  pid_t pid = 0;
  std::istringstream lignes(borne.journal_du_programme());
  for (std::string ligne; std::getline(lignes, ligne);)
    if (std::smatch trouve; std::regex_search(ligne, trouve, motif)) pid = static_cast<pid_t>(std::stol(trouve[1]));
  return pid;
}

bool est_un_moteur_de_rendu(pid_t pid) {
  auto ligne = lire_si_present("/proc/" + std::to_string(pid) + "/cmdline");
  std::replace(ligne.begin(), ligne.end(), '\0', ' ');
  return ligne.find("--type=renderer") != std::string::npos;
}

bool vivant(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

// The program's warnings about the end of `label`'s renderer, in order.
std::vector<std::string> avertissements_de_fin(const Borne& borne, const std::string& label) {
  std::vector<std::string> messages;
  std::istringstream lignes(borne.journal_du_programme());
  const std::string sujet = "le moteur de rendu de la fenêtre « " + label + " »";
  for (std::string ligne; std::getline(lignes, ligne);) {
    const auto debut = ligne.find(sujet);
    if (debut != std::string::npos && ligne.find("[WARN] ") != std::string::npos) messages.push_back(ligne.substr(debut));
  }
  return messages;
}

double maintenant_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::chrono::milliseconds depuis(double instant_ms) {
  return std::chrono::milliseconds(static_cast<std::int64_t>(maintenant_ms() - instant_ms));
}

class FinDuRenduDansLaBorne : public ParcoursDansLaBorne {
 protected:
  // How soon a page whose renderer ended is back: 5 s, or on a machine too busy for that,
  // no slower than this kiosk's own start (from its page's first document to the screen it
  // shows now, half as long again), which is what a page loaded from its start repeats.
  static std::chrono::milliseconds borne_du_retour(Borne& borne) {
    const auto origine = borne.page().evaluer("performance.timeOrigin");
    if (!origine || !origine->is_number()) return kRetourBorne;
    const auto demarrage = depuis(origine->get<double>());
    return std::max<std::chrono::milliseconds>(kRetourBorne, demarrage * 3 / 2);
  }

  // Kills the renderer that draws `label` with SIGKILL: its pid, the instant of the kill on
  // the wall clock (in ms since the epoch, as the page's paints are told).
  static std::pair<pid_t, double> tuer_le_rendu(const Borne& borne, const std::string& label) {
    pid_t pid = 0;
    EXPECT_TRUE(attendre([&] { return vivant(pid = rendu_de(borne, label)); }, 30s))
        << "aucun moteur de rendu vivant pour « " << label << " »\n" << borne.journal_du_programme();
    EXPECT_TRUE(est_un_moteur_de_rendu(pid)) << pid;
    const double instant = maintenant_ms();
    EXPECT_EQ(::kill(pid, SIGKILL), 0) << pid;
    return {pid, instant};
  }

  // A DevTools session on the page whose address starts with `prefixe` once it painted after
  // `depuis` (a new document), and the time it took; none within `patience`.
  static std::optional<devtools::Session> page_redessinee(const Borne& borne, const std::string& prefixe, double depuis,
                                                          std::chrono::milliseconds patience,
                                                          const std::string& condition) {
    std::optional<devtools::Session> page;
    const bool redessinee = attendre(
        [&] {
          // The session of the dead renderer's document may be gone with it: a new one each
          // time until the new document answers.
          if (!page) {
            auto adresse = devtools::adresse_de_la_page(borne.port_devtools(), prefixe, 1s);
            if (!adresse) return false;
            auto session = devtools::Session::ouvrir(*adresse);
            if (!session) return false;
            page = std::move(*session);
          }
          const auto peinte = devtools::premier_affichage_ms(*page);
          auto vrai = page->evaluer(condition, 2s);
          if (!vrai.has_value() && vrai.error().find("ferm") != std::string::npos) page.reset();
          return peinte && *peinte > depuis && vrai && *vrai == true;
        },
        patience);
    if (!redessinee) return std::nullopt;
    return page;
  }
};

TEST_F(FinDuRenduDansLaBorne, rendu_de_la_borne_tue_pendant_un_parcours_puis_tue_encore) {
  auto borne = lancer();
  attendre_l_accueil_en_direct(*borne);
  const auto retour_attendu = borne_du_retour(*borne);
  const auto moteurs = borne->pids_du_moteur();
  ASSERT_EQ(moteurs.size(), 1u) << borne->journal_du_moteur();

  // A guest starts a journey and is on its first screen.
  ASSERT_TRUE(toucher(*borne, "idle-root"));
  ASSERT_TRUE(attendre([&] { return ecran(*borne) != "idle"; }, 30s)) << diagnostic(*borne);
  const auto ecran_du_client = ecran(*borne);

  const auto [premier, tue_a] = tuer_le_rendu(*borne, "main");
  const auto accueil = "location.pathname === '/booth/idle' && !!document.querySelector('[data-testid=\"idle-root\"]')";
  auto page = page_redessinee(*borne, "vantor://localhost", tue_a, 60s, accueil);
  const auto duree_du_retour = depuis(tue_a);
  ASSERT_TRUE(page) << "pas revenue à l'accueil après la fin du rendu sur « " << ecran_du_client << " »\n"
                    << borne->journal_du_programme();
  EXPECT_LE(duree_du_retour, retour_attendu) << "sur « " << ecran_du_client << " »";
  RecordProperty("retour_a_l_accueil_ms", std::to_string(duree_du_retour.count()));
  RecordProperty("retour_attendu_ms", std::to_string(retour_attendu.count()));
  const pid_t deuxieme = rendu_de(*borne, "main");
  EXPECT_NE(deuxieme, premier);
  EXPECT_TRUE(vivant(deuxieme));
  EXPECT_FALSE(vivant(premier));
  // The engine and its supervision untouched.
  EXPECT_EQ(borne->pids_du_moteur(), moteurs);
  EXPECT_TRUE(vivant(moteurs.front()));
  EXPECT_TRUE(borne->attendre_le_moteur_pret(10s));
  const auto apres_le_premier = avertissements_de_fin(*borne, "main");
  ASSERT_EQ(apres_le_premier.size(), 1u) << borne->journal_du_programme();
  EXPECT_THAT(apres_le_premier[0], ::testing::MatchesRegex(".*\\(tué, code de sortie [0-9]+\\) : page rechargée depuis son début"));
  // The new page has the bridge, and a guest can start again.
  auto pont = page->evaluer("typeof window.__VANTOR__");
  EXPECT_EQ(pont.value_or(json("")), "object");
  EXPECT_TRUE(borne->capturer("fin-du-rendu-accueil.png"));

  // Killed again and again: each time back home, after a wait that doubles.
  auto tuer_et_revenir = [&](std::chrono::milliseconds attente) {
    const auto [pid, instant] = tuer_le_rendu(*borne, "main");
    EXPECT_TRUE(page_redessinee(*borne, "vantor://localhost", instant, 60s, accueil)) << borne->journal_du_programme();
    EXPECT_LE(depuis(instant), retour_attendu + attente);
    EXPECT_NE(rendu_de(*borne, "main"), pid);
  };
  tuer_et_revenir(1s);
  tuer_et_revenir(2s);
  const auto avertissements = avertissements_de_fin(*borne, "main");
  ASSERT_EQ(avertissements.size(), 3u) << borne->journal_du_programme();
  EXPECT_THAT(avertissements[1], HasSubstr(", 2e fois de suite : page rechargée depuis son début dans 1 s"));
  EXPECT_THAT(avertissements[2], HasSubstr(", 3e fois de suite : page rechargée depuis son début dans 2 s"));
  EXPECT_EQ(borne->pids_du_moteur(), moteurs);
  EXPECT_TRUE(vivant(moteurs.front()));
  // Renderers that end with the program are no news.
  quitter(*borne);
  EXPECT_EQ(avertissements_de_fin(*borne, "main").size(), 3u) << borne->journal_du_programme();
}

TEST_F(FinDuRenduDansLaBorne, rendu_du_backoffice_tue_sa_page_revient_sur_son_adresse) {
  auto borne = lancer(json::object(), [](Borne& b) {
    auto scenario = scenario_de_demonstration();
    scenario["reglages_de_demarrage"] = {{"mode", "admin"}};
    jouer_le_scenario(b, scenario);
  });
  ASSERT_TRUE(attendre_la_route(*borne, "/startup/configuration", 60s)) << diagnostic(*borne);
  const auto port = borne->invoquer("get_backoffice_port")["valeur"].get<int>();
  ASSERT_GT(port, 0);
  const auto prefixe = "http://localhost:" + std::to_string(port) + "/backoffice/";
  auto backoffice = page_de_l_adresse(*borne, prefixe);
  ASSERT_TRUE(devtools::attendre(backoffice, "document.readyState === 'complete'", 30s));
  const auto retour_attendu = std::max<std::chrono::milliseconds>(
      kRetourBorne, depuis(backoffice.evaluer("performance.timeOrigin").value_or(json(maintenant_ms())).get<double>()) * 3 / 2);
  const auto adresse = backoffice.evaluer("location.href");
  ASSERT_TRUE(adresse) << adresse.error();
  const auto moteurs = borne->pids_du_moteur();
  ASSERT_EQ(moteurs.size(), 1u);
  const pid_t rendu_de_la_borne = rendu_de(*borne, "main");

  const auto [pid, instant] = tuer_le_rendu(*borne, "backoffice");
  ASSERT_NE(pid, rendu_de_la_borne) << "les deux fenêtres dessinées par le même moteur de rendu";
  auto revenue = page_redessinee(*borne, prefixe, instant, 60s,
                                 "location.href === " + adresse->dump() + " && document.readyState === 'complete'");
  ASSERT_TRUE(revenue) << borne->journal_du_programme();
  const auto duree_du_retour = depuis(instant);
  EXPECT_LE(duree_du_retour, retour_attendu);
  RecordProperty("retour_du_backoffice_ms", std::to_string(duree_du_retour.count()));
  EXPECT_TRUE(vivant(rendu_de(*borne, "backoffice")));
  // The kiosk's own window, the engine: untouched.
  EXPECT_EQ(rendu_de(*borne, "main"), rendu_de_la_borne);
  EXPECT_TRUE(vivant(rendu_de_la_borne));
  EXPECT_EQ(route(*borne), "/startup/configuration");
  EXPECT_EQ(borne->pids_du_moteur(), moteurs);
  EXPECT_TRUE(vivant(moteurs.front()));
  const auto avertissements = avertissements_de_fin(*borne, "backoffice");
  ASSERT_EQ(avertissements.size(), 1u) << borne->journal_du_programme();
  EXPECT_THAT(avertissements[0], HasSubstr("(tué, code de sortie "));
  EXPECT_TRUE(avertissements_de_fin(*borne, "main").empty());

  // The reloaded page talks to the program as before: the kiosk comes back with it.
  auto lance = revenue->evaluer("window.__VANTOR__.event.emit('launch-booth', {eventId: 'evenement-essai'})"
                                ".then(() => 'émis', e => String(e))");
  ASSERT_TRUE(lance) << lance.error();
  EXPECT_EQ(*lance, "émis");
  EXPECT_TRUE(attendre([&] { return route(*borne) != "/startup/configuration"; }, 30s)) << route(*borne);
  // The back-office window closed by the launch: its renderer's end is no news.
  EXPECT_TRUE(attendre([&] { return !vivant(rendu_de(*borne, "backoffice")); }, 10s));
  quitter(*borne);
  EXPECT_EQ(avertissements_de_fin(*borne, "backoffice").size(), 1u) << borne->journal_du_programme();
  EXPECT_TRUE(avertissements_de_fin(*borne, "main").empty()) << borne->journal_du_programme();
}

}  // namespace
}  // namespace pelmorane::test
