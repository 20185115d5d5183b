// The simulated engine's delivery as the page meets it: the chosen format, the gallery
// consent, and the printer with its counter, its paper and its faults from the control file.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "moteur_de_la_page.h"
#include "outils.h"

namespace {

using nlohmann::json;
using pelmorane::test::corps_json;
using pelmorane::test::MoteurDeLaPage;

TEST(MoteurSimuleLivraison, format_et_consentement_sont_verifies_et_notes) {
  MoteurDeLaPage moteur;
  ASSERT_TRUE(moteur.demarre());
  // Three invalid forms: the field missing, empty, or of the wrong type.
  for (const std::string& corps : {std::string("{}"), std::string(R"({"format":""})"), std::string(R"({"format":3})")})
    EXPECT_EQ(moteur.appeler("POST", "/api/v1/session/format", corps)->statut, 422) << corps;
  EXPECT_EQ(moteur.appeler("POST", "/api/v1/session/format", R"({"format":"portrait"})")->statut, 200);
  // Consent must be a real boolean; a word such as "oui" is not taken as agreement.
  EXPECT_EQ(moteur.appeler("POST", "/api/v1/session/gallery-consent", R"({"consent":"oui"})")->statut, 422);
  EXPECT_EQ(moteur.appeler("POST", "/api/v1/session/gallery-consent", R"({"consent":true,"label":"J'autorise"})")->statut, 200);
  // Exactly one entry after several attempts: the refused requests left no trace in the journal.
  ASSERT_EQ(moteur.journal("format").size(), 1u);
  EXPECT_EQ(moteur.journal("format")[0]["format"], "portrait");
  ASSERT_EQ(moteur.journal("consentement_galerie").size(), 1u);
  // The wording shown to the guest is kept with the consent, apostrophe included.
  EXPECT_EQ(moteur.journal("consentement_galerie")[0]["label"], "J'autorise");
  const auto qr = corps_json(moteur.appeler("GET", "/api/v1/session/qr"));
  EXPECT_TRUE(qr["qr_url"].is_string());
}

TEST(MoteurSimuleLivraison, les_tirages_decomptent_le_compteur) {
  MoteurDeLaPage moteur;
  ASSERT_TRUE(moteur.demarre());
  // With no scenario given, the engine starts with 100 prints and a ready printer.
  const auto avant = corps_json(moteur.appeler("GET", "/api/v1/delivery/print/counter"));
  EXPECT_EQ(avant["remaining"], 100);
  EXPECT_EQ(avant["imprimante_prete"], true);
  // Two copies are asked for, so the counter must go from 100 to 98, not down by one per request.
  const auto imprime = moteur.appeler("POST", "/api/v1/delivery/print", R"({"copies":2,"image_type":"transformed"})");
  ASSERT_TRUE(imprime);
  EXPECT_EQ(imprime->statut, 200);
  EXPECT_EQ(corps_json(imprime)["success"], true);
  EXPECT_EQ(corps_json(moteur.appeler("GET", "/api/v1/delivery/print/counter"))["remaining"], 98);
  EXPECT_EQ(moteur.appeler("POST", "/api/v1/delivery/print", R"({"copies":0})")->statut, 422);
  // A number written as a string is refused, not converted.
  EXPECT_EQ(moteur.appeler("POST", "/api/v1/delivery/print", R"({"copies":"2"})")->statut, 422);
  const auto notes = moteur.journal("impression");
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes[0]["image_type"], "transformed");
}

TEST(MoteurSimuleLivraison, une_imprimante_pas_prete_refuse_et_le_compteur_le_dit) {
  MoteurDeLaPage moteur;
  ASSERT_TRUE(moteur.demarre());
  // The printer's state and its faults are separate settings of the control file, set together
  // here.
  moteur.ecrire_le_controle({{"imprimante", "non_prete"}, {"pannes", {"papier_absent"}}});
  const auto refus = moteur.appeler("POST", "/api/v1/delivery/print", R"({"copies":1})");
  ASSERT_TRUE(refus);
  EXPECT_EQ(refus->statut, 409);
  EXPECT_EQ(corps_json(refus)["code"], "DELIVERY-PRINTER-NOT-READY");
  const auto compteur = corps_json(moteur.appeler("GET", "/api/v1/delivery/print/counter"));
  EXPECT_EQ(compteur["imprimante_prete"], false);
  EXPECT_EQ(compteur["impression_si_panne"], "masquer");
  // A refused print uses no paper, so the counter has not moved.
  EXPECT_EQ(compteur["remaining"], 100);

  // The request is accepted but the print fails: the body says so with a false "success" and a
  // message, unlike the 409 of a printer that is not ready.
  moteur.ecrire_le_controle({{"imprimante", "echec"}});
  const auto echec = corps_json(moteur.appeler("POST", "/api/v1/delivery/print", R"({"copies":1})"));
  EXPECT_EQ(echec["success"], false);
  EXPECT_TRUE(echec["error_message"].is_string());

  // A printer that prints but reports a fault: the guest waits longer on the printing screen.
  moteur.ecrire_le_controle({{"pannes", {"papier_bas"}}});
  const auto avec_panne = corps_json(moteur.appeler("POST", "/api/v1/delivery/print", R"({"copies":1})"));
  EXPECT_EQ(avec_panne["success"], true);
  // The print succeeds, and the fault comes along in the same answer.
  EXPECT_EQ(avec_panne["pannes"], json::array({"papier_bas"}));
}

// The paper used up: the printer is not ready and says why, as a real one would, so that
// the page hides printing instead of offering prints that cannot come out.
TEST(MoteurSimuleLivraison, le_papier_epuise_rend_l_imprimante_pas_prete) {
  pelmorane::test::DossierTemporaire dossier;
  // The scenario limits the paper to 2 prints, few enough to use up in one request.
  const auto scenario = dossier.chemin() / "scenario.json";
  pelmorane::test::ecrire_le_fichier(scenario, json{{"evenement", {{"id", "papier"}, {"event_code", "123456"}}},
                                         {"available_languages", {{{"code", "fr"}}}},
                                         {"livraison", {{"capacite", 2}}}}
                                        .dump());
  MoteurDeLaPage moteur({"FAUX_MOTEUR_SCENARIO=" + scenario.string()});
  ASSERT_TRUE(moteur.demarre());
  // Asks the engine again at every call, so each use sees the counter as it is at that moment.
  const auto compteur = [&] { return corps_json(moteur.appeler("GET", "/api/v1/delivery/print/counter")); };

  // Three copies for two sheets: the whole request is refused, not printed in part. The printer
  // stays ready, because a smaller request can still succeed.
  const auto trop = moteur.appeler("POST", "/api/v1/delivery/print", R"({"copies":3})");
  ASSERT_TRUE(trop);
  EXPECT_EQ(trop->statut, 409);
  EXPECT_EQ(corps_json(trop)["code"], "DELIVERY-PAPIER-INSUFFISANT");
  EXPECT_EQ(corps_json(trop)["details"]["restants"], 2);
  EXPECT_EQ(compteur()["imprimante_prete"], true);

  // Asking for exactly what is left is allowed and brings the counter to 0.
  EXPECT_EQ(moteur.appeler("POST", "/api/v1/delivery/print", R"({"copies":2})")->statut, 200);
  const auto vide = compteur();
  EXPECT_EQ(vide["remaining"], 0);
  EXPECT_EQ(vide["imprimante_prete"], false);
  // No control file has been written so far: the engine works out this fault from the empty
  // counter.
  EXPECT_EQ(vide["pannes"], json::array({"papier_absent"}));
  EXPECT_EQ(vide["impression_si_panne"], "masquer");

  // Once the paper is gone the refusal changes its code: the printer is not ready at all, where
  // before there was only too little paper for that request.
  const auto refus = moteur.appeler("POST", "/api/v1/delivery/print", R"({"copies":1})");
  ASSERT_TRUE(refus);
  EXPECT_EQ(refus->statut, 409);
  EXPECT_EQ(corps_json(refus)["code"], "DELIVERY-PRINTER-NOT-READY");
  EXPECT_EQ(corps_json(refus)["details"]["pannes"], json::array({"papier_absent"}));

  // The control file's faults stand beside it, the same fault told once.
  moteur.ecrire_le_controle({{"pannes", {"porte_ouverte", "papier_absent"}}});
  // The absent paper is both scripted and worked out by the engine, yet the list has two entries,
  // not three.
  EXPECT_EQ(compteur()["pannes"], json::array({"porte_ouverte", "papier_absent"}));
  const auto notes = moteur.journal("impression");
  // Refused requests are noted as well: entry 0 is the one for three copies, entry 1 the accepted
  // print and entry 2 the refusal on empty paper.
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[1]["acceptee"], true);
  EXPECT_EQ(notes[2]["acceptee"], false);
}

}  // namespace
