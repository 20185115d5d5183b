#include "vantor/dessin_des_fenetres.h"

#include <QQuickWindow>
#include <QtGlobal>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace vantor {

namespace {

// Qt's own switches for its drawing: whoever set one has chosen.
constexpr std::array<const char*, 4> kChoixDeQt{"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QSG_RHI_BACKEND",
                                                "QT_XCB_GL_INTEGRATION"};
constexpr const char* kIntegrationOpenGL = "QT_XCB_GL_INTEGRATION";

// Arguments by which the web engine uses a software OpenGL all the same (WebGL in
// software for the tests of the effects).
constexpr std::array<std::string_view, 3> kOpenGLVoulu{"--ignore-gpu-blocklist", "--enable-webgl-software-rendering",
                                                        "--use-gl"};

bool defini(const char* nom) {
  const char* valeur = std::getenv(nom);
  return valeur != nullptr && *valeur != '\0';
}

// Mesa's reading of a yes.
bool oui(const char* nom) {
  const char* valeur = std::getenv(nom);
  if (valeur == nullptr) return false;
  std::string texte(valeur);
  std::transform(texte.begin(), texte.end(), texte.begin(), [](unsigned char c) { return std::tolower(c); });
  return texte == "1" || texte == "true" || texte == "y" || texte == "yes";
}

// A device node of `dossier` whose name starts with one of `prefixes` and that this user
// may open for reading and writing.
bool peripherique_ouvrable(const std::string& dossier, std::initializer_list<std::string_view> prefixes) {
  std::error_code erreur;
  for (std::filesystem::directory_iterator entree(dossier, erreur), fin; !erreur && entree != fin;
       entree.increment(erreur)) {
    const auto nom = entree->path().filename().string();
    const bool retenu = std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view prefixe) {
      return nom.size() > prefixe.size() && nom.starts_with(prefixe) &&
             std::isdigit(static_cast<unsigned char>(nom[prefixe.size()]));
    });
    if (retenu && ::access(entree->path().c_str(), R_OK | W_OK) == 0) return true;
  }
  return false;
}

// Qt and the web engine each note, once, that they found no OpenGL: left out on purpose, it
// is no news for an operator. Every other message goes out as Qt would write it.
void sans_les_avis_d_opengl(QtMsgType type, const QMessageLogContext& contexte, const QString& message) {
  if (type == QtWarningMsg && (message.startsWith(QLatin1String("QXcbIntegration: Cannot create platform OpenGL")) ||
                               message.startsWith(QLatin1String("No suitable graphics backend found"))))
    return;
  std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(type, contexte, message)));
}

}  // namespace

Dessin choisir_le_dessin(const PosteGraphique& poste, const std::vector<std::string>& arguments_du_navigateur) {
  if (poste.choix_de_l_environnement) return Dessin::CommeQt;
  if (poste.processeur_graphique && !poste.opengl_logiciel_demande) return Dessin::CommeQt;
  for (const auto& argument : arguments_du_navigateur) {
    const std::string_view nom = std::string_view(argument).substr(0, argument.find('='));
    if (std::find(kOpenGLVoulu.begin(), kOpenGLVoulu.end(), nom) != kOpenGLVoulu.end()) return Dessin::CommeQt;
  }
  return Dessin::Logiciel;
}

PosteGraphique examiner_le_poste(const std::string& dossier_dri, const std::string& dossier_dev) {
  PosteGraphique poste;
  // Render nodes first; "card" nodes for drivers that have none; NVIDIA's own nodes.
  poste.processeur_graphique =
      peripherique_ouvrable(dossier_dri, {"renderD", "card"}) || peripherique_ouvrable(dossier_dev, {"nvidia"});
  poste.opengl_logiciel_demande = oui("LIBGL_ALWAYS_SOFTWARE");
  poste.choix_de_l_environnement = std::any_of(kChoixDeQt.begin(), kChoixDeQt.end(), defini);
  return poste;
}

DessinApplique::DessinApplique(Dessin dessin) {
  if (dessin != Dessin::Logiciel) return;
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  qInstallMessageHandler(sans_les_avis_d_opengl);
  // Read by the X11 plugin while the QApplication is built: without it no OpenGL library
  // is loaded at all.
  integration_opengl_retiree_ = qputenv(kIntegrationOpenGL, "none");
}

DessinApplique::~DessinApplique() {
  if (integration_opengl_retiree_) qunsetenv(kIntegrationOpenGL);
}

}  // namespace vantor
