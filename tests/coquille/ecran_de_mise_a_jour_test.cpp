// The kiosk page's start-up update in the real program (its test build, pointed at a local
// HTTPS update server with a key and an authority made by the test): a mandatory update
// takes the start-up to the update screen, whose install downloads with progress, stops the
// engine and starts the installer; a tampered package is refused with the failure text, the
// installer never runs and the operator can go on without updating. A package kept by an
// earlier run is installed after the automatic screen's countdown. An install that fails
// where the shell's restart is refused as well leaves the kiosk with its engine started
// again, through the engine gate, never stopped behind the home screen.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "borne_sous_xvfb.h"
#include "mises_a_jour_d_essai.h"
#include "page_sur_le_moteur_de_l_essai.h"
#include "outils.h"

namespace pelmorane::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

// Signed, but without an installer: the install step fails.
const std::string kSansInstalleur = std::string("PK\x03\x04") + std::string(1024, '\0');

bool vivant(pid_t pid) { return ::kill(pid, 0) == 0; }

class EcranDeMiseAJour : public EssaiDeMiseAJour {
 protected:
  // The mandatory version 0.9.7, served slowly enough for the progress to show, with the
  // signature of `authentique`.
  void publier_l_obligatoire(const std::string& paquet, const std::string& authentique) {
    Route servi{200, paquet};
    servi.morceau = 32 * 1024;
    servi.pause = 100ms;
    publier(servi, authentique, true);
  }

  // A kiosk not started yet whose earlier run kept the package of 0.9.7, still the latest
  // published (not mandatory): the shell proposes it before the kiosk opens.
  std::unique_ptr<Borne> avec_la_0_9_7_gardee(const std::string& paquet) {
    auto nouvelle = nouvelle_borne();
    const auto garde = nouvelle->dossier() / "donnees" / "com.pelmorane.desktop" / "mise-a-jour-telechargee" /
                       "Pelmorane_0.9.7.paquet";
    ecrire_le_fichier(garde, paquet);
    fs::permissions(garde.parent_path(), fs::perms::owner_all);
    publier_signe(Route{200, paquet}, garde, false);
    return nouvelle;
  }

  // Opens the update screen as the start-up guard does, and records its status lines.
  static ::testing::AssertionResult sur_l_ecran_de_mise_a_jour(Borne& borne) {
    if (!borne.attendre_le_moteur_pret(60s)) return ::testing::AssertionFailure() << "moteur jamais prêt";
    if (auto pointee = page_sur_le_moteur_de_l_essai(borne); !pointee) return pointee;
    if (!devtools::attendre(borne.page(), "!!document.querySelector('[data-testid=etat-de-la-mise-a-jour]')", 30s))
      return ::testing::AssertionFailure() << "pas d'écran de mise à jour sur " << borne.page().evaluer("location.pathname")->dump();
    (void)borne.page().evaluer(R"((() => {
      window.__etats = [];
      const etat = document.querySelector('[data-testid=etat-de-la-mise-a-jour]');
      const noter = () => { if (window.__etats.at(-1) !== etat.textContent) window.__etats.push(etat.textContent); };
      new MutationObserver(noter).observe(etat, { childList: true, characterData: true, subtree: true });
      return true;
    })())");
    return ::testing::AssertionSuccess();
  }

  // The shell's restart refused, played by renaming the command on the page's channel, so
  // that the real shell answers "not found".
  static ::testing::AssertionResult relance_refusee(Borne& borne) {
    auto detourne = borne.page().evaluer(R"((() => {
      const transport = qt.webChannelTransport;
      const envoyer = transport.send.bind(transport);
      transport.send = (message) => envoyer(String(message).replaceAll("restart_app_for_recovery", "relance_refusee_pour_l_essai"));
      return transport.send !== envoyer;
    })())");
    if (detourne && *detourne == true) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << (detourne ? detourne->dump() : detourne.error());
  }

  // The install of a package without an installer, asked from the mandatory screen, with the
  // restart that follows a failed install refused: the screen shows the failed download.
  static ::testing::AssertionResult rater_l_installation(Borne& borne) {
    if (!sur_l_ecran_de_mise_a_jour(borne)) return ::testing::AssertionFailure() << borne.sortie();
    if (auto refus = relance_refusee(borne); !refus) return refus;
    (void)borne.page().evaluer("document.querySelector('[data-testid=installer-la-mise-a-jour]').click(), true");
    if (!attendre([&] { return texte(borne).find("Le téléchargement a échoué.") != std::string::npos; }, 90s))
      return ::testing::AssertionFailure() << texte(borne) << borne.journal_du_programme();
    return ::testing::AssertionSuccess();
  }

  static void cliquer(Borne& borne, const std::string& texte) {
    (void)borne.page().evaluer("[...document.querySelectorAll('button')].find(b => b.textContent.includes(" +
                               json(texte).dump() + ")).click(), true");
  }

  static bool attendre_l_accueil(Borne& borne, std::chrono::milliseconds patience) {
    return devtools::attendre(borne.page(),
                              "location.pathname === '/booth/idle' && !!document.querySelector('[data-testid=idle-root]')",
                              patience);
  }

  static std::string texte(Borne& borne) {
    auto lu = borne.page().evaluer("document.querySelector('[data-testid=ecran-de-mise-a-jour]')?.innerText ?? ''");
    return lu ? lu->get<std::string>() : "";
  }
};

TEST_F(EcranDeMiseAJour, obligatoire_telechargee_avec_sa_progression_puis_installee) {
  const std::string paquet = installeur() + std::string(600 * 1024, '#');
  publier_l_obligatoire(paquet, paquet);
  auto borne = lancer();
  ASSERT_TRUE(sur_l_ecran_de_mise_a_jour(*borne)) << borne->sortie();
  EXPECT_THAT(texte(*borne), HasSubstr("La version 0.9.7 est obligatoire pour continuer."));
  ASSERT_TRUE(borne->capturer("mise-a-jour-obligatoire.png"));

  (void)borne->page().evaluer("document.querySelector('[data-testid=installer-la-mise-a-jour]').click(), true");
  // The status lines as they came, read while the page is still there: a percentage during
  // the download, then the installation.
  json etats;
  EXPECT_TRUE(attendre(
      [&] {
        if (auto lus = borne->page().evaluer("window.__etats"); lus) etats = *lus;
        return etats.dump().find(" %") != std::string::npos;
      },
      30s))
      << etats.dump() << texte(*borne);
  EXPECT_THAT(etats.dump(), ::testing::ContainsRegex("Téléchargement… [0-9]+ %"));
  EXPECT_EQ(borne->attendre_la_fin(60s), 0) << borne->sortie();

  ASSERT_TRUE(attendre([&] { return fs::exists(releve()); }, 30s)) << borne->journal_du_programme();
  EXPECT_THAT(lire_le_fichier(releve()), HasSubstr("argument=--passive\n"));
  EXPECT_THAT(borne->journal_du_moteur(), HasSubstr(R"("motif":"mise_a_jour")"));
}

TEST_F(EcranDeMiseAJour, paquet_altere_refuse_puis_continuer_sans_mettre_a_jour) {
  const std::string paquet = installeur();
  std::string altere = paquet;
  altere.back() = ' ';
  publier_l_obligatoire(altere, paquet);
  auto borne = lancer();
  ASSERT_TRUE(sur_l_ecran_de_mise_a_jour(*borne)) << borne->sortie();

  (void)borne->page().evaluer("document.querySelector('[data-testid=installer-la-mise-a-jour]').click(), true");
  EXPECT_TRUE(attendre([&] { return texte(*borne).find("Le téléchargement a échoué.") != std::string::npos; }, 60s))
      << texte(*borne);
  ASSERT_TRUE(borne->capturer("mise-a-jour-echec.png"));
  // The lock was given back: a guest journey may start.
  EXPECT_EQ(borne->invoquer("try_acquire_parcours_token")["valeur"], true);

  // The engine was never stopped: the way on goes straight home, with the same engine.
  cliquer(*borne, "Continuer sans mettre à jour");
  EXPECT_TRUE(attendre_l_accueil(*borne, 30s));
  EXPECT_FALSE(borne->attendre_la_fin(1s).has_value()) << "le programme tourne toujours";
  EXPECT_FALSE(fs::exists(releve())) << "l'installeur n'a jamais tourné";
  EXPECT_THAT(borne->journal_du_moteur(), Not(HasSubstr(R"("motif":"mise_a_jour")")));
  EXPECT_EQ(borne->pids_du_moteur().size(), 1u);
}

// An install that fails asks the shell to restart the application. When that request is
// refused too, the lock goes back and the screen shows a failed download with the way on,
// never a frozen "Installation en cours". The engine, stopped for the install, is still
// down then, though its last status said ready: the way on starts it again, and the engine
// gate holds the kiosk until it is back.
TEST_F(EcranDeMiseAJour, installation_ratee_et_relance_refusee_puis_le_moteur_repart) {
  publier_l_obligatoire(kSansInstalleur, kSansInstalleur);
  auto borne = lancer();
  ASSERT_TRUE(rater_l_installation(*borne));
  EXPECT_THAT(texte(*borne), HasSubstr("Continuer sans mettre à jour"));
  ASSERT_TRUE(borne->capturer("mise-a-jour-relance-refusee.png"));
  EXPECT_EQ(borne->invoquer("try_acquire_parcours_token")["valeur"], true) << "verrou rendu";
  EXPECT_FALSE(borne->attendre_la_fin(1s).has_value()) << "le programme tourne toujours";
  EXPECT_FALSE(fs::exists(releve()));
  const auto moteurs = borne->pids_du_moteur();
  ASSERT_EQ(moteurs.size(), 1u) << borne->journal_du_moteur();
  EXPECT_FALSE(vivant(moteurs[0])) << "arrêté pour l'installation";
  EXPECT_THAT(borne->journal_du_moteur(), HasSubstr(R"("motif":"mise_a_jour")"));

  // The new engine holds back its /health answer for a while, so that the gate's restart
  // screen stays long enough to be seen.
  borne->ecrire_le_controle({{"sante", "404"}});
  cliquer(*borne, "Continuer sans mettre à jour");
  ASSERT_TRUE(devtools::attendre(borne->page(), "!!document.querySelector('[data-testid=backend-gate-relance]')", 30s))
      << borne->page().evaluer("document.body.innerText").value_or(json("")).dump() << borne->journal_du_programme();
  ASSERT_TRUE(borne->capturer("mise-a-jour-ratee-redemarrage-du-moteur.png"));
  borne->ecrire_le_controle(json::object());

  ASSERT_TRUE(attendre_l_accueil(*borne, 60s))
      << borne->page().evaluer("location.pathname").value_or(json("")).dump() << borne->journal_du_programme();
  ASSERT_TRUE(borne->capturer("mise-a-jour-ratee-puis-accueil.png"));
  const auto apres = borne->pids_du_moteur();
  ASSERT_EQ(apres.size(), 2u) << borne->journal_du_moteur();
  EXPECT_TRUE(vivant(apres[1]));
  EXPECT_EQ(borne->invoquer("backend_status")["valeur"], (json{{"state", "ready"}, {"reused", false}}));
  EXPECT_FALSE(borne->attendre_la_fin(1s).has_value()) << "le programme tourne toujours";
}

// The same failure, then the page loaded again before the way on (its renderer back from a
// crash): the engine gate, not a home screen with no engine behind it, and its retry brings
// the engine and the kiosk back.
TEST_F(EcranDeMiseAJour, installation_ratee_puis_page_rechargee_la_porte_du_moteur_le_relance) {
  publier_l_obligatoire(kSansInstalleur, kSansInstalleur);
  auto borne = lancer();
  ASSERT_TRUE(rater_l_installation(*borne));
  ASSERT_TRUE(attendre([&] { return borne->journal_du_moteur().find(R"("motif":"mise_a_jour")") != std::string::npos; }, 30s));

  (void)borne->page().evaluer("location.reload(), true");
  ASSERT_TRUE(devtools::attendre(borne->page(), "!!document.querySelector('[data-testid=backend-gate-echec]')", 60s))
      << texte(*borne) << borne->journal_du_programme();
  ASSERT_TRUE(borne->capturer("mise-a-jour-ratee-page-rechargee.png"));
  EXPECT_EQ(borne->pids_du_moteur().size(), 1u) << "rien n'a relancé le moteur avant la demande";

  // The engine back, the page starts over: the update, still published, is offered again.
  cliquer(*borne, "Réessayer");
  ASSERT_TRUE(devtools::attendre(borne->page(),
                                 "location.pathname === '/startup/mise-a-jour' && !document.querySelector('[data-testid^=backend-gate]')"
                                 " && document.body.innerText.includes('Installer')",
                                 90s))
      << borne->page().evaluer("location.pathname").value_or(json("")).dump() << texte(*borne) << borne->journal_du_programme();
  ASSERT_TRUE(borne->capturer("mise-a-jour-ratee-page-rechargee-puis-moteur-relance.png"));
  const auto moteurs = borne->pids_du_moteur();
  ASSERT_EQ(moteurs.size(), 2u) << borne->journal_du_moteur();
  EXPECT_TRUE(vivant(moteurs[1]));
  EXPECT_EQ(borne->invoquer("backend_status")["valeur"], (json{{"state", "ready"}, {"reused", false}}));
  EXPECT_FALSE(borne->attendre_la_fin(1s).has_value()) << "le programme tourne toujours";
}

// The engine killed from outside while the page downloads: the supervisor starts it again
// behind the gate's restart screen, and the update goes on to its install, with the new
// engine stopped for it.
TEST_F(EcranDeMiseAJour, moteur_tue_pendant_le_telechargement) {
  const std::string paquet = installeur() + std::string(2 * 1024 * 1024, '#');
  publier_l_obligatoire(paquet, paquet);
  auto borne = lancer();
  ASSERT_TRUE(sur_l_ecran_de_mise_a_jour(*borne)) << borne->sortie();
  (void)borne->page().evaluer(R"((() => {
    window.__relance = false;
    new MutationObserver(() => {
      window.__relance ||= !!document.querySelector('[data-testid=backend-gate-relance]');
    }).observe(document.body, { childList: true, subtree: true });
    return true;
  })())");

  (void)borne->page().evaluer("document.querySelector('[data-testid=installer-la-mise-a-jour]').click(), true");
  ASSERT_TRUE(attendre([&] { return borne->page().evaluer("window.__etats")->dump().find(" %") != std::string::npos; }, 30s));
  const auto premier = borne->pids_du_moteur();
  ASSERT_EQ(premier.size(), 1u);
  ::kill(premier[0], SIGKILL);
  EXPECT_TRUE(devtools::attendre(borne->page(), "window.__relance", 30s)) << "écran de redémarrage du moteur";

  EXPECT_EQ(borne->attendre_la_fin(120s), 0) << borne->sortie() << borne->journal_du_programme();
  ASSERT_TRUE(attendre([&] { return fs::exists(releve()); }, 30s)) << borne->journal_du_programme();
  EXPECT_THAT(lire_le_fichier(releve()), HasSubstr("argument=--passive\n"));
  EXPECT_EQ(borne->pids_du_moteur().size(), 2u) << borne->journal_du_moteur();
  EXPECT_THAT(borne->journal_du_programme(), HasSubstr("[backend-supervisor] relance automatique 1/3"));
  EXPECT_THAT(borne->journal_du_moteur(), HasSubstr(R"("motif":"mise_a_jour")"));
}

// An update server that fails the page in the middle of its update, case after case in one
// kiosk (each case on a new page, which checks again at its start). Every case ends on the
// home screen with the same engine and the lock free, and never installs anything.
TEST_F(EcranDeMiseAJour, serveur_qui_lache_la_page_en_cours_de_route) {
  const std::string paquet = installeur() + std::string(256 * 1024, '#');
  struct Cas {
    std::string nom;
    // The package served, once the update screen shows.
    std::function<void()> pendant;
    // The screen's failure text, or none when the screen leaves by itself.
    std::optional<std::string> echec;
  };
  const std::vector<Cas> cas{
      {"paquet coupé à mi-chemin",
       [&] {
         Route coupe{200, paquet};
         coupe.couper_apres = paquet.size() / 2;
         publier(coupe, paquet, true);
       },
       "Le téléchargement a échoué."},
      {"paquet plus court que son annonce",
       [&] {
         Route court{200, paquet};
         court.longueur_annoncee = paquet.size() * 2;
         publier(court, paquet, true);
       },
       "Le téléchargement a échoué."},
      {"paquet introuvable",
       [&] { publier(Route{404, "introuvable"}, paquet, true); },
       "Le téléchargement a échoué."},
      {"mise à jour retirée entre l'offre et l'installation",
       [&] { serveur_.definir(kVerification, Route{204, ""}); },
       std::nullopt},
      {"réponse illisible à la seconde vérification",
       [&] { serveur_.definir(kVerification, Route{200, "{\"version\": "}); },
       std::nullopt},
  };

  publier(Route{200, paquet}, paquet, true);
  auto borne = lancer();
  ASSERT_TRUE(borne->attendre_le_moteur_pret(60s)) << borne->sortie();
  const auto moteurs = borne->pids_du_moteur();
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    publier(Route{200, paquet}, paquet, true);
    ASSERT_TRUE(sur_l_ecran_de_mise_a_jour(*borne));
    c.pendant();
    (void)borne->page().evaluer("document.querySelector('[data-testid=installer-la-mise-a-jour]').click(), true");
    if (c.echec) {
      EXPECT_TRUE(attendre([&] { return texte(*borne).find(*c.echec) != std::string::npos; }, 60s)) << texte(*borne);
      cliquer(*borne, "Continuer sans mettre à jour");
    }
    EXPECT_TRUE(attendre_l_accueil(*borne, 60s))
        << borne->page().evaluer("location.pathname").value_or(json("")).dump() << texte(*borne);
    EXPECT_EQ(borne->pids_du_moteur(), moteurs) << "le même moteur";
    EXPECT_TRUE(vivant(moteurs[0]));
    // The lock is free: an update may take it (and gives it back at once).
    EXPECT_EQ(borne->invoquer("acquire_update_lock"), (json{{"ok", true}, {"valeur", nullptr}}));
    EXPECT_EQ(borne->invoquer("release_update_lock"), (json{{"ok", true}, {"valeur", nullptr}}));
  }
  EXPECT_FALSE(borne->attendre_la_fin(1s).has_value()) << "le programme tourne toujours";
  EXPECT_FALSE(fs::exists(releve())) << "rien d'installé";
  EXPECT_THAT(borne->journal_du_moteur(), Not(HasSubstr(R"("motif":"mise_a_jour")")));
}

// The automatic start-up update: a package an earlier run downloaded and kept is still the
// latest published version; the shell proposes it before the kiosk opens, the page counts
// down from 10 and installs it without downloading it again.
TEST_F(EcranDeMiseAJour, automatique_compte_a_rebours_puis_installation_du_paquet_garde) {
  auto borne = avec_la_0_9_7_gardee(installeur() + std::string(64 * 1024, '#'));
  borne->lancer();

  // Pointed at the test's engine at once, before the first page's countdown could end.
  ASSERT_TRUE(page_sur_le_moteur_de_l_essai(*borne)) << borne->sortie();
  ASSERT_TRUE(devtools::attendre(borne->page(), "document.querySelector('[data-genre=automatique]')?.innerText.includes('Installation dans') ?? false", 60s))
      << texte(*borne) << borne->journal_du_programme();
  EXPECT_THAT(texte(*borne), HasSubstr("La version 0.9.7 est prête."));
  ASSERT_TRUE(borne->capturer("mise-a-jour-automatique.png"));

  EXPECT_EQ(borne->attendre_la_fin(90s), 0) << borne->sortie() << borne->journal_du_programme();
  ASSERT_TRUE(attendre([&] { return fs::exists(releve()); }, 10s)) << borne->journal_du_programme();
  EXPECT_THAT(lire_le_fichier(releve()), HasSubstr("argument=--passive\n"));
  const auto journal = borne->journal_du_programme();
  EXPECT_THAT(journal, HasSubstr("[maj-auto] version 0.9.7 gardee d'un lancement precedent : prete a installer"));
  EXPECT_THAT(journal, HasSubstr("[maj-auto] demarrage : la version 0.9.7 est proposee avant le demarrage de la borne"));
  EXPECT_THAT(borne->journal_du_moteur(), HasSubstr(R"("motif":"mise_a_jour")"));
  EXPECT_EQ(requetes_du_serveur("/paquets/"), 0u) << "le paquet gardé est installé, pas téléchargé de nouveau";
}

// The same whose install fails and whose restart is refused: the kiosk starts as usual, with
// its engine started again rather than left stopped behind the home screen.
TEST_F(EcranDeMiseAJour, automatique_ratee_demarrage_normal_avec_le_moteur) {
  auto borne = avec_la_0_9_7_gardee(kSansInstalleur);
  borne->lancer();
  ASSERT_TRUE(page_sur_le_moteur_de_l_essai(*borne)) << borne->sortie();
  ASSERT_TRUE(relance_refusee(*borne));
  ASSERT_TRUE(devtools::attendre(borne->page(), "document.querySelector('[data-genre=automatique]')?.innerText.includes('Installation dans') ?? false", 60s))
      << texte(*borne) << borne->journal_du_programme();

  ASSERT_TRUE(attendre([&] { return borne->journal_du_moteur().find(R"("motif":"mise_a_jour")") != std::string::npos; }, 60s))
      << borne->journal_du_programme();
  ASSERT_TRUE(attendre_l_accueil(*borne, 90s))
      << borne->page().evaluer("location.pathname").value_or(json("")).dump() << borne->journal_du_programme();
  const auto moteurs = borne->pids_du_moteur();
  ASSERT_EQ(moteurs.size(), 2u) << borne->journal_du_moteur();
  EXPECT_FALSE(vivant(moteurs[0]));
  EXPECT_TRUE(vivant(moteurs[1]));
  EXPECT_EQ(borne->invoquer("backend_status")["valeur"], (json{{"state", "ready"}, {"reused", false}}));
  EXPECT_EQ(borne->invoquer("try_acquire_parcours_token")["valeur"], true) << "verrou rendu";
  EXPECT_FALSE(borne->attendre_la_fin(1s).has_value()) << "le programme tourne toujours";
  EXPECT_FALSE(fs::exists(releve()));
}

}  // namespace
}  // namespace pelmorane::test
