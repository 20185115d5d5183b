// The tray icon from worker threads: built, its texts changed, its menu opened by a left
// click and its item chosen with the mouse under a real tray (Debian's trayer); an error
// text where the desktop has none; no wait once the event loop has ended.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ecran.h"
#include "outils.h"
#include "vantor/json.h"

extern char** environ;

namespace {

using pelmorane::test::DossierTemporaire;
using pelmorane::test::EcranVirtuel;
using pelmorane::test::programme_present;
using pelmorane::test::ZoneDuBureau;
using vantor::Json;


Json executer_le_scenario(const EcranVirtuel& ecran, const DossierTemporaire& dossier, bool zone_attendue, int& code) {
  std::vector<std::string> environnement{"DISPLAY=" + ecran.affichage(), "VANTOR_DEMO_DONNEES=" + dossier.chemin().string(),
                                         "LOCALAPPDATA=" + dossier.chemin().string()};
  if (zone_attendue) environnement.push_back("DEMO_ZONE_ATTENDUE=1");
  code = pelmorane::test::executer({VANTOR_DEMO_FACILITES, "zone"}, environnement, (dossier / "sortie.txt").string(), 90);
  if (!std::filesystem::exists(dossier / "rapport.json")) return Json::object();
  return Json::parse(pelmorane::test::lire_le_fichier(dossier / "rapport.json"));
}

TEST(ZoneDeNotification, sans_zone_sur_le_bureau_l_icone_echoue_avec_son_texte) {
  EcranVirtuel ecran;
  ASSERT_FALSE(ecran.affichage().empty()) << "Xvfb n'a pas démarré";
  DossierTemporaire dossier;
  int code = 0;
  const auto rapport = executer_le_scenario(ecran, dossier, false, code);
  ASSERT_EQ(code, 3) << pelmorane::test::lire_le_fichier(dossier / "sortie.txt");
  EXPECT_EQ(rapport["erreur"], "le bureau n'a pas de zone de notification (icône « envoi-de-fond »)");
}

TEST(ZoneDeNotification, menu_au_clic_gauche_choix_et_fin_de_boucle) {
  if (!programme_present("trayer") || !programme_present("xdotool"))
    OUTIL_MANQUANT("trayer ou xdotool absent (scripts/install-deps les installe)");
  EcranVirtuel ecran;
  ASSERT_FALSE(ecran.affichage().empty()) << "Xvfb n'a pas démarré";
  ZoneDuBureau zone(ecran.affichage());
  ASSERT_TRUE(zone.demarree());
  DossierTemporaire dossier;
  int code = 0;
  const auto rapport = executer_le_scenario(ecran, dossier, true, code);
  // Exit code 0: the stop item's handler asked for the exit.
  ASSERT_EQ(code, 0) << pelmorane::test::lire_le_fichier(dossier / "sortie.txt") << rapport.dump(2);
  EXPECT_EQ(rapport["infobulle"], true);
  EXPECT_EQ(rapport["icone_par_defaut"], true);
  EXPECT_EQ(rapport["texte"], true);
  EXPECT_EQ(rapport["menu"], Json::parse(R"([{"id": "etat-de-l-envoi", "texte": "3 sessions à envoyer", "actif": false},
                                             {"id": "arreter-l-envoi", "texte": "Arrêter l'envoi", "actif": true}])"));
  EXPECT_EQ(rapport["choisis"], Json::parse(R"(["arreter-l-envoi"])"));
  EXPECT_EQ(rapport["apres_la_boucle"], "la boucle d'événements du programme est arrêtée");
  EXPECT_LT(rapport["apres_la_boucle_ms"].get<int>(), 5000);
}

}  // namespace
