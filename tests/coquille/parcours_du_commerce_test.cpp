// The guests' journeys where the event sells, in the program against the simulated engine,
// from the home screen back to it with every screen photographed and a contact sheet in
// build/artefacts/parcours: a paid session (a card refused by the reader, then a QR code),
// a donation and the digital copy bought on the results screen, the results sent by e-mail
// with the event's consents, the souvenirs (the print offered, prints ordered then printed)
// and the donation screen of its own. The engine's journal tells what was asked and paid.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "journees_des_invites.h"
#include "parcours_dans_la_borne.h"

namespace pelmorane::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class ParcoursDuCommerce : public ParcoursDansLaBorne {
 protected:
  // The journey of the table walked from the home screen back to it, every step photographed;
  // the kiosk, on its home screen again, for the checks on what the engine received.
  std::unique_ptr<Borne> parcourir_la_journee(const std::string& nom) {
    const auto& journee = journee_des_invites(nom);
    return jouer_la_journee(journee, journees::saisies_et_entrees(journee)).borne;
  }

  // The engine's journal, one object per line, in the order it happened.
  static std::vector<json> notes_du_moteur(const Borne& borne) {
    std::vector<json> notes;
    std::istringstream lignes(borne.journal_du_moteur());
    for (std::string ligne; std::getline(lignes, ligne);) {
      auto note = json::parse(ligne, nullptr, false);
      if (note.is_object()) notes.push_back(std::move(note));
    }
    return notes;
  }
  static bool est_la_requete(const json& note, const std::string& methode, const std::string& chemin) {
    return note.value("evenement", "") == "requete" && note.value("methode", "") == methode && note.value("chemin", "") == chemin;
  }
  // The bodies of the requests on this path, in order.
  static std::vector<json> corps_des_requetes(const std::vector<json>& notes, const std::string& methode, const std::string& chemin) {
    std::vector<json> corps;
    for (const auto& note : notes)
      if (est_la_requete(note, methode, chemin)) corps.push_back(note.value("corps", json()));
    return corps;
  }
  // Where the first note that fits stands in the journal; the journal's length when none does.
  static std::size_t rang_de(const std::vector<json>& notes, const std::function<bool(const json&)>& cherchee) {
    return static_cast<std::size_t>(std::ranges::find_if(notes, cherchee) - notes.begin());
  }
  // How the payment attempts ended: nature, means, state, motif and amount of each.
  static std::vector<json> fins_des_paiements(const std::vector<json>& notes) {
    std::vector<json> fins;
    for (const auto& note : notes)
      if (note.value("evenement", "") == "paiement_fini")
        fins.push_back({{"nature", note["nature"]}, {"moyen", note["moyen"]}, {"etat", note["etat"]}, {"motif", note["motif"]},
                        {"total_minor", note["total_minor"]}});
    return fins;
  }
};

// The guest chooses the paid AI photo, presents a card the reader gives up on, pays with
// the phone instead, and only then takes the photo.
TEST_F(ParcoursDuCommerce, seance_payee_carte_refusee_puis_qr_avant_la_prise) {
  auto borne = parcourir_la_journee("seance-payee");
  ASSERT_FALSE(HasFailure());

  const auto notes = notes_du_moteur(*borne);
  EXPECT_EQ(corps_des_requetes(notes, "POST", "/api/v1/session/capture-mode"), (std::vector<json>{{{"capture_mode", "photo_ia"}}}));
  // Two attempts, the card's then the phone's, each opened once and ended once.
  EXPECT_EQ(corps_des_requetes(notes, "POST", "/api/v1/commerce/paiements"),
            (std::vector<json>{{{"moyen", "carte"}}, {{"moyen", "qr"}}}));
  for (const auto& note : notes) {
    if (est_la_requete(note, "POST", "/api/v1/commerce/paiements")) {
      EXPECT_EQ(note["statut"], 200) << note.dump();
    }
  }
  EXPECT_EQ(fins_des_paiements(notes),
            (std::vector<json>{
                {{"nature", "seance"}, {"moyen", "carte"}, {"etat", "refuse"}, {"motif", "lecteur_interrompu"}, {"total_minor", 500}},
                {{"nature", "seance"}, {"moyen", "qr"}, {"etat", "reussi"}, {"motif", nullptr}, {"total_minor", 500}}}));
  // Nothing cancelled: the refused card ended by itself, the QR code was paid.
  for (const auto& note : notes) {
    EXPECT_FALSE(note.value("evenement", "") == "requete" && note.value("chemin", "").ends_with("/annulation")) << note.dump();
  }
  // The mode screen asked whether it could sell before any attempt, and the photo was taken
  // only once the phone had paid.
  const auto vente_lue = rang_de(notes, [](const json& n) { return est_la_requete(n, "GET", "/api/v1/commerce/etat"); });
  const auto premiere_tentative = rang_de(notes, [](const json& n) { return est_la_requete(n, "POST", "/api/v1/commerce/paiements"); });
  const auto payee = rang_de(notes, [](const json& n) {
    return n.value("evenement", "") == "paiement_fini" && n.value("etat", "") == "reussi";
  });
  const auto prise = rang_de(notes, [](const json& n) { return est_la_requete(n, "POST", "/api/v1/capture/photo"); });
  EXPECT_LT(vente_lue, premiere_tentative);
  EXPECT_LT(payee, notes.size());
  EXPECT_LT(payee, prise);
  EXPECT_EQ(requetes_du_moteur(*borne, "/api/v1/capture/photo"), 1u);
  EXPECT_EQ(requetes_du_moteur(*borne, "/api/v1/generation/start"), 1u);
  quitter(*borne);
}

// A free session whose results invite a donation (an amount typed on the keypad) and sell
// the digital copy: both paid by QR code without leaving the results, then "finish".
TEST_F(ParcoursDuCommerce, don_et_copie_numerique_payes_aux_resultats) {
  auto borne = parcourir_la_journee("don-et-souvenirs");
  ASSERT_FALSE(HasFailure());

  const auto notes = notes_du_moteur(*borne);
  EXPECT_EQ(corps_des_requetes(notes, "POST", "/api/v1/commerce/dons"), (std::vector<json>{{{"moyen", "qr"}, {"montant_minor", 1250}}}));
  EXPECT_EQ(corps_des_requetes(notes, "POST", "/api/v1/commerce/souvenirs"),
            (std::vector<json>{{{"moyen", "qr"}, {"numerique", true}, {"tirages", nullptr}}}));
  EXPECT_TRUE(corps_des_requetes(notes, "POST", "/api/v1/commerce/paiements").empty()) << "la séance était offerte";
  EXPECT_EQ(fins_des_paiements(notes),
            (std::vector<json>{{{"nature", "don"}, {"moyen", "qr"}, {"etat", "reussi"}, {"motif", nullptr}, {"total_minor", 1250}},
                               {{"nature", "souvenirs"}, {"moyen", "qr"}, {"etat", "reussi"}, {"motif", nullptr}, {"total_minor", 300}}}));
  EXPECT_EQ(requetes_du_moteur(*borne, "/api/v1/delivery/print"), 0u);
  quitter(*borne);
}

// From the results, the e-mail screen: an address typed on the screen's keyboard with a
// suggested domain, a send refused until the required box is ticked, then sent.
TEST_F(ParcoursDuCommerce, resultats_envoyes_par_email_avec_les_consentements) {
  auto borne = parcourir_la_journee("email");
  ASSERT_FALSE(HasFailure());

  const auto envois = corps_des_requetes(notes_du_moteur(*borne), "POST", "/api/v1/delivery/email");
  ASSERT_EQ(envois.size(), 1u);
  const auto& envoi = envois[0];
  EXPECT_EQ(envoi["emails"], json({journees::kAdresseDeLInvite}));
  EXPECT_EQ(envoi["language"], "fr");
  EXPECT_EQ(envoi["consent_given"], true);
  EXPECT_TRUE(envoi["consent_timestamp"].is_string() && envoi["consent_timestamp"].get<std::string>().size() >= 20)
      << envoi.dump();
  EXPECT_FALSE(envoi.contains("video_en_ligne"));
  ASSERT_TRUE(envoi["custom_checkboxes"].is_string()) << envoi.dump();
  EXPECT_EQ(json::parse(envoi["custom_checkboxes"].get<std::string>(), nullptr, false),
            json({{"nouvelles", {{"label", "Recevoir les nouvelles de l'événement"}, {"value", false}}},
                  {"conditions", {{"label", "J'accepte les conditions d'utilisation"}, {"value", true}}}}));
  quitter(*borne);
}

// Souvenirs: the print offered on the results, granted by the engine without any payment
// and printed once; then two prints ordered, paid by QR code and printed at once.
TEST_F(ParcoursDuCommerce, souvenirs_lot_offert_imprime_sans_paiement) {
  auto borne = parcourir_la_journee("souvenirs-lot-offert");
  ASSERT_FALSE(HasFailure());
  const auto notes = notes_du_moteur(*borne);
  EXPECT_EQ(corps_des_requetes(notes, "POST", "/api/v1/commerce/souvenirs"),
            (std::vector<json>{{{"moyen", "qr"}, {"numerique", false}, {"tirages", 1}}}));
  EXPECT_TRUE(corps_des_requetes(notes, "POST", "/api/v1/commerce/paiements").empty());
  EXPECT_TRUE(fins_des_paiements(notes).empty());
  const auto impressions = corps_des_requetes(notes, "POST", "/api/v1/delivery/print");
  ASSERT_EQ(impressions.size(), 1u);
  EXPECT_EQ(impressions[0].value("copies", 0), 1);
  EXPECT_EQ(impressions[0].value("image_type", ""), "transformed");
  EXPECT_TRUE(impressions[0].value("demande_id", "") != "") << impressions[0].dump();
  quitter(*borne);
}

TEST_F(ParcoursDuCommerce, souvenirs_commandes_payes_puis_imprimes) {
  auto borne = parcourir_la_journee("souvenirs-commande-puis-impression");
  ASSERT_FALSE(HasFailure());
  const auto notes = notes_du_moteur(*borne);
  EXPECT_EQ(corps_des_requetes(notes, "POST", "/api/v1/commerce/souvenirs"),
            (std::vector<json>{{{"moyen", "qr"}, {"numerique", false}, {"tirages", 2}}}));
  EXPECT_EQ(fins_des_paiements(notes),
            (std::vector<json>{{{"nature", "souvenirs"}, {"moyen", "qr"}, {"etat", "reussi"}, {"motif", nullptr}, {"total_minor", 400}}}));
  // Printed once paid, the two copies in one order.
  const auto payee = rang_de(notes, [](const json& n) { return n.value("evenement", "") == "paiement_fini"; });
  const auto imprimee = rang_de(notes, [](const json& n) { return est_la_requete(n, "POST", "/api/v1/delivery/print"); });
  EXPECT_LT(payee, imprimee);
  const auto impressions = corps_des_requetes(notes, "POST", "/api/v1/delivery/print");
  ASSERT_EQ(impressions.size(), 1u);
  EXPECT_EQ(impressions[0].value("copies", 0), 2);
  quitter(*borne);
}

// The donation screen of its own, after the results: a suggestion paid by QR code, thanked,
// then the thank-you screen.
TEST_F(ParcoursDuCommerce, ecran_du_don_suggestion_payee) {
  auto borne = parcourir_la_journee("don-a-part");
  ASSERT_FALSE(HasFailure());
  const auto notes = notes_du_moteur(*borne);
  EXPECT_EQ(corps_des_requetes(notes, "POST", "/api/v1/commerce/dons"), (std::vector<json>{{{"moyen", "qr"}, {"montant_minor", 500}}}));
  EXPECT_EQ(fins_des_paiements(notes),
            (std::vector<json>{{{"nature", "don"}, {"moyen", "qr"}, {"etat", "reussi"}, {"motif", nullptr}, {"total_minor", 500}}}));
  quitter(*borne);
}

}  // namespace
}  // namespace pelmorane::test
