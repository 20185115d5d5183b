// The simulated engine's photo effects group, as the effects screen and its tests use it:
// the preview record and what it points to, and the confirmation with its preparation job
// and the refusals the control file switches on.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "moteur_de_la_page.h"

namespace {

using nlohmann::json;
using pelmorane::test::corps_json;
using pelmorane::test::MoteurDeLaPage;

void controler(const MoteurDeLaPage& moteur, const json& controle) { moteur.ecrire_le_controle(controle); }

TEST(MoteurSimuleEffets, l_apercu_et_chaque_adresse_qu_il_donne_repondent) {
  MoteurDeLaPage moteur;
  ASSERT_TRUE(moteur.demarre());
  const auto apercu = corps_json(moteur.appeler("GET", "/api/v1/effets/apercu"));
  ASSERT_TRUE(apercu["effets"].is_array());
  ASSERT_FALSE(apercu["effets"].empty());
  // Gathers every address the preview gives, so that an effect added to the engine is tested
  // without a change here. The conversion throws, and the test fails, if an image is not a string.
  std::vector<std::string> adresses = apercu["images"];
  for (const auto& [id, calques] : apercu["calques"].items())
    for (const auto& calque : calques) adresses.push_back(calque);
  for (const auto& effet : apercu["effets"]) {
    adresses.push_back("/api/v1/effets/apercu/" + effet["id"].get<std::string>());
    adresses.push_back("/api/v1/effets/vignette/" + effet["id"].get<std::string>());
    // Only some steps have a table to load. The object is const, and reading a missing key with
    // the brackets would be undefined behaviour, so the key's presence is tested first.
    for (const auto& etape : effet["etapes"])
      if (etape.contains("lut_url")) adresses.push_back(etape["lut_url"]);
  }
  adresses.push_back("/api/v1/effets/apercu/original");
  for (const auto& adresse : adresses) {
    const auto image = moteur.appeler("GET", adresse);
    ASSERT_TRUE(image) << adresse;
    // The bytes themselves are checked by the page's end-to-end runs, which decode them.
    EXPECT_EQ(image->statut, 200) << adresse;
    EXPECT_FALSE(image->corps.empty()) << adresse;
  }
  // An unknown effect gets a 404, which shows that the 200s above are not given to just any name.
  EXPECT_EQ(moteur.appeler("GET", "/api/v1/effets/apercu/inconnu")->statut, 404);

  // Two separate faults: the record itself answers 500, and the named picture, which answered 200
  // in the loop, is now missing.
  controler(moteur, {{"effets_apercu", "illisible"}, {"effets_images_en_panne", {"original"}}});
  EXPECT_EQ(moteur.appeler("GET", "/api/v1/effets/apercu")->statut, 500);
  EXPECT_EQ(moteur.appeler("GET", "/api/v1/effets/apercu/original")->statut, 404);
}

TEST(MoteurSimuleEffets, le_choix_rend_un_travail_pret_apres_son_delai) {
  MoteurDeLaPage moteur;
  ASSERT_TRUE(moteur.demarre());
  // The job is created at once but is ready only 300 ms later, so the first answer says false.
  controler(moteur, {{"effets_pret_apres_ms", 300}});
  // Both calls send the same request id. That makes the second a question about the same job, not
  // a new order.
  const std::string corps = R"({"effet":"chaud","demande_id":"d1"})";
  const auto premier = corps_json(moteur.appeler("POST", "/api/v1/effets/choisir", corps));
  ASSERT_TRUE(premier["job_id"].is_string());
  EXPECT_EQ(premier["pret"], false);
  // Waits 50 ms past the scripted delay, after which the same job must be ready.
  std::this_thread::sleep_for(std::chrono::milliseconds(350));
  const auto second = corps_json(moteur.appeler("POST", "/api/v1/effets/choisir", corps));
  EXPECT_EQ(second["job_id"], premier["job_id"]);
  EXPECT_EQ(second["pret"], true);
  EXPECT_EQ(moteur.appeler("POST", "/api/v1/effets/choisir", "{}")->statut, 422);
}

TEST(MoteurSimuleEffets, le_travail_livre_la_photo_avec_l_effet_choisi) {
  MoteurDeLaPage moteur;
  ASSERT_TRUE(moteur.demarre());
  controler(moteur, {{"effets_choix", "pret"}});
  // The untouched photo, kept as the reference for the comparison at the end of the loop.
  const auto original = moteur.appeler("GET", "/api/v1/effets/apercu/original");
  ASSERT_TRUE(original);
  // The unchanged photo is a choice like the others, and goes through the same job and result.
  for (const std::string effet : {"chaud", "original"}) {
    // Each effect has its own request id, "d-chaud" then "d-original", so that the second choice
    // is not taken for a repeat of the first.
    const auto choix = corps_json(moteur.appeler("POST", "/api/v1/effets/choisir",
                                                 json{{"effet", effet}, {"demande_id", "d-" + effet}}.dump()));
    ASSERT_TRUE(choix["job_id"].is_string()) << effet;
    // Ready at once: the first answer says so.
    EXPECT_EQ(choix["pret"], true) << effet;
    const auto resultat =
        corps_json(moteur.appeler("GET", "/api/v1/generation/" + choix["job_id"].get<std::string>() + "/result"));
    ASSERT_TRUE(resultat["photo_original_url"].is_string()) << resultat.dump();
    // The only picture of the result: the results screen must show it.
    EXPECT_EQ(resultat["show_original"], true) << resultat.dump();
    const auto livree = moteur.appeler("GET", resultat["photo_original_url"].get<std::string>());
    const auto rendue = moteur.appeler("GET", "/api/v1/effets/apercu/" + effet);
    ASSERT_TRUE(livree && rendue) << effet;
    EXPECT_EQ(livree->statut, 200) << effet;
    // The delivered photo must be the preview the guest saw, byte for byte.
    EXPECT_EQ(livree->corps, rendue->corps) << effet;
    // Equality is required in one case and forbidden in the other: "original" must deliver the
    // reference itself, "chaud" must not. An engine that ignored the effect would fail here.
    EXPECT_EQ(livree->corps == original->corps, effet == "original") << effet;
  }
}

TEST(MoteurSimuleEffets, le_fichier_de_controle_choisit_la_reponse_au_choix) {
  MoteurDeLaPage moteur;
  ASSERT_TRUE(moteur.demarre());
  const std::string chaud = R"({"effet":"chaud","demande_id":"d2"})";
  const std::string original = R"({"effet":"original","demande_id":"d2"})";
  // The body is held by reference, so the two strings above must outlive the table. A null code
  // marks the rows that expect success, where no error code is looked for.
  const struct {
    const char* mode;
    const std::string& corps;
    unsigned statut;
    const char* code;
  } cas[] = {
      {"sans_seance", chaud, 409, "EFFETS-SANS-SEANCE"},
      {"non_applicable", chaud, 409, "EFFETS-NON-APPLICABLE"},
      {"echec", original, 500, "EFFETS-ECHEC"},
      {"echec_sauf_original", chaud, 500, "EFFETS-ECHEC"},
      {"echec_sauf_original", original, 200, nullptr},
      {"pret", chaud, 200, nullptr},
  };
  // The control is rewritten before each request. The mode "echec_sauf_original" appears twice,
  // refusing "chaud" and accepting "original", and the requests all share one id, so an earlier
  // refusal must not block a later success.
  for (const auto& c : cas) {
    controler(moteur, {{"effets_choix", c.mode}});
    const auto reponse = moteur.appeler("POST", "/api/v1/effets/choisir", c.corps);
    ASSERT_TRUE(reponse) << c.mode;
    EXPECT_EQ(reponse->statut, c.statut) << c.mode;
    if (c.code) {
      EXPECT_EQ(corps_json(reponse)["code"], c.code) << c.mode;
    }
  }
  // The loop's last row left the control on "pret", which this call relies on.
  EXPECT_EQ(corps_json(moteur.appeler("POST", "/api/v1/effets/choisir", chaud))["pret"], true);
}

}  // namespace
