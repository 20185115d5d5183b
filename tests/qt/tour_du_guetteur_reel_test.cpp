// A background update round with the real update facility against a local update server:
// a newer version is downloaded, checked and kept; a guest journey that starts during the
// transfer stops it within 2 s, and the next round downloads again from the first byte.
#include "maj_en_fond/tour_du_guetteur.h"

#include <gtest/gtest.h>

#include <thread>

#include "cles_minisign.h"
#include "outils.h"
#include "plateforme/journal.h"
#include "serveur_de_mises_a_jour.h"
#include "vantor/facilites/client_de_mise_a_jour.h"

namespace pelmorane::maj_en_fond {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Route;

constexpr const char* kVerification = "/api/v1/versions/pelmorane/check";
constexpr const char* kPaquet = "/paquets/Pelmorane_0.9.7.paquet";

// Everything one round needs, with member order that matters: the keys are made inside the
// temporary folder, and on destruction the context goes first, then the client it points to, then
// the server, and the folder last.
struct Scene {
  test::DossierTemporaire dossier;
  test::CleMinisign cle{dossier / "cles"};
  test::ServeurDeMisesAJour serveur;
  std::string contenu = std::string(256 * 1024, 'p');
  std::unique_ptr<vantor::facilites::ClientDeMiseAJour> client;
  ContexteDuTour contexte;

  // The package is written to disk because signing takes a path. The same bytes are then served
  // from memory, so the signature in the check answer matches what is downloaded.
  explicit Scene(std::chrono::milliseconds pause_entre_morceaux) {
    test::ecrire_le_fichier(dossier / "publie", contenu);
    const nlohmann::json reponse{{"version", "0.9.7"},
                                 {"url", serveur.adresse() + kPaquet},
                                 {"signature", cle.signer_en_base64(dossier / "publie")}};
    serveur.definir(kVerification, Route{200, reponse.dump()});
    servir(pause_entre_morceaux);
    vantor::facilites::ReglagesDuClient reglages;
    reglages.reglages.points_d_acces = {serveur.adresse() + kVerification + "?current_version={{current_version}}"};
    reglages.reglages.cle_publique = cle.en_base64();
    reglages.reglages.mode_d_installation = "passive";
    reglages.version_courante = "0.9.6";
    // Built here rather than as a plain member, since its settings need the server's address and
    // the public key.
    client = std::make_unique<vantor::facilites::ClientDeMiseAJour>(std::move(reglages));

    contexte.etat = MiseAJourEnFond_nouveau();
    // A borrowed pointer: the scene keeps ownership of the client.
    contexte.service = client.get();
    // From here on, no condition holds the round back: updates are switched on, background mode is
    // off and 2^40 bytes are reported free. What remains under test is the transfer itself.
    contexte.lire_la_preference = [] { return std::optional(true); };
    contexte.est_en_mode_fond = [] { return false; };
    contexte.dossier_de_donnees = [this] { return dossier / "donnees"; };
    contexte.espace_libre = [](const fs::path&) -> Resultat<std::uint64_t> { return std::uint64_t{1} << 40; };
  }
  // Calling it again replaces the package route, which lets a test drop the pauses between two
  // rounds. 256 KiB in pieces of 8 KiB makes 32 pieces.
  void servir(std::chrono::milliseconds pause) {
    Route paquet{200, contenu};
    paquet.morceau = 8 * 1024;
    paquet.pause = pause;
    serveur.definir(kPaquet, paquet);
  }
  // Counts package requests alone; the version checks go to another path and are left out.
  std::size_t telechargements() const {
    std::size_t n = 0;
    for (const auto& r : serveur.requetes())
      if (r.starts_with(std::string("GET ") + kPaquet)) ++n;
    return n;
  }
};

TEST(TourDuGuetteurReel, version_plus_recente_telechargee_et_gardee) {
  Scene s(0ms);
  journal::CaptureInstallee capture;
  tour_du_guetteur(s.contexte);
  EXPECT_EQ(version_prete(s.contexte.etat), "0.9.7");
  EXPECT_EQ(test::lire_le_fichier(*chemin_du_paquet(s.dossier / "donnees", "0.9.7")), s.contenu);
  EXPECT_FALSE(fs::exists(*chemin_du_paquet_partiel(s.dossier / "donnees", "0.9.7")));
  EXPECT_TRUE(capture->contient("[maj-auto] version 0.9.7 prete a installer"));
}

TEST(TourDuGuetteurReel, un_parcours_arrete_le_telechargement_et_le_suivant_repart_de_zero) {
  // 32 pieces 150 ms apart: about 5 s of transfer.
  Scene s(150ms);
  journal::CaptureInstallee capture;
  std::thread tour([&] { tour_du_guetteur(s.contexte); });
  while (s.telechargements() == 0) std::this_thread::sleep_for(10ms);
  // Lets about two of the pieces through, so the journey starts in the middle of the transfer.
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(update_gate::try_acquire_parcours_token(s.contexte.gate));
  const auto jeton = std::chrono::steady_clock::now();
  tour.join();
  // Some 4.5 s of transfer were left at the token, so a round that merely ran to its end would
  // miss this limit.
  EXPECT_LT(std::chrono::steady_clock::now() - jeton, 2s);
  EXPECT_TRUE(capture->contient("[maj-auto] telechargement arrete : une session d'invite a demarre"));
  EXPECT_EQ(version_prete(s.contexte.etat), std::nullopt);
  EXPECT_FALSE(fs::exists(*chemin_du_paquet_partiel(s.dossier / "donnees", "0.9.7")));

  // A new gate no longer holds the journey's token. It is replaced only after the join, when no
  // round is using it.
  s.contexte.gate = update_gate::UpdateGate();
  s.servir(0ms);
  tour_du_guetteur(s.contexte);
  // One request for the stopped transfer and one for the complete one.
  EXPECT_EQ(s.telechargements(), 2u);
  const auto requetes = s.serveur.requetes();
  EXPECT_EQ(requetes.back().find("Range:"), std::string::npos) << "pas de reprise : " << requetes.back();
  EXPECT_EQ(version_prete(s.contexte.etat), "0.9.7");
}

TEST(TourDuGuetteurReel, serveur_qui_coupe_en_plein_telechargement) {
  Scene s(0ms);
  Route coupee{200, s.contenu};
  // The connection ends after 1000 of the 262144 bytes.
  coupee.couper_apres = 1000;
  s.serveur.definir(kPaquet, coupee);
  journal::CaptureInstallee capture;
  tour_du_guetteur(s.contexte);
  EXPECT_TRUE(capture->contient("[maj-auto] telechargement en fond rate ("));
  EXPECT_EQ(version_prete(s.contexte.etat), std::nullopt);
  // The folder may be missing or empty. Existence is tested first because is_empty throws on a
  // missing path.
  EXPECT_FALSE(fs::exists(dossier_des_paquets(s.dossier / "donnees")) &&
               !fs::is_empty(dossier_des_paquets(s.dossier / "donnees")));
}

}  // namespace
}  // namespace pelmorane::maj_en_fond
