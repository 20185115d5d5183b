// The simulated engine's answers to the operators' start-up pages: events found by code,
// imported from the pretend cloud once, activated; the event's exit settings in their nested
// form; the delivery and Internet checks changed by the control file while the engine runs.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "moteur_de_la_page.h"

namespace {

using nlohmann::json;
using pelmorane::test::corps_json;
using pelmorane::test::MoteurDeLaPage;

// Returns 0, which is no HTTP status, when there was no answer, so the comparison fails without
// touching an empty result.
unsigned statut(const MoteurDeLaPage& moteur, const std::string& methode, const std::string& chemin,
                const std::string& corps = "") {
  const auto reponse = moteur.appeler(methode, chemin, corps);
  return reponse ? reponse->statut : 0;
}

TEST(MoteurSimuleDemarrage, evenements_par_code_import_du_nuage_et_activation) {
  MoteurDeLaPage moteur;
  ASSERT_TRUE(moteur.demarre());
  // The 7 is a list entry that is not an object, and a search by code must get past it. The
  // cloud's event is known only to the import until it is brought in.
  moteur.ecrire_le_controle({{"evenements_de_la_liste", {{{"id", "salon"}, {"event_code", "SAL001"}}, 7}},
                             {"nuage", {{{"id", "ev-nuage"}, {"name", "Soirée"}, {"event_code", "NUA123"}}}}});

  const auto reponse = moteur.appeler("GET", "/api/v1/events/code/SAL001");
  ASSERT_TRUE(reponse);
  EXPECT_EQ(reponse->statut, 200u);
  EXPECT_EQ(corps_json(reponse)["event"]["id"], "salon");
  EXPECT_EQ(corps_json(moteur.appeler("GET", "/api/v1/events"))["items"].size(), 2u);

  // One request and the status it must get. The body is empty for requests that send none.
  struct Cas {
    std::string methode, chemin, corps;
    unsigned attendu;
  };
  // The rows share one engine and their order matters: NUA123 is looked up and activated in vain,
  // then imported, then found and activated. A code in lower case is refused as malformed (422)
  // even when its capitals would match, while a well-formed code that nobody has gives 404.
  for (const auto& c : {
           Cas{"GET", "/api/v1/events/code/abc123", "", 422},
           Cas{"GET", "/api/v1/events/code/NUA123", "", 404},
           Cas{"POST", "/api/v1/events/ev-nuage/activate", "", 404},
           Cas{"POST", "/api/v1/sync/import-by-code", R"({"event_code":"ZZZ999"})", 404},
           Cas{"POST", "/api/v1/sync/import-by-code", R"({"event_code":"nua123"})", 422},
           Cas{"POST", "/api/v1/sync/import-by-code", "pas du json", 422},
           Cas{"POST", "/api/v1/sync/import-by-code", R"({"event_code":"NUA123"})", 200},
           // Imported once, the event is the engine's own.
           Cas{"POST", "/api/v1/sync/import-by-code", R"({"event_code":"NUA123"})", 200},
           Cas{"GET", "/api/v1/events/code/NUA123", "", 200},
           Cas{"POST", "/api/v1/events/ev-nuage/activate", "", 200},
           Cas{"GET", "/api/v1/events/inconnu/sortie-du-booth", "", 404},
       })
    EXPECT_EQ(statut(moteur, c.methode, c.chemin, c.corps), c.attendu) << c.methode << " " << c.chemin << " " << c.corps;

  // A further import still returns the event's full description, as a first one would.
  EXPECT_EQ(corps_json(moteur.appeler("POST", "/api/v1/sync/import-by-code", R"({"event_code":"NUA123"})")),
            json({{"event_id", "ev-nuage"}, {"event_name", "Soirée"}, {"event_code", "NUA123"}}));
  // The list grew from 2 to 3 although the import succeeded three times, so repeats add no
  // duplicate.
  EXPECT_EQ(corps_json(moteur.appeler("GET", "/api/v1/events"))["items"].size(), 3u);
}

TEST(MoteurSimuleDemarrage, reglages_de_sortie_de_l_evenement_et_verifications) {
  MoteurDeLaPage moteur;
  ASSERT_TRUE(moteur.demarre());
  // Read before any control is written, so these are the engine's default settings.
  auto sortie = corps_json(moteur.appeler("GET", "/api/v1/events/evenement-demo/sortie-du-booth"));
  EXPECT_EQ(sortie["effectif"]["configurer_apres_le_code"]["valeur"], true) << sortie;
  EXPECT_EQ(sortie["effectif"]["quitter_avec_le_code"]["valeur"], false);
  // Without a control, all four checks are listed, in this order.
  EXPECT_EQ(corps_json(moteur.appeler("GET", "/api/v1/runtime/verifications"))["liste"],
            json({"camera", "impression", "email", "internet"}));

  // Written while the engine runs, and picked up by the next requests without a restart. The empty
  // array is a value of its own: it means no checks, not a return to the default list.
  moteur.ecrire_le_controle({{"sortie_de_l_evenement", {{"configurer_apres_le_code", false}}},
                             {"verifications", json::array()},
                             {"livraison", {{"email", {{"ready", false}}}}},
                             {"internet", {{"is_online", false}}}});
  sortie = corps_json(moteur.appeler("GET", "/api/v1/events/evenement-demo/sortie-du-booth"));
  EXPECT_EQ(sortie["effectif"]["configurer_apres_le_code"]["valeur"], false);
  // Compares the whole object, so an extra field would fail as well.
  EXPECT_EQ(corps_json(moteur.appeler("GET", "/api/v1/runtime/verifications")), json({{"liste", json::array()}}));
  EXPECT_EQ(corps_json(moteur.appeler("GET", "/api/v1/delivery/status")), json({{"email", {{"ready", false}}}}));
  // The check is asked for with a POST that has no body, and it reports the scripted state.
  EXPECT_EQ(corps_json(moteur.appeler("POST", "/api/v1/system/connectivity/check"))["is_online"], false);
}

}  // namespace
