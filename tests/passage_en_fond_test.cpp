#include "envoi_de_fond/passage_en_fond.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "borne_factice.h"
#include "outils.h"
#include "plateforme/journal.h"

namespace pelmorane::envoi_de_fond {
namespace {

using namespace std::chrono_literals;

// A test clock that lets something happen during the first sleep of the hand-over's wait.
class HorlogeDuPassage final : public plateforme::HorlogeFactice {
 public:
  std::function<void()> pendant_la_premiere_attente;
  void dormir(std::chrono::nanoseconds duree) override {
    if (auto pendant = std::exchange(pendant_la_premiere_attente, nullptr)) pendant();
    HorlogeFactice::dormir(duree);
  }
};

struct Scene {
  test::DossierTemporaire donnees;
  std::shared_ptr<test::BorneFactice> borne = std::make_shared<test::BorneFactice>();
  std::shared_ptr<HorlogeDuPassage> horloge = std::make_shared<HorlogeDuPassage>();
  evenements_d_execution::DrapeauxDeSortie drapeaux;
  ContexteDeLEnvoi contexte;

  explicit Scene(std::uint32_t supervisions_en_cours) {
    backend::ConfigurationDuSuperviseur configuration;
    configuration.horloge = horloge;
    // No engine to start: the new supervision fails at once, which the follow-up sees.
    configuration.dossier_des_ressources = [] { return Resultat<std::filesystem::path>(std::unexpected("absent")); };
    configuration.dossier_de_donnees = [d = donnees.chemin()] { return d; };
    configuration.dossier_des_journaux = [] { return std::optional<std::filesystem::path>(); };
    borne->sup.emplace(configuration);
    borne->sup->avec_l_etat([&](backend::EtatDuSuperviseur& e) {
      e.statut = backend::Ready{false};
      e.supervisions_en_cours = supervisions_en_cours;
    });
    contexte.borne = borne;
    contexte.drapeaux = &drapeaux;
  }
};

TEST(PassageEnFond, supervision_deja_finie_le_moteur_repart_en_fond_sans_icone) {
  Scene scene(0);
  journal::CaptureInstallee capture;
  quitter_avec_photos(scene.contexte, 7, [] { return Resultat<AffichageDeLEnvoi>(std::unexpected("pas de zone")); });
  EXPECT_TRUE(scene.borne->sup->est_en_mode_fond());
  EXPECT_EQ(scene.horloge->temps_dormi(), 0s) << "aucune attente quand l'ancienne supervision est finie";
  EXPECT_TRUE(capture->contient("[envoi-de-fond] « Quitter » avec des photos a envoyer : le moteur repart en fond"));
  EXPECT_TRUE(capture->contient("[envoi-de-fond] icone impossible a montrer (pas de zone) : l'envoi continue sans elle"));
  // The follow-up now owns the end (the engine that cannot start, or the time limit on the
  // fast test clock): code 0, not the held-back code.
  ASSERT_TRUE(scene.borne->attendre_les_sorties(1));
  EXPECT_EQ(scene.borne->sorties(), std::vector<std::optional<int>>{0});
  EXPECT_TRUE(capture->contient("[envoi-de-fond] fin de l'envoi de fond : "));
}

TEST(PassageEnFond, ancienne_supervision_sans_fin_sortie_avec_le_code_retenu) {
  const std::optional<std::int32_t> codes[] = {5, std::nullopt};
  for (const auto code : codes) {
    Scene scene(1);
    journal::CaptureInstallee capture;
    bool icone_montree = false;
    quitter_avec_photos(scene.contexte, code, [&] {
      icone_montree = true;
      return Resultat<AffichageDeLEnvoi>(AffichageDeLEnvoi([](const EtatDeLEnvoi&) {}));
    });
    EXPECT_TRUE(icone_montree);
    EXPECT_FALSE(scene.borne->sup->est_en_mode_fond());
    EXPECT_GE(scene.horloge->temps_dormi(), 15s);
    EXPECT_LT(scene.horloge->temps_dormi(), 15s + 100ms);
    EXPECT_TRUE(scene.drapeaux.sortie_decidee.load());
    EXPECT_EQ(scene.borne->sorties(), std::vector<std::optional<int>>{code.value_or(0)});
    EXPECT_TRUE(capture->contient(
        "[envoi-de-fond] l'ancienne sequence du superviseur ne rend pas la main : sortie sans envoi de fond"));
  }
}

// The end of the session (SIGTERM) comes while the old engine stops: the exit decision had
// already chosen the background upload, and the request the signal made was held back. The
// process leaves with the held-back code instead of starting the engine again.
TEST(PassageEnFond, fin_de_session_pendant_la_bascule_sortie_sans_envoi_de_fond) {
  Scene scene(1);
  journal::CaptureInstallee capture;
  scene.horloge->pendant_la_premiere_attente = [&] {
    scene.borne->sup->annoncer_la_fin_de_session();
    scene.borne->sup->avec_l_etat([](backend::EtatDuSuperviseur& e) { e.supervisions_en_cours = 0; });
  };
  bool icone_montree = false;
  quitter_avec_photos(scene.contexte, 3, [&] {
    icone_montree = true;
    return Resultat<AffichageDeLEnvoi>(AffichageDeLEnvoi([](const EtatDeLEnvoi&) {}));
  });
  EXPECT_TRUE(icone_montree);
  EXPECT_TRUE(scene.borne->sup->est_en_mode_fond()) << "la bascule a eu lieu : une demande suivante passe d'elle-même";
  EXPECT_TRUE(scene.drapeaux.sortie_decidee.load());
  // Asked before the call returned: not the follow-up's end (code 0), which never started.
  EXPECT_EQ(scene.borne->sorties(), std::vector<std::optional<int>>{3});
  EXPECT_TRUE(capture->contient(
      "[envoi-de-fond] fin de la session pendant le passage en fond : sortie sans envoi de fond"));
}

}  // namespace
}  // namespace pelmorane::envoi_de_fond
