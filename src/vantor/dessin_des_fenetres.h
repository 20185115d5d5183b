#pragma once
// How the windows are drawn. Without a graphics processor, OpenGL is a software rasteriser
// (Mesa's llvmpipe) and the web engine, which refuses such a rasteriser, composites its
// pages in software anyway: drawing them a second time through that rasteriser only costs
// the processor, at start (loading it takes tens of milliseconds) and at every frame
// (several cores for a turning loader). There the windows are drawn by Qt's raster engine
// and OpenGL is never loaded. Arguments that ask the web engine for OpenGL all the same
// (WebGL in software) keep it.
#include <string>
#include <vector>

namespace vantor {

enum class Dessin { CommeQt, Logiciel };

// What the machine and the environment say, read once before the web engine starts.
struct PosteGraphique {
  bool processeur_graphique = false;     // a graphics device this user may open
  bool opengl_logiciel_demande = false;  // Mesa told to render in software
  bool choix_de_l_environnement = false;  // Qt's drawing already chosen by the environment
};

Dessin choisir_le_dessin(const PosteGraphique& poste, const std::vector<std::string>& arguments_du_navigateur);

// The device folders are parameters so that the tests build their own.
PosteGraphique examiner_le_poste(const std::string& dossier_dri = "/dev/dri", const std::string& dossier_dev = "/dev");

// Applies the choice; made before the QApplication and released once it is built, it takes
// back what only that construction had to read, so that the programs started later (the
// engine, a restart) inherit the environment this process was given.
class DessinApplique {
 public:
  explicit DessinApplique(Dessin dessin);
  ~DessinApplique();
  DessinApplique(const DessinApplique&) = delete;
  DessinApplique& operator=(const DessinApplique&) = delete;

 private:
  bool integration_opengl_retiree_ = false;
};

}  // namespace vantor
