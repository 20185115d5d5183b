// How the windows are drawn: the choice, the machine's reading, and real windows drawn each
// way under Xvfb (which offers OpenGL only through a software rasteriser).
#include <gtest/gtest.h>

#include <fstream>

#include "ecran.h"
#include "outils.h"
#include "vantor/dessin_des_fenetres.h"
#include "vantor/json.h"

namespace {

using pelmorane::test::DossierTemporaire;
using pelmorane::test::EcranVirtuel;
using vantor::choisir_le_dessin;
using vantor::Dessin;
using vantor::Json;
using vantor::PosteGraphique;

// The table pairs a machine and its browser arguments with the drawing expected, and goes through
// choisir_le_dessin alone, so no window or display is needed.
TEST(DessinDesFenetres, choix_selon_le_poste_et_les_arguments) {
  struct Cas {
    PosteGraphique poste;
    std::vector<std::string> arguments;
    Dessin attendu;
  };
  const PosteGraphique sans_gpu{};
  const PosteGraphique avec_gpu{true, false, false};
  const PosteGraphique gpu_mais_mesa_logiciel{true, true, false};
  const PosteGraphique choix_fait{false, false, true};
  // An argument counts only when it matches whole: "--ignore-gpu-blocklist" keeps OpenGL, while
  // "--ignore-gpu-blocklist-not" changes nothing and leaves Logiciel. Position does not matter, as
  // the row with "--foo" in front shows.
  for (const auto& [poste, arguments, attendu] : std::vector<Cas>{
           {sans_gpu, {}, Dessin::Logiciel},
           {sans_gpu, {"--disable-gpu-compositing", "--js-flags=--expose-gc"}, Dessin::Logiciel},
           {avec_gpu, {}, Dessin::CommeQt},
           {gpu_mais_mesa_logiciel, {}, Dessin::Logiciel},
           // WebGL asked for in software: OpenGL stays.
           {sans_gpu, {"--ignore-gpu-blocklist"}, Dessin::CommeQt},
           {sans_gpu, {"--foo", "--enable-webgl-software-rendering"}, Dessin::CommeQt},
           {sans_gpu, {"--use-gl=swiftshader"}, Dessin::CommeQt},
           {sans_gpu, {"--ignore-gpu-blocklist-not"}, Dessin::Logiciel},
           // Qt's drawing already chosen by the environment is left alone.
           {choix_fait, {}, Dessin::CommeQt},
       }) {
    EXPECT_EQ(choisir_le_dessin(poste, arguments), attendu) << ::testing::PrintToString(arguments);
  }
}

// Two temporary directories stand in for the system's device directories, so the result does not
// depend on the machine running the test. The files are added step by step, and the order matters:
// each check relies on what is already there.
TEST(DessinDesFenetres, lecture_des_peripheriques_graphiques) {
  DossierTemporaire dri;
  DossierTemporaire dev;
  std::ofstream(dev / "null");
  // An entry in the first directory that is not a render node must not count as a card.
  std::ofstream(dri / "by-path");
  EXPECT_FALSE(vantor::examiner_le_poste(dri.chemin().string(), dev.chemin().string()).processeur_graphique);
  // Directories that do not exist read as no card, not as an error.
  EXPECT_FALSE(vantor::examiner_le_poste((dri / "absent").string(), (dev / "absent").string()).processeur_graphique);
  std::ofstream(dev / "nvidiactl");  // the control node alone is not a card
  EXPECT_FALSE(vantor::examiner_le_poste(dri.chemin().string(), dev.chemin().string()).processeur_graphique);

  std::ofstream(dri / "renderD128");
  EXPECT_TRUE(vantor::examiner_le_poste(dri.chemin().string(), dev.chemin().string()).processeur_graphique);
  // A fresh empty directory replaces the one now holding renderD128, so that only nvidia0 can make
  // this last check true.
  DossierTemporaire dri_vide;
  std::ofstream(dev / "nvidia0");
  EXPECT_TRUE(vantor::examiner_le_poste(dri_vide.chemin().string(), dev.chemin().string()).processeur_graphique);
}

// Runs the demo on its own Xvfb and returns its report as a JSON object. Every handled failure
// comes back as a JSON string giving the reason, so callers test is_object() before reading a
// field.
Json dessiner(const std::vector<std::string>& environnement) {
  EcranVirtuel ecran;
  if (ecran.affichage().empty()) return Json("Xvfb n'a pas démarré");
  DossierTemporaire dossier;
  std::vector<std::string> variables{"DISPLAY=" + ecran.affichage(), "VANTOR_DEMO_DONNEES=" + dossier.chemin().string()};
  variables.insert(variables.end(), environnement.begin(), environnement.end());
  // A negative code means the demo did not start (-2) or overran its 90 seconds (-1); either takes
  // the same failure path as a non-zero exit.
  const int code = pelmorane::test::executer({VANTOR_DEMO, "dessin"}, variables, (dossier / "sortie.txt").string(), 90);
  const auto sortie = pelmorane::test::lire_le_fichier(dossier / "sortie.txt");
  if (code != 0) return Json("code " + std::to_string(code) + " : " + sortie);
  // With exceptions turned off, a missing or broken report gives a discarded value, tested just
  // below, instead of a throw.
  auto rapport = Json::parse(pelmorane::test::lire_le_fichier(dossier / "rapport.json"), nullptr, false);
  if (rapport.is_discarded()) return Json("rapport illisible : " + sortie);
  rapport["sortie"] = sortie;
  return rapport;
}

TEST(DessinDesFenetres, fenetre_dessinee_sans_opengl_sous_xvfb) {
  // Xvfb draws OpenGL in software: on this machine the windows are drawn by Qt's raster
  // engine unless a graphics device is there.
  const bool logiciel = vantor::examiner_le_poste().processeur_graphique == false;
  const auto rapport = dessiner({});
  // On failure rapport is the string from dessiner, so printing it shows the cause.
  ASSERT_TRUE(rapport.is_object()) << rapport;
  EXPECT_EQ(rapport["pixel"], "#2a7fff") << "la page n'est pas à l'écran";
  EXPECT_EQ(rapport["logiciel"], logiciel);
  // Nothing said about the OpenGL left out.
  const std::string sortie = rapport["sortie"];
  EXPECT_EQ(sortie.find("OpenGL"), std::string::npos) << sortie;
  EXPECT_EQ(sortie.find("graphics backend"), std::string::npos) << sortie;
}

TEST(DessinDesFenetres, webgl_en_logiciel_garde_opengl) {
  // The switch reaches the demo through its environment. It keeps OpenGL with or without a
  // graphics device, which is why logiciel is expected false here without examining the machine.
  const auto rapport = dessiner({"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=--ignore-gpu-blocklist"});
  ASSERT_TRUE(rapport.is_object()) << rapport;
  EXPECT_EQ(rapport["pixel"], "#2a7fff") << "la page n'est pas à l'écran";
  EXPECT_EQ(rapport["logiciel"], false);
  EXPECT_EQ(rapport["webgl2"], true);
}

}  // namespace
