// A bare web view: Qt WebEngine showing one address in a window of the kiosk's size, with
// nothing of the program around it (no bridge, no supervisor, no window layer, no script
// added to the page). The live view's bench shows the same page and frames in it: what the
// web engine the kiosk ships allows by itself, the floor under the kiosk's own figures.
//   vue-nue ADRESSE LARGEUR HAUTEUR
// The drawing is chosen by the environment, as the bench gives it (Qt's own variables).
#include <unistd.h>

#include <QApplication>
#include <QUrl>
#include <QWebEngineView>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage : vue-nue ADRESSE LARGEUR HAUTEUR\n");
    return 2;
  }
  const QUrl adresse(QString::fromUtf8(argv[1]));
  const int largeur = std::atoi(argv[2]);
  const int hauteur = std::atoi(argv[3]);
  if (!adresse.isValid() || largeur <= 0 || hauteur <= 0) {
    std::fprintf(stderr, "vue-nue : adresse ou taille illisible\n");
    return 2;
  }
  // The web engine's sandbox refuses to start as root, as the kiosk's tests run; without it,
  // no zygote either, as in the kiosk: each renderer then starts with a command line of its
  // own, by which the bench finds it.
  std::vector<std::string> arguments{argv[0]};
  if (::geteuid() == 0) arguments.insert(arguments.end(), {"--webEngineArgs", "--no-sandbox", "--no-zygote"});
  std::vector<char*> pointeurs;
  for (auto& argument : arguments) pointeurs.push_back(argument.data());
  pointeurs.push_back(nullptr);
  int nombre = static_cast<int>(arguments.size());
  QApplication application(nombre, pointeurs.data());
  QWebEngineView vue;
  vue.resize(largeur, hauteur);
  vue.load(adresse);
  vue.show();
  return application.exec();
}
