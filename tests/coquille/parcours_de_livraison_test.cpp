// The first whole guest journey in the program, under a private X server, against the
// simulated engine: home, capture of an AI photo, preview, format, creation, results, print
// confirmation, printing, thank-you and back home. A screenshot per screen and a contact
// sheet are kept in build/artefacts/parcours/livraison-entiere. Then the printer refusing a
// print and running out of paper, in build/artefacts/parcours/livraison-papier-epuise.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "journees_des_invites.h"
#include "parcours_dans_la_borne.h"

namespace pelmorane::test {
namespace {

using namespace std::chrono_literals;

TEST_F(ParcoursDansLaBorne, livraison_de_l_accueil_au_remerciement_puis_accueil) {
  const auto& journee = journee_des_invites("livraison-entiere");
  const auto [borne, fait] = jouer_la_journee(journee, journee.saisies);
  ASSERT_TRUE(fait.revenu_a_l_accueil);
  // Every screen of the delivery is drawn by its own page, none by the stand-in.
  EXPECT_TRUE(fait.provisoires.empty()) << ::testing::PrintToString(fait.provisoires);

  EXPECT_EQ(requetes_du_moteur(*borne, "/api/v1/session/format"), 1u);
  EXPECT_EQ(requetes_du_moteur(*borne, "/api/v1/generation/start"), 1u);
  EXPECT_EQ(requetes_du_moteur(*borne, "/api/v1/delivery/print"), 1u);
  quitter(*borne);
}

// Whether each print order the engine received was accepted, in order.
std::vector<bool> impressions_acceptees(const Borne& borne) {
  std::vector<bool> acceptees;
  std::istringstream lignes(borne.journal_du_moteur());
  for (std::string ligne; std::getline(lignes, ligne);) {
    const auto note = nlohmann::json::parse(ligne, nullptr, false);
    if (note.is_object() && note.value("evenement", "") == "impression") acceptees.push_back(note.value("acceptee", false));
  }
  return acceptees;
}

// Whether the home screen's clean-up of a journey is over: a session reset past the first
// `remises`, then the camera's warm-up after it.
bool accueil_nettoye(const Borne& borne, std::size_t remises) {
  std::size_t vues = 0;
  bool prechauffee = false;
  std::istringstream lignes(borne.journal_du_moteur());
  for (std::string ligne; std::getline(lignes, ligne);) {
    const auto note = nlohmann::json::parse(ligne, nullptr, false);
    if (!note.is_object() || note.value("evenement", "") != "requete" || note.value("methode", "") == "OPTIONS") continue;
    if (note.value("chemin", "") == "/api/v1/session/reset") {
      ++vues;
      prechauffee = false;
    } else if (note.value("chemin", "") == "/api/v1/camera/start") {
      prechauffee = true;
    }
  }
  return vues > remises && prechauffee;
}

// Paper for one print. First guest: the printer fails the first order, the guest reads why on
// the confirmation, whose time-out brings the results of this session back; the second order
// prints the last sheet. Second guest: the printer out of paper, the results show the photo
// without a print button, and the guest finishes.
TEST_F(ParcoursDansLaBorne, livraison_refus_puis_papier_epuise) {
  const auto& journee = journee_des_invites("livraison-entiere");
  auto scenario = journee.scenario();
  scenario["livraison"]["capacite"] = 1;
  regler_l_ecran(scenario, "print_confirmation", {{"timeout_seconds", 3}});
  auto borne = lancer(journee.controle, [&](Borne& b) { jouer_le_scenario(b, scenario); });
  AlbumDuParcours album(*borne, "livraison-papier-epuise");
  attendre_l_accueil_en_direct(*borne);
  ASSERT_FALSE(HasFailure());

  const std::string photo_montree =
      "document.querySelector('[data-testid=\"media-transformed\"]') !== null && "
      "document.querySelector('[data-testid=\"aucun-media\"]') === null";
  int confirmations = 0;
  int resultats = 0;
  bool photo_apres_le_refus = false;
  std::string refus_lu;
  SaisiesDuParcours saisies{
      {"print-confirm",
       [&](Borne& b, AlbumDuParcours*) {
         if (++confirmations > 1) return true;
         b.ecrire_le_controle({{"imprimante", "echec"}});
         // What the confirmation tells once the order is refused, kept for the results' turn.
         return b.page()
             .evaluer("window.__refusLu = null, new MutationObserver(() => { const e = document.querySelector("
                      "'[data-testid=\"message-d-erreur\"]'); if (e) window.__refusLu = e.textContent; })"
                      ".observe(document.body, { childList: true, subtree: true, characterData: true }), true")
             .has_value();
       }},
      {"results",
       [&](Borne& b, AlbumDuParcours* a) {
         if (++resultats == 1) return true;
         // Back from the refused order: the guest was told, and the session's photo is there.
         refus_lu = b.page().evaluer("window.__refusLu").value_or(nlohmann::json()).dump();
         photo_apres_le_refus = devtools::attendre(b.page(), photo_montree, 30s);
         if (a) (void)a->photographier("results-apres-le-refus");
         b.ecrire_le_controle(nlohmann::json::object());
         return photo_apres_le_refus;
       }},
  };
  const auto remises = requetes_du_moteur(*borne, "/api/v1/session/reset");
  const auto premier = parcourir(*borne, &album, journee.gestes, journee.patience, saisies);
  ASSERT_TRUE(premier.revenu_a_l_accueil) << "bloqué sur " << premier.bloque_sur << "\n" << diagnostic(*borne);
  EXPECT_TRUE(photo_apres_le_refus);
  EXPECT_NE(refus_lu.find("L'imprimante n'est pas disponible"), std::string::npos) << refus_lu;
  EXPECT_NE(refus_lu.find("DELIVERY-PRINT-FAILED"), std::string::npos) << refus_lu;
  EXPECT_EQ(premier.ecrans, (std::vector<std::string>{"capture", "preview", "format", "processing", "results", "print-confirm",
                                                      "results", "print-confirm", "printing", "thank-you"}));
  EXPECT_EQ(impressions_acceptees(*borne), (std::vector<bool>{false, true}));

  // The home screen's clean-up of the previous journey runs first, as between two guests.
  ASSERT_TRUE(attendre([&] { return accueil_nettoye(*borne, remises); }, 30s)) << borne->journal_du_moteur();
  bool impression_cachee = false;
  const SaisiesDuParcours sans_papier{
      {"results",
       [&](Borne& b, AlbumDuParcours*) {
         impression_cachee = devtools::attendre(
             b.page(), photo_montree + " && document.querySelector('[data-testid=\"imprimer-transformed\"]') === null", 30s);
         return impression_cachee;
       }},
  };
  auto gestes = journee.gestes;
  gestes["results"] = "bouton-terminer";
  const auto second = parcourir(*borne, &album, gestes, journee.patience, sans_papier);
  EXPECT_TRUE(album.planche());
  ASSERT_TRUE(second.revenu_a_l_accueil) << "bloqué sur " << second.bloque_sur << "\n" << diagnostic(*borne);
  EXPECT_TRUE(impression_cachee);
  EXPECT_EQ(second.ecrans, (std::vector<std::string>{"capture", "preview", "format", "processing", "results", "thank-you"}));
  EXPECT_EQ(impressions_acceptees(*borne).size(), 2u);
  quitter(*borne);
}

}  // namespace
}  // namespace pelmorane::test
