// The simulated engine's sale: payments whose outcome a test scripts, the refusals the page
// reacts to, donations, souvenirs, receipts and the e-mail delivery's failures.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "moteur_de_la_page.h"
#include "outils.h"

namespace {

using nlohmann::json;
using pelmorane::test::corps_json;
using pelmorane::test::MoteurDeLaPage;

// Integer division drops the cents: 200 gives "2 €", but 1029 would give "10 €". Use it for whole
// hundreds only, as the scenario below does.
json montant(int minor) {
  return {{"montant_minor", minor},
          {"montant_affiche", std::to_string(minor / 100) + " €"},
          {"montant_affiche_court", std::to_string(minor / 100) + "€"}};
}

// Splits the total evenly over the ranks: lot(2, 800) gives ranks 1 and 2 at 400 each, and lot(1,
// 0) gives one free print. A total that does not divide exactly loses its remainder in the ranks.
// Starting from an explicit array keeps "rangs" an array even for a quantity of 0, where the loop
// and its division never run.
json lot(int quantite, int total) {
  json rangs = json::array();
  for (int i = 1; i <= quantite; ++i) rangs.push_back({{"rang", i}, {"prix_minor", total / quantite}});
  return {{"quantite", quantite}, {"total_minor", total}, {"total_affiche", "x"}, {"rangs", rangs}};
}

// An engine that sells sessions, donations and souvenirs.
class Vente : public ::testing::Test {
 protected:
  // The engine's environment is fixed when it is constructed, so the scenario has to be written
  // inside the initializer. That call uses dossier_, which must therefore already exist. The
  // engine is not started here: each test does it.
  explicit Vente(bool numerique_compris_dans_la_seance = false)
      : moteur_({"FAUX_MOTEUR_SCENARIO=" + ecrire_le_scenario(numerique_compris_dans_la_seance)}) {}

  // Writes the scenario file and returns its path for the environment variable. The flag is the
  // only thing that varies between the fixtures.
  std::string ecrire_le_scenario(bool numerique_compris_dans_la_seance) {
    json scenario = {{"evenement", {{"id", "vente"}, {"event_code", "123456"}}},
                     {"available_languages", {{{"code", "fr"}}}}};
    // The tests rely on these figures: a session at 500, gifts from 100 to 50000, the digital copy
    // at 300, a first print for nothing and two prints for 800. The card must stay second in the
    // list of means, because one test reads it by index.
    scenario["commerce"] = {
        {"offre", {{"statut", "payant"}, {"mode", "photo_ia"}, {"prix_minor", 500}, {"prix_affiche", "5,00 €"}}},
        {"recu", true},
        {"moyens", {{{"type", "qr"}, {"proposable", true}}, {{"type", "carte"}, {"etat", "pret"}}}},
        {"don",
         {{"proposable", true},
          {"suggestions", {montant(200), montant(500), montant(1000)}},
          {"minimum", montant(100)},
          {"maximum", montant(50000)}}},
        {"souvenirs",
         {{"numerique",
           {{"verrouille", true},
            {"proposable", true},
            {"prix", "3 €"},
            {"prix_minor", 300},
            {"compris_dans_la_seance", numerique_compris_dans_la_seance}}},
          {"tirages_proposes", true},
          {"annonce", {{"phrase", "Des tirages ?"}, {"tirages_suivants", {lot(1, 0), lot(2, 800)}}}}}},
    };
    const auto chemin = dossier_.chemin() / "scenario.json";
    pelmorane::test::ecrire_le_fichier(chemin, scenario.dump());
    return chemin.string();
  }

  // Calls the engine and checks the status, 200 unless told otherwise, so even a call whose result
  // is thrown away is verified. A null body sends nothing at all, while json::object() sends "{}".
  // With no answer the test is marked failed and null is returned.
  json appel(const std::string& methode, const std::string& chemin, const json& corps = nullptr, int statut = 200) {
    const auto reponse = moteur_.appeler(methode, chemin, corps.is_null() ? "" : corps.dump());
    EXPECT_TRUE(reponse) << chemin;
    if (!reponse) return nullptr;
    EXPECT_EQ(reponse->statut, statut) << methode << " " << chemin << " : " << reponse->corps;
    return corps_json(reponse);
  }

  // Must stay declared before moteur_: members are initialized in this order, and the engine's
  // initializer writes into this folder.
  pelmorane::test::DossierTemporaire dossier_;
  MoteurDeLaPage moteur_;
};

TEST_F(Vente, un_paiement_scripte_aboutit_et_donne_le_droit_puis_un_recu_une_seule_fois) {
  ASSERT_TRUE(moteur_.demarre());
  // The payment stays pending for 300 ms after it is opened, which leaves time for the checks made
  // while it is in progress.
  moteur_.ecrire_le_controle({{"commerce", {{"apres_ms", 300}}}});
  EXPECT_EQ(appel("GET", "/api/v1/commerce/etat")["droit_acquis"], false);
  const auto ouvert = appel("POST", "/api/v1/commerce/paiements", {{"moyen", "qr"}});
  EXPECT_EQ(ouvert["etat"], "en_attente");
  EXPECT_EQ(ouvert["total_minor"], 500);
  EXPECT_TRUE(ouvert["qr_url"].is_string());
  const std::string id = ouvert["paiement_id"];
  // Only one attempt may be open at a time, even with another means. The refusal names the open
  // payment, so that the page can go back to it.
  const auto autre = appel("POST", "/api/v1/commerce/paiements", {{"moyen", "carte"}}, 409);
  EXPECT_EQ(autre["code"], "COMMERCE-TENTATIVE-EN-COURS");
  EXPECT_EQ(autre["details"]["paiement_id"], id);
  // The state names the pending payment too, so a page that lost the id can find it again.
  EXPECT_EQ(appel("GET", "/api/v1/commerce/etat")["paiement_en_cours"]["paiement_id"], id);

  // Sleeps 50 ms longer than the scripted delay, so the next read finds the payment finished.
  std::this_thread::sleep_for(std::chrono::milliseconds(350));
  const auto lu = appel("GET", "/api/v1/commerce/paiements/" + id);
  EXPECT_EQ(lu["etat"], "reussi");
  EXPECT_EQ(lu["recu"], "proposable");
  // Its end is journaled once, however often it is read afterwards.
  (void)appel("GET", "/api/v1/commerce/paiements/" + id);
  const auto fins = moteur_.journal("paiement_fini");
  // Fatal, because the lines below index the first entry.
  ASSERT_EQ(fins.size(), 1u);
  EXPECT_EQ(fins[0]["paiement_id"], id);
  EXPECT_EQ(fins[0]["nature"], "seance");
  EXPECT_EQ(fins[0]["moyen"], "qr");
  EXPECT_EQ(fins[0]["etat"], "reussi");
  EXPECT_EQ(fins[0]["total_minor"], 500);
  const auto etat = appel("GET", "/api/v1/commerce/etat");
  EXPECT_EQ(etat["droit_acquis"], true);
  // Exactly one receipt is on offer, for the payment that has just succeeded.
  EXPECT_EQ(etat["recus_a_proposer"], json({{{"paiement_id", id}}}));
  // The same refusal status as before but another code: the obstacle is now the right already
  // acquired, not a pending attempt.
  EXPECT_EQ(appel("POST", "/api/v1/commerce/paiements", {{"moyen", "qr"}}, 409)["code"], "COMMERCE-DEJA-PAYE");

  appel("POST", "/api/v1/commerce/paiements/" + id + "/recu", {{"email", "invite@exemple.fr"}});
  // The identical request is refused the second time, so a receipt can be asked for only once per
  // payment.
  EXPECT_EQ(appel("POST", "/api/v1/commerce/paiements/" + id + "/recu", {{"email", "invite@exemple.fr"}}, 409)["code"],
            "COMMERCE-RECU-DEJA-DEMANDE");
  EXPECT_EQ(appel("GET", "/api/v1/commerce/paiements/inconnu", nullptr, 404)["code"], "COMMERCE-PAIEMENT-INCONNU");

  // A new journey forgets the sale.
  appel("POST", "/api/v1/session/reset", json::object());
  EXPECT_EQ(appel("GET", "/api/v1/commerce/etat")["droit_acquis"], false);
}

// The session sold "including e-mail": paying it brings the digital copy, which is then no
// longer for sale.
class VenteDeLaSeanceAvecLEmail : public Vente {
 protected:
  // The flag goes through the constructor because the scenario is written while the base is being
  // built; setting it later would be too late.
  VenteDeLaSeanceAvecLEmail() : Vente(true) {}
};

TEST_F(VenteDeLaSeanceAvecLEmail, la_seance_payee_donne_la_copie_numerique) {
  ASSERT_TRUE(moteur_.demarre());
  moteur_.ecrire_le_controle({{"commerce", {{"apres_ms", 200}}}});
  // Being included in the session is not enough: the copy is not acquired until the session is
  // paid.
  EXPECT_EQ(appel("GET", "/api/v1/commerce/etat")["souvenirs"]["numerique"]["acquis"], false);
  const std::string id = appel("POST", "/api/v1/commerce/paiements", {{"moyen", "qr"}})["paiement_id"];
  // Polls until success, with a limit, instead of trusting one fixed sleep. If the 30 seconds run
  // out, the loop ends and the expectations below report the failure.
  const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (appel("GET", "/api/v1/commerce/paiements/" + id)["etat"] != "reussi" && std::chrono::steady_clock::now() < fin)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto etat = appel("GET", "/api/v1/commerce/etat");
  EXPECT_EQ(etat["droit_acquis"], true);
  EXPECT_EQ(etat["souvenirs"]["numerique"]["acquis"], true);
  // The copy came with the session, so buying it separately is refused just as if it had been
  // bought on its own.
  EXPECT_EQ(appel("POST", "/api/v1/commerce/souvenirs", {{"moyen", "qr"}, {"numerique", true}}, 409)["code"],
            "COMMERCE-NUMERIQUE-DEJA-ACQUIS");
  // The next guest pays again, and has no copy until then.
  appel("POST", "/api/v1/session/reset", json::object());
  EXPECT_EQ(appel("GET", "/api/v1/commerce/etat")["souvenirs"]["numerique"]["acquis"], false);
}

TEST_F(Vente, les_annulations_scriptees_et_le_lecteur) {
  ASSERT_TRUE(moteur_.demarre());
  // Paid just as the guest switched means: the cancellation answers "reussi".
  moteur_.ecrire_le_controle({{"commerce", {{"issue", "attente"}, {"annulation", "reussi"}}}});
  // The outcome "attente" keeps the payment pending, so the cancellation is sure to find it open.
  const std::string paye = appel("POST", "/api/v1/commerce/paiements", {{"moyen", "qr"}})["paiement_id"];
  EXPECT_EQ(appel("POST", "/api/v1/commerce/paiements/" + paye + "/annulation", json::object())["etat"], "reussi");
  // The success reported by the cancellation counts as a real payment and gives the right to the
  // session.
  EXPECT_EQ(appel("GET", "/api/v1/commerce/etat")["droit_acquis"], true);

  // The right is now acquired, and opening another payment would be refused as already paid. The
  // reset clears it.
  appel("POST", "/api/v1/session/reset", json::object());
  // A slow cancellation: the request first answers that the payment is still pending, and the
  // payment becomes cancelled 300 ms later.
  moteur_.ecrire_le_controle(
      {{"commerce", {{"issue", "attente"}, {"annulation", "lente"}, {"annulation_apres_ms", 300}}}});
  const std::string lent = appel("POST", "/api/v1/commerce/paiements", {{"moyen", "qr"}})["paiement_id"];
  EXPECT_EQ(appel("POST", "/api/v1/commerce/paiements/" + lent + "/annulation", json::object())["etat"], "en_attente");
  std::this_thread::sleep_for(std::chrono::milliseconds(350));
  EXPECT_EQ(appel("GET", "/api/v1/commerce/paiements/" + lent)["etat"], "annule");

  // Writing the control replaces what it held before. The reader is out of order here, and works
  // again after the next write, which does not mention it.
  moteur_.ecrire_le_controle({{"commerce", {{"lecteur", "indisponible"}}}});
  EXPECT_EQ(appel("POST", "/api/v1/commerce/paiements", {{"moyen", "carte"}}, 503)["code"],
            "COMMERCE-LECTEUR-INDISPONIBLE");
  // Index 1 is the card in the scenario's list of means. The state stops offering it, in line with
  // the refusal above.
  EXPECT_EQ(appel("GET", "/api/v1/commerce/etat")["moyens"][1]["proposable"], false);
  // This outcome applies to the card alone, and a delay of 0 makes it visible at the first read.
  moteur_.ecrire_le_controle({{"commerce", {{"issue_carte", "refuse"}, {"motif", "lecteur_interrompu"}, {"apres_ms", 0}}}});
  const std::string carte = appel("POST", "/api/v1/commerce/paiements", {{"moyen", "carte"}})["paiement_id"];
  const auto refuse = appel("GET", "/api/v1/commerce/paiements/" + carte);
  EXPECT_EQ(refuse["etat"], "refuse");
  EXPECT_EQ(refuse["motif"], "lecteur_interrompu");
  EXPECT_TRUE(refuse["carte_expire_at"].is_string());
  // The journal also holds the earlier payments of this test, so the card's entry is looked for at
  // the end.
  const auto fins = moteur_.journal("paiement_fini");
  ASSERT_FALSE(fins.empty());
  EXPECT_EQ(fins.back()["paiement_id"], carte);
  EXPECT_EQ(fins.back()["moyen"], "carte");
  EXPECT_EQ(fins.back()["etat"], "refuse");
  EXPECT_EQ(fins.back()["motif"], "lecteur_interrompu");
  // The same script pays by phone: that payment carries no motif.
  const std::string qr = appel("POST", "/api/v1/commerce/paiements", {{"moyen", "qr"}})["paiement_id"];
  // The refused card left no pending attempt and no acquired right, so the payment by phone could
  // be opened straight after it.
  const auto paye_par_qr = appel("GET", "/api/v1/commerce/paiements/" + qr);
  EXPECT_EQ(paye_par_qr["etat"], "reussi");
  EXPECT_TRUE(paye_par_qr["motif"].is_null()) << paye_par_qr.dump();
}

TEST_F(Vente, dons_et_souvenirs) {
  ASSERT_TRUE(moteur_.demarre());
  // With no delay, a payment is finished by the time it is first read, and the test needs no
  // sleep.
  moteur_.ecrire_le_controle({{"commerce", {{"apres_ms", 0}}}});
  // One below the minimum of 100, so this tests the edge of the range.
  EXPECT_EQ(appel("POST", "/api/v1/commerce/dons", {{"moyen", "qr"}, {"montant_minor", 99}}, 422)["code"],
            "COMMERCE-MONTANT-INVALIDE");
  // Not one of the suggested amounts: any sum within the limits is accepted. The cents survive in
  // the displayed price, 1029 becoming "10,29 €".
  const auto accepte = appel("POST", "/api/v1/commerce/dons", {{"moyen", "qr"}, {"montant_minor", 1029}});
  EXPECT_EQ(accepte["paiement"]["total_minor"], 1029);
  EXPECT_EQ(accepte["paiement"]["prix_affiche"], "10,29 €");
  appel("GET", "/api/v1/commerce/paiements/" + accepte["paiement"]["paiement_id"].get<std::string>());
  EXPECT_EQ(appel("GET", "/api/v1/commerce/etat")["don"]["fait"], true);
  // 500 is a suggested amount, so only the gift already made can explain the refusal.
  EXPECT_EQ(appel("POST", "/api/v1/commerce/dons", {{"moyen", "qr"}, {"montant_minor", 500}}, 409)["code"],
            "COMMERCE-DON-DEJA-FAIT");

  // One print costs 0 in the scenario. There is nothing to pay, so it is granted at once and no
  // payment is opened.
  const auto offert = appel("POST", "/api/v1/commerce/souvenirs", {{"moyen", "qr"}, {"numerique", false}, {"tirages", 1}});
  EXPECT_TRUE(offert["paiement"].is_null());
  EXPECT_EQ(offert["accorde_localement"], true);
  EXPECT_EQ(offert["tirages_accordes"], 1);
  // Two prints match the second lot, whose total is 800.
  const auto paye = appel("POST", "/api/v1/commerce/souvenirs", {{"moyen", "qr"}, {"numerique", false}, {"tirages", 2}});
  EXPECT_EQ(paye["paiement"]["total_minor"], 800);
  appel("GET", "/api/v1/commerce/paiements/" + paye["paiement"]["paiement_id"].get<std::string>());
  const auto souvenirs = appel("GET", "/api/v1/commerce/etat")["souvenirs"];
  // Prints remaining and prints acquired are separate figures, 2 and 3 here, and one cannot stand
  // in for the other.
  EXPECT_EQ(souvenirs["tirages_restants"], 2);
  EXPECT_EQ(souvenirs["tirages_deja_acquis"], 3);
  // A null number of prints means the digital copy alone, so the total is its price of 300.
  const auto numerique = appel("POST", "/api/v1/commerce/souvenirs", {{"moyen", "qr"}, {"numerique", true}, {"tirages", nullptr}});
  EXPECT_EQ(numerique["paiement"]["total_minor"], 300);
  appel("GET", "/api/v1/commerce/paiements/" + numerique["paiement"]["paiement_id"].get<std::string>());
  EXPECT_EQ(appel("POST", "/api/v1/commerce/souvenirs", {{"moyen", "qr"}, {"numerique", true}}, 409)["code"],
            "COMMERCE-NUMERIQUE-DEJA-ACQUIS");
}

TEST_F(Vente, l_envoi_par_email_et_ses_echecs_scriptes) {
  ASSERT_TRUE(moteur_.demarre());
  const json deux = {{"emails", {"a@exemple.fr", "b@exemple.fr"}}, {"video_en_ligne", true}};
  // Each address counts as one message sent, hence a total of 2 for this body.
  const auto envoye = appel("POST", "/api/v1/delivery/email", deux);
  EXPECT_EQ(envoye["success"], true);
  EXPECT_EQ(envoye["total_sent"], 2);
  EXPECT_EQ(envoye["video_en_ligne"], true);
  // A delivery with no recipient is refused as invalid, not reported as zero messages sent.
  appel("POST", "/api/v1/delivery/email", {{"emails", json::array()}}, 422);

  moteur_.ecrire_le_controle({{"email", {{"total_sent", 0}, {"error_code", "SMTP_TIMEOUT_ERROR"}}}});
  // The request succeeds although nothing left: a page that looked only at "success" would
  // announce a delivery. The reason is given for each recipient in the results.
  const auto rien = appel("POST", "/api/v1/delivery/email", deux);
  EXPECT_EQ(rien["success"], true);
  EXPECT_EQ(rien["total_sent"], 0);
  EXPECT_EQ(rien["results"][0]["error_code"], "SMTP_TIMEOUT_ERROR");
  // Here the call itself is refused, with the scripted status and code, unlike the failure above,
  // which came in a 200 answer.
  moteur_.ecrire_le_controle({{"email", {{"statut", 402}, {"code", "COMMERCE-PAIEMENT-REQUIS"}}}});
  EXPECT_EQ(appel("POST", "/api/v1/delivery/email", deux, 402)["code"], "COMMERCE-PAIEMENT-REQUIS");
}

}  // namespace
