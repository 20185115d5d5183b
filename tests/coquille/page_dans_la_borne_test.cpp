// The built kiosk page inside the program, under a private X server, against the simulated
// engine on its real port (where the page calls it): the engine gate's start screen, then
// the ready route; the restart screen when the engine is killed, and the way back once the
// supervisor relaunched it; the failure screen with its reason, and Retry. Each screen is
// kept as a screenshot in build/artefacts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "borne_sous_xvfb.h"
#include "port_reel_du_moteur.h"
#include "serveur_scripte.h"
#include "outils.h"

namespace pelmorane::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using ::testing::HasSubstr;

// The gate's screens and the booth frame (where the start-up guard takes the demonstration
// engine's kiosk), by the page's own markers. The page notes in
// `window.__ecrans` every screen it shows from then on, so that a screen shown between two
// looks of the test is not missed.
constexpr const char* kReleveDesEcrans = R"((() => {
  const ecrans = ["backend-gate-echec", "backend-gate-relance", "backend-gate-demarrage", "cadre-du-booth"];
  window.__ecranActuel = () => ecrans.find((id) => document.querySelector(`[data-testid="${id}"]`)) ?? null;
  window.__ecrans = [];
  const noter = () => {
    const ecran = window.__ecranActuel();
    if (ecran !== null && ecran !== window.__ecrans[window.__ecrans.length - 1]) window.__ecrans.push(ecran);
  };
  noter();
  new MutationObserver(noter).observe(document.documentElement, { childList: true, subtree: true });
  return true;
})())";

class LaPageDansLaBorne : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ecran_.affichage().empty()) OUTIL_MANQUANT("Xvfb n'a pas démarré");
    port_.emplace();
    ASSERT_TRUE(port_->libre());
  }

  // A kiosk in French on the engine's real port, its page watched from its first screen.
  std::unique_ptr<Borne> lancer(json controle = json::object()) {
    auto borne = std::make_unique<Borne>(ecran_, std::move(controle), kPortDuMoteur);
    borne->ajouter("LANG=fr_FR.UTF-8");
    borne->lancer();
    auto releve = borne->page().evaluer(kReleveDesEcrans);
    if (!releve) throw std::runtime_error("relevé des écrans impossible : " + releve.error());
    return borne;
  }

  static std::string ecran(Borne& borne) {
    return borne.page().evaluer("window.__ecranActuel()").value_or(json()).dump();
  }
  static json ecrans_vus(Borne& borne) { return borne.page().evaluer("window.__ecrans").value_or(json()); }
  // What the test sees from now on, starting from the current screen.
  static void oublier_les_ecrans_vus(Borne& borne) {
    (void)borne.page().evaluer("window.__ecrans = [window.__ecranActuel()], true");
  }
  static bool attendre_l_ecran(Borne& borne, const std::string& marqueur, std::chrono::milliseconds patience) {
    return devtools::attendre(borne.page(), "window.__ecranActuel() === " + json(marqueur).dump(), patience);
  }
  static std::string texte(Borne& borne, const std::string& marqueur) {
    return borne.page()
        .evaluer("document.querySelector('[data-testid=\"" + marqueur + "\"]')?.textContent ?? ''")
        .value_or(json(""))
        .get<std::string>();
  }
  static std::string etat_du_moteur(Borne& borne) {
    return borne.invoquer("backend_status")["valeur"].value("state", "");
  }
  // Ready with the engine this kiosk started, not one that something else left on the port.
  static ::testing::AssertionResult pret_avec_son_moteur(Borne& borne) {
    const auto statut = borne.invoquer("backend_status")["valeur"];
    if (statut == json{{"state", "ready"}, {"reused", false}}) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "statut " << statut.dump()
                                         << (statut.value("reused", false)
                                                 ? " : un moteur lancé hors de cet essai a pris le port entre-temps"
                                                 : "");
  }
  static std::string diagnostic(Borne& borne) {
    return "écran : " + ecran(borne) + "\nécrans vus : " + ecrans_vus(borne).dump() +
           "\n--- journal du programme ---\n" + borne.journal_du_programme();
  }

  // Ready, the engine started by this program: the exit is decided and the engine stopped.
  static void quitter(Borne& borne) {
    (void)borne.invoquer("quitter_par_la_croix");
    EXPECT_EQ(borne.attendre_la_fin(30s), 0) << borne.sortie();
  }

  EcranVirtuel ecran_;
  std::optional<PortReelDuMoteur> port_;
};

TEST_F(LaPageDansLaBorne, ecran_de_demarrage_puis_cadre_du_booth) {
  // The engine answers /health as another program would: the supervisor keeps waiting for it
  // and the start screen stays until the test lets the engine answer.
  auto borne = lancer(json{{"sante", "404"}});
  ASSERT_TRUE(attendre_l_ecran(*borne, "backend-gate-demarrage", 45s)) << diagnostic(*borne);
  EXPECT_THAT(texte(*borne, "backend-gate-demarrage"), HasSubstr("Démarrage en cours"));
  EXPECT_EQ(etat_du_moteur(*borne), "starting");
  EXPECT_TRUE(borne->capturer("page-demarrage.png"));
  EXPECT_EQ(ecran(*borne), "\"backend-gate-demarrage\"") << "la capture a saisi un autre écran";

  borne->ecrire_le_controle(json::object());
  ASSERT_TRUE(attendre_l_ecran(*borne, "cadre-du-booth", 45s)) << diagnostic(*borne);
  ASSERT_TRUE(pret_avec_son_moteur(*borne));
  EXPECT_TRUE(attendre([&] { return texte(*borne, "cadre-du-booth").find("Bienvenue") != std::string::npos; }, 20s))
      << texte(*borne, "cadre-du-booth");
  EXPECT_EQ(ecrans_vus(*borne), json({"backend-gate-demarrage", "cadre-du-booth"}));
  EXPECT_TRUE(borne->capturer("page-prete.png"));

  // Once ready, the page itself reaches the engine from the program's origin: its screen
  // journal announces the start.
  EXPECT_TRUE(attendre(
      [&] {
        const auto journal = borne->journal_du_moteur();
        return journal.find(R"("chemin":"/api/v1/journal/ecrans")") != std::string::npos &&
               journal.find(R"("origine":"vantor://localhost")") != std::string::npos &&
               journal.find("ecrans_demarres") != std::string::npos;
      },
      20s))
      << borne->journal_du_moteur();
  quitter(*borne);
}

TEST_F(LaPageDansLaBorne, moteur_tue_ecran_de_relance_puis_retour) {
  auto borne = lancer();
  ASSERT_TRUE(attendre_l_ecran(*borne, "cadre-du-booth", 45s)) << diagnostic(*borne);
  ASSERT_TRUE(pret_avec_son_moteur(*borne));
  const auto moteurs = borne->pids_du_moteur();
  ASSERT_EQ(moteurs.size(), 1u) << borne->journal_du_moteur();

  // The relaunched engine will not answer /health as ours until the test says so: the
  // restart screen stays long enough to be looked at.
  borne->ecrire_le_controle(json{{"sante", "404"}});
  oublier_les_ecrans_vus(*borne);
  ASSERT_EQ(::kill(moteurs.front(), SIGKILL), 0);
  ASSERT_TRUE(attendre_l_ecran(*borne, "backend-gate-relance", 30s)) << diagnostic(*borne);
  const auto relance = texte(*borne, "backend-gate-relance");
  EXPECT_THAT(relance, HasSubstr("Redémarrage du moteur…"));
  EXPECT_THAT(relance, HasSubstr("Le moteur s'est arrêté : la borne reprend dans quelques secondes."));
  EXPECT_TRUE(attendre([&] { return borne->pids_du_moteur().size() == 2; }, 30s))
      << "le moteur n'a pas été relancé\n" << diagnostic(*borne);
  EXPECT_TRUE(borne->capturer("page-relance.png"));
  EXPECT_EQ(ecran(*borne), "\"backend-gate-relance\"") << "la capture a saisi un autre écran";

  borne->ecrire_le_controle(json::object());
  ASSERT_TRUE(attendre_l_ecran(*borne, "cadre-du-booth", 45s)) << diagnostic(*borne);
  EXPECT_TRUE(pret_avec_son_moteur(*borne));
  EXPECT_EQ(ecrans_vus(*borne), json({"cadre-du-booth", "backend-gate-relance", "cadre-du-booth"}));
  EXPECT_THAT(borne->journal_du_programme(), HasSubstr("relance automatique 1/3"));
  quitter(*borne);
}

TEST_F(LaPageDansLaBorne, port_pris_raison_affichee_puis_reessayer) {
  // Another program answers on the engine's port: the supervisor gives up at once.
  std::optional<ServeurScripte> autre_programme(
      std::in_place, Script{.reponse = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
      "127.0.0.1", kPortDuMoteur);
  auto borne = lancer();
  ASSERT_TRUE(attendre_l_ecran(*borne, "backend-gate-echec", 45s)) << diagnostic(*borne);
  EXPECT_THAT(texte(*borne, "backend-gate-echec"), HasSubstr("Le moteur n'a pas démarré"));
  EXPECT_EQ(texte(*borne, "backend-gate-raison"),
            "Détail : une autre application occupe le port du moteur : fermez-la, puis réessayez");
  EXPECT_EQ(texte(*borne, "backend-gate-journal"), "Journal : " + borne->chemin_du_journal_du_programme().string());
  const auto statut = borne->invoquer("backend_status")["valeur"];
  EXPECT_EQ(statut.value("reason_code", ""), "port_occupe") << statut.dump();
  EXPECT_TRUE(borne->pids_du_moteur().empty()) << borne->journal_du_moteur();
  EXPECT_TRUE(borne->capturer("page-echec.png"));
  EXPECT_EQ(ecran(*borne), "\"backend-gate-echec\"") << "la capture a saisi un autre écran";

  // The other program goes; Retry, pressed as a guest would, starts the engine.
  autre_programme.reset();
  oublier_les_ecrans_vus(*borne);
  const auto clic = borne->page().evaluer(R"((() => {
    const bouton = [...document.querySelectorAll('[data-testid="backend-gate-echec"] button')]
      .find((b) => b.textContent.trim() === "Réessayer");
    bouton?.click();
    return bouton !== undefined;
  })())");
  ASSERT_TRUE(clic && *clic == json(true)) << (clic ? clic->dump() : clic.error());
  ASSERT_TRUE(attendre_l_ecran(*borne, "cadre-du-booth", 45s)) << diagnostic(*borne);
  ASSERT_TRUE(pret_avec_son_moteur(*borne));
  EXPECT_EQ(borne->pids_du_moteur().size(), 1u) << borne->journal_du_moteur();
  // The engine was never ready before: what follows the failure is the start screen at
  // most, never the restart screen.
  const auto vus = ecrans_vus(*borne);
  EXPECT_EQ(vus.front(), "backend-gate-echec") << vus.dump();
  EXPECT_EQ(vus.back(), "cadre-du-booth") << vus.dump();
  EXPECT_THAT(vus.dump(), ::testing::Not(HasSubstr("backend-gate-relance")));
  quitter(*borne);
}

}  // namespace
}  // namespace pelmorane::test
