// The bridge in real windows: a page's calls, the refusals' texts, events between pages
// and from other threads, the close hook and the exit when the last window goes.
#include <gtest/gtest.h>

#include "ecran.h"
#include "outils.h"
#include "vantor/json.h"

namespace {

using pelmorane::test::DossierTemporaire;
using pelmorane::test::EcranVirtuel;
using vantor::Json;

TEST(Pont, appels_refus_et_evenements_entre_les_pages) {
  EcranVirtuel ecran;
  ASSERT_FALSE(ecran.affichage().empty()) << "Xvfb n'a pas démarré";
  DossierTemporaire dossier;
  const int code = pelmorane::test::executer({VANTOR_DEMO, "pont"},
                                             {"DISPLAY=" + ecran.affichage(), "VANTOR_DEMO_DONNEES=" + dossier.chemin().string(),
                                              // Extra browser arguments reach Chromium.
                                              "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS= --js-flags=--expose-gc  --disable-gpu-compositing "},
                                             (dossier / "sortie.txt").string(), 90);
  ASSERT_EQ(code, 0) << pelmorane::test::lire_le_fichier(dossier / "sortie.txt");
  const auto rapport = Json::parse(pelmorane::test::lire_le_fichier(dossier / "rapport.json"));

  // A page of the local origin gets the framework's globals.
  const auto& appels = rapport["main:appels"];
  EXPECT_EQ(appels["titre"], "essai");
  EXPECT_EQ(appels["gc"], "function");
  EXPECT_EQ(appels["globaux"], Json::parse(R"(["object", true, "function", "function", "function"])"));
  EXPECT_EQ(appels["adresse"], "vantor-asset://localhost/%2Ftmp%2Fa%20b.mp4");

  // Replies, now or later, and the exact refusal texts.
  EXPECT_EQ(appels["echo"]["ok"], Json::parse(R"({"a": 1, "b": "é", "c": [true, null]})"));
  EXPECT_EQ(appels["lent"]["ok"], "fini");
  EXPECT_EQ(appels["apres_un_document_precedent"]["ok"], Json::parse(R"({"a": "vrai"})"));
  EXPECT_EQ(appels["garder"]["ok"], nullptr);
  EXPECT_EQ(appels["inconnue"]["err"], "Command inconnue not found");
  EXPECT_EQ(appels["casse"]["err"], "Command Echo not found");
  EXPECT_EQ(appels["acl"]["err"], "Command plugin:process|restart not allowed by ACL");
  EXPECT_EQ(appels["sans_cle"]["err"], "command garder missing required key actif");
  EXPECT_EQ(appels["mauvais_type"]["err"],
            "invalid args `actif` for command `garder`: invalid type: string \"oui\", expected a boolean");
  EXPECT_EQ(appels["facilite_absente"]["err"], "Command plugin:updater|check not found");

  // A window with another label is refused facilities and the program's commands alike.
  EXPECT_EQ(rapport["autre:pret"]["ecoute"], "Command plugin:event|listen not allowed by ACL");
  EXPECT_EQ(rapport["autre:pret"]["commande"], "Command echo not allowed by ACL");
  EXPECT_EQ(rapport["backoffice:pret"]["commande"]["de"], "backoffice");

  // A page's event reaches every page, the sender included, and none of the program's
  // listeners; an event from another thread runs the program's listener on that thread,
  // then reaches the pages. The names the program emits are refused to the pages.
  EXPECT_FALSE(rapport.contains("programme:ping")) << rapport.dump(2);
  EXPECT_EQ(rapport["main:ping"]["x"], 1);
  EXPECT_EQ(rapport["backoffice:ping"]["x"], 1);
  EXPECT_EQ(rapport["programme:depuis-un-fil:fil_principal"], false);
  EXPECT_EQ(rapport["main:depuis-un-fil"]["n"], 1);
  EXPECT_EQ(rapport["backoffice:depuis-un-fil"]["n"], 1);
  EXPECT_EQ(rapport["main:refus"], Json::parse(R"({
    "emit": "l'événement « depuis-un-fil » appartient au programme : une page ne peut pas l'émettre",
    "emit_to": "l'événement « vantor://destroyed » appartient au programme : une page ne peut pas l'émettre"})"));

  // The page's close hook keeps window main open; the last window gone asks for the exit
  // without a code.
  EXPECT_EQ(rapport["main:fermeture-retenue"], true);
  EXPECT_EQ(rapport["fenetres_apres_fermeture"], Json::parse(R"(["autre", "backoffice", "main"])"));
  EXPECT_EQ(rapport["demandes_de_sortie"], Json::parse("[null]"));
}

}  // namespace
