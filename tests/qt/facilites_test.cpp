// The facilities from real pages in real windows: the log event, the opener's scope, the
// dialogs that grant the file system, the asset protocol with byte ranges, windows that
// pages create (and the permissions a remote one gets), the close hook and the exit.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "attente.h"
#include "ecran.h"
#include "outils.h"
#include "vantor/json.h"

namespace {

using pelmorane::test::DossierTemporaire;
using pelmorane::test::EcranVirtuel;
using vantor::Json;
namespace fs = std::filesystem;

TEST(Facilites, des_pages_aux_facilites) {
  EcranVirtuel ecran;
  ASSERT_FALSE(ecran.affichage().empty()) << "Xvfb n'a pas démarré";
  DossierTemporaire dossier;
  std::string chiffres;
  for (int i = 0; i < 100; ++i) chiffres += static_cast<char>('0' + i % 10);
  pelmorane::test::ecrire_le_fichier(dossier / "media" / "video.bin", chiffres);
  pelmorane::test::ecrire_le_fichier(dossier / "media2" / "secret.bin", "voisin");
  pelmorane::test::ecrire_le_fichier(dossier / "dehors" / "secret.bin", "dehors");
  fs::create_symlink(dossier / "dehors" / "secret.bin", dossier / "media" / "lien.bin");
  // The desktop's handler stands in: it notes each argument it gets, one per line.
  pelmorane::test::ecrire_le_fichier(dossier / "ouvrir",
                                     "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$0.log\"; done\n");
  ::chmod((dossier / "ouvrir").c_str(), 0755);

  const int code = pelmorane::test::executer({VANTOR_DEMO_FACILITES, "pages"},
                                             {"DISPLAY=" + ecran.affichage(), "VANTOR_DEMO_DONNEES=" + dossier.chemin().string(),
                                              "LOCALAPPDATA=" + dossier.chemin().string()},
                                             (dossier / "sortie.txt").string(), 120);
  const std::string sortie = pelmorane::test::lire_le_fichier(dossier / "sortie.txt");
  // The page's exit request, with its code, went through the run-event handler.
  ASSERT_EQ(code, 7) << sortie;
  const auto rapport = Json::parse(pelmorane::test::lire_le_fichier(dossier / "rapport.json"));
  EXPECT_EQ(rapport["demande_de_sortie"], 7);
  const auto& r = rapport["main"];
  ASSERT_FALSE(r.contains("exception")) << r.dump(2);

  // Log: the supervisor's records never reach the pages; the page's own record stays one
  // line in the file.
  EXPECT_EQ(r["journal"], Json::parse(R"(["vantor_app_lib::position INFO [position] pour les pages"])")) << r.dump(2);
  const std::string fichier = pelmorane::test::lire_le_fichier(dossier / "logs" / "demo.log");
  EXPECT_NE(fichier.find("[vantor_app_lib::backend][INFO] [backend] ligne du moteur\n"), std::string::npos);
  EXPECT_NE(fichier.find("[vantor_app_lib::webview][INFO] de la page\\n[2020-01-01]"), std::string::npos);
  EXPECT_EQ(fichier.find("\n[2020-01-01]"), std::string::npos);
  EXPECT_TRUE(r["log_niveau"].contains("err"));

  // Opener: the scope decides; the address reaches the handler as one untouched argument.
  EXPECT_EQ(r["ouvrir_reglages"]["ok"], nullptr);
  EXPECT_EQ(r["ouvrir_cloud"]["ok"], nullptr);
  EXPECT_EQ(r["ouvrir_refuse"]["err"], "Not allowed to open url ms-settings:privacy");
  EXPECT_TRUE(r["ouvrir_avec"].contains("err"));
  // The handler is started detached: wait for its note.
  std::string ouvertes;
  pelmorane::test::attendre_que([&] {
    ouvertes = pelmorane::test::lire_le_fichier(dossier / "ouvrir.log");
    return std::count(ouvertes.begin(), ouvertes.end(), '\n') >= 2;
  });
  std::vector<std::string> lignes;
  for (std::size_t debut = 0, fin; (fin = ouvertes.find('\n', debut)) != std::string::npos; debut = fin + 1)
    lignes.push_back(ouvertes.substr(debut, fin - debut));
  std::sort(lignes.begin(), lignes.end());
  EXPECT_EQ(lignes, (std::vector<std::string>{"https://maj.pelmorane.example/a?b=$(id)&c='x'\"y\";rm",
                                             "ms-settings:privacy-location"}));

  // File system: refused before the dialog, allowed on the picked file only.
  EXPECT_NE(r["ecrire_sans_dialogue"]["err"].get<std::string>().find("chemin non permis"), std::string::npos);
  EXPECT_EQ(r["question"]["ok"], true);
  EXPECT_EQ(r["enregistrer"]["ok"], (dossier / "nouveau.txt").string());
  EXPECT_EQ(r["ecrire_apres_dialogue"]["ok"], nullptr);
  EXPECT_TRUE(r["ecrire_a_cote"].contains("err"));
  EXPECT_TRUE(r["ouvrir_en_lecture"].contains("err"));
  EXPECT_EQ(r["ecrire_par_ressource"]["ok"]["ecrits"], 2);
  EXPECT_NE(r["ecrire_par_ressource"]["ok"]["apres"].get<std::string>().find("introuvable"), std::string::npos);
  EXPECT_EQ(pelmorane::test::lire_le_fichier(dossier / "nouveau.txt"), "après é!\n");
  EXPECT_FALSE(fs::exists(dossier / "nouveau.txt.bak"));

  // Asset protocol: a range request gets its bytes; outside the folder, nothing.
  EXPECT_EQ(r["asset_plage"]["statut"], 206) << r["asset_plage"].dump();
  EXPECT_EQ(r["asset_plage"]["plage"], "bytes 10-19/100");
  EXPECT_EQ(r["asset_plage"]["corps"], "0123456789");
  EXPECT_EQ(r["asset_entier"]["statut"], 200);
  EXPECT_EQ(r["asset_entier"]["corps"], chiffres);
  EXPECT_EQ(r["asset_voisin"]["erreur"], true);
  EXPECT_EQ(r["asset_lien"]["erreur"], true);

  // Windows created by the page: the remote grants only on the back-office's port.
  EXPECT_EQ(r["backoffice"], "created");
  EXPECT_EQ(r["etranger"], "created");
  EXPECT_TRUE(r["doublon"].get<std::string>().starts_with("error: ")) << r["doublon"];
  EXPECT_TRUE(r["mauvaise_adresse"].get<std::string>().starts_with("error: adresse de fenêtre refusée"));
  EXPECT_EQ(r["distantes"]["backoffice"]["set_focus"], "admis");
  EXPECT_EQ(r["distantes"]["etranger"]["set_focus"], "Command plugin:window|set_focus not allowed by ACL");
  EXPECT_EQ(r["taille"]["ok"], Json::parse(R"({"width": 1400, "height": 900})"));
  EXPECT_EQ(r["fenetres"]["ok"], Json::parse(R"(["backoffice", "etranger", "main"])"));
  // Every window shows the application's icon, those of the pages included.
  EXPECT_EQ(r["icones"], Json::parse(R"({"backoffice": true, "etranger": true, "main": true})"));
  EXPECT_EQ(r["menu"]["err"], "plugin:menu|new n'est pas pris en charge par ce programme");
  EXPECT_EQ(r["backoffice_detruite"], true);

  // The close hook held the native close until the page let the window go.
  EXPECT_EQ(r["garde"], "created");
  EXPECT_EQ(r["garde_tenue"], Json::parse(R"({"pendant": true, "apres_300_ms": true})"));
  EXPECT_EQ(r["garde_detruite"], true);
  // Closed through its close request, a window is destroyed; destroyed outright by the page of
  // another window (here `main`), the program is told so, whatever its own page did first.
  const auto fins = rapport.value("fins", Json::array());
  ASSERT_GE(fins.size(), 3u) << fins.dump();
  EXPECT_EQ(Json(std::vector<Json>(fins.begin(), fins.begin() + 3)),
            Json::parse(R"(["backoffice detruite", "etranger detruite par une autre page", "garde detruite par une autre page"])"));
}

}  // namespace
