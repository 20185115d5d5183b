// The kiosk page's start-up update in the real program (its test build, pointed at a local
// HTTPS update server with a key and an authority made by the test): a mandatory update
// takes the start-up to the update screen, whose install downloads with progress, stops the
// engine and starts the installer; a tampered package is refused with the failure text, the
// installer never runs and the operator can go on without updating.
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

class EcranDeMiseAJour : public ::testing::Test, protected MisesAJourDEssai {
 protected:
  void SetUp() override {
    if (ecran_.affichage().empty()) OUTIL_MANQUANT("Xvfb n'a pas démarré");
  }

  // The installer: a script that writes its arguments, then renames the record.
  std::string installeur() const {
    const auto releve = dossier_ / "releve";
    return "#!/bin/sh\n{ for a in \"$@\"; do printf 'argument=%s\\n' \"$a\"; done; } > '" + releve.string() +
           ".tmp' && mv '" + releve.string() + ".tmp' '" + releve.string() + "'\n";
  }

  // Publishes the mandatory version 0.9.7: that package, with the signature of `signe`,
  // served slowly enough for the progress to show.
  void publier(const std::string& paquet, const std::string& signe) {
    ecrire_le_fichier(dossier_ / "signe", signe);
    const json reponse{{"version", "0.9.7"},
                       {"notes", "Nouvelle version"},
                       {"url", serveur_.adresse() + "/paquets/Pelmorane_0.9.7.paquet"},
                       {"signature", cle_.signer_en_base64(dossier_ / "signe")},
                       {"is_mandatory", true}};
    serveur_.definir(kVerification, Route{200, reponse.dump()});
    Route paquet_servi{200, paquet};
    paquet_servi.morceau = 32 * 1024;
    paquet_servi.pause = 100ms;
    serveur_.definir("/paquets/Pelmorane_0.9.7.paquet", paquet_servi);
  }

  std::unique_ptr<Borne> lancer() {
    auto borne = std::make_unique<Borne>(ecran_);
    preparer(*borne);
    borne->lancer();
    return borne;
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

  static std::string texte(Borne& borne) {
    auto lu = borne.page().evaluer("document.querySelector('[data-testid=ecran-de-mise-a-jour]')?.innerText ?? ''");
    return lu ? lu->get<std::string>() : "";
  }

  EcranVirtuel ecran_;
};

TEST_F(EcranDeMiseAJour, obligatoire_telechargee_avec_sa_progression_puis_installee) {
  const std::string paquet = installeur() + std::string(600 * 1024, '#');
  publier(paquet, paquet);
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

  ASSERT_TRUE(attendre([&] { return fs::exists(dossier_ / "releve"); }, 30s)) << borne->journal_du_programme();
  EXPECT_THAT(lire_le_fichier(dossier_ / "releve"), HasSubstr("argument=--passive\n"));
  EXPECT_THAT(borne->journal_du_moteur(), HasSubstr(R"("motif":"mise_a_jour")"));
}

TEST_F(EcranDeMiseAJour, paquet_altere_refuse_puis_continuer_sans_mettre_a_jour) {
  const std::string paquet = installeur();
  std::string altere = paquet;
  altere.back() = ' ';
  publier(altere, paquet);
  auto borne = lancer();
  ASSERT_TRUE(sur_l_ecran_de_mise_a_jour(*borne)) << borne->sortie();

  (void)borne->page().evaluer("document.querySelector('[data-testid=installer-la-mise-a-jour]').click(), true");
  EXPECT_TRUE(attendre([&] { return texte(*borne).find("Le téléchargement a échoué.") != std::string::npos; }, 60s))
      << texte(*borne);
  ASSERT_TRUE(borne->capturer("mise-a-jour-echec.png"));
  // The lock was given back: a guest journey may start.
  EXPECT_EQ(borne->invoquer("try_acquire_parcours_token")["valeur"], true);

  (void)borne->page().evaluer(
      "[...document.querySelectorAll('button')].find(b => b.textContent.includes('Continuer sans mettre à jour')).click(), true");
  EXPECT_TRUE(attendre([&] { return borne->page().evaluer("location.pathname")->get<std::string>() == "/booth/idle"; }, 30s));
  EXPECT_FALSE(borne->attendre_la_fin(1s).has_value()) << "le programme tourne toujours";
  EXPECT_FALSE(fs::exists(dossier_ / "releve")) << "l'installeur n'a jamais tourné";
  EXPECT_THAT(borne->journal_du_moteur(), Not(HasSubstr(R"("motif":"mise_a_jour")")));
}

// An install that fails asks the shell to restart the application; when that request is
// refused too (played here by renaming the command on the page's channel, so that the shell
// answers "not found"), the lock goes back and the screen shows a failed download with the
// way on, never a frozen "Installation en cours".
TEST_F(EcranDeMiseAJour, installation_ratee_et_relance_refusee) {
  // Signed, downloaded, but without an installer: the install step fails.
  publier(std::string("PK\x03\x04") + std::string(1024, '\0'), std::string("PK\x03\x04") + std::string(1024, '\0'));
  auto borne = lancer();
  ASSERT_TRUE(sur_l_ecran_de_mise_a_jour(*borne)) << borne->sortie();
  auto detourne = borne->page().evaluer(R"((() => {
    const transport = qt.webChannelTransport;
    const envoyer = transport.send.bind(transport);
    transport.send = (message) => envoyer(String(message).replaceAll("restart_app_for_recovery", "relance_refusee_pour_l_essai"));
    return transport.send !== envoyer;
  })())");
  ASSERT_TRUE(detourne && *detourne == true) << (detourne ? detourne->dump() : detourne.error());

  (void)borne->page().evaluer("document.querySelector('[data-testid=installer-la-mise-a-jour]').click(), true");
  EXPECT_TRUE(attendre([&] { return texte(*borne).find("Le téléchargement a échoué.") != std::string::npos; }, 90s))
      << texte(*borne) << borne->journal_du_programme();
  EXPECT_THAT(texte(*borne), HasSubstr("Continuer sans mettre à jour"));
  ASSERT_TRUE(borne->capturer("mise-a-jour-relance-refusee.png"));
  EXPECT_EQ(borne->invoquer("try_acquire_parcours_token")["valeur"], true) << "verrou rendu";
  EXPECT_FALSE(borne->attendre_la_fin(1s).has_value()) << "le programme tourne toujours";
  EXPECT_FALSE(fs::exists(dossier_ / "releve"));

  (void)borne->page().evaluer(
      "[...document.querySelectorAll('button')].find(b => b.textContent.includes('Continuer sans mettre à jour')).click(), true");
  EXPECT_TRUE(attendre([&] { return borne->page().evaluer("location.pathname")->get<std::string>() != "/startup/mise-a-jour"; }, 30s));
  ASSERT_TRUE(borne->capturer("mise-a-jour-relance-refusee-puis-continuer.png"));
}

// The automatic start-up update: a package an earlier run downloaded and kept is still the
// latest published version; the shell proposes it before the kiosk opens, the page counts
// down from 10 and installs it without downloading it again.
TEST_F(EcranDeMiseAJour, automatique_compte_a_rebours_puis_installation_du_paquet_garde) {
  const std::string paquet = installeur() + std::string(64 * 1024, '#');
  auto borne = std::make_unique<Borne>(ecran_);
  preparer(*borne);
  const auto garde = borne->dossier() / "donnees" / "com.pelmorane.desktop" / "mise-a-jour-telechargee" /
                     "Pelmorane_0.9.7.paquet";
  ecrire_le_fichier(garde, paquet);
  fs::permissions(garde.parent_path(), fs::perms::owner_all);
  const json reponse{{"version", "0.9.7"},
                     {"url", serveur_.adresse() + "/paquets/Pelmorane_0.9.7.paquet"},
                     {"signature", cle_.signer_en_base64(garde)},
                     {"is_mandatory", false}};
  serveur_.definir(kVerification, Route{200, reponse.dump()});
  borne->lancer();

  // Pointed at the test's engine at once, before the first page's countdown could end.
  ASSERT_TRUE(page_sur_le_moteur_de_l_essai(*borne)) << borne->sortie();
  ASSERT_TRUE(devtools::attendre(borne->page(), "document.querySelector('[data-genre=automatique]')?.innerText.includes('Installation dans') ?? false", 60s))
      << texte(*borne) << borne->journal_du_programme();
  EXPECT_THAT(texte(*borne), HasSubstr("La version 0.9.7 est prête."));
  ASSERT_TRUE(borne->capturer("mise-a-jour-automatique.png"));

  EXPECT_EQ(borne->attendre_la_fin(90s), 0) << borne->sortie() << borne->journal_du_programme();
  ASSERT_TRUE(attendre([&] { return fs::exists(dossier_ / "releve"); }, 10s)) << borne->journal_du_programme();
  EXPECT_THAT(lire_le_fichier(dossier_ / "releve"), HasSubstr("argument=--passive\n"));
  const auto journal = borne->journal_du_programme();
  EXPECT_THAT(journal, HasSubstr("[maj-auto] version 0.9.7 gardee d'un lancement precedent : prete a installer"));
  EXPECT_THAT(journal, HasSubstr("[maj-auto] demarrage : la version 0.9.7 est proposee avant le demarrage de la borne"));
  EXPECT_THAT(borne->journal_du_moteur(), HasSubstr(R"("motif":"mise_a_jour")"));
  for (const auto& requete : serveur_.requetes())
    EXPECT_THAT(requete, Not(HasSubstr("GET /paquets/"))) << "le paquet gardé est installé, pas téléchargé de nouveau";
}

}  // namespace
}  // namespace pelmorane::test
