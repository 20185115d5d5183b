// Waits for the kiosk page to be painted, then saves a screenshot of the X display.
//   capture_de_la_borne <port DevTools> <fichier.png> [patience en secondes]
// The display is $DISPLAY; the program runs with QTWEBENGINE_REMOTE_DEBUGGING at that port.
// Port 0: the display as it shows now, without a page to wait for (a kiosk that closed its
// window, the tray).
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <string>
#include <thread>

#include "devtools.h"

namespace {

// The whole X screen as the guest sees it, in `fichier`.
int capturer_l_ecran(int& argc, char** argv, const std::string& fichier) {
  QGuiApplication application(argc, argv);
  auto* ecran = QGuiApplication::primaryScreen();
  if (ecran == nullptr || !ecran->grabWindow(0).save(QString::fromStdString(fichier), "PNG")) {
    std::fprintf(stderr, "capture : écran illisible ou %s impossible à écrire\n", fichier.c_str());
    return 1;
  }
  std::printf("%s\n", fichier.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage : capture_de_la_borne <port DevTools> <fichier.png> [patience en secondes]\n");
    return 2;
  }
  const auto port = static_cast<std::uint16_t>(std::stoi(argv[1]));
  const std::string fichier = argv[2];
  const std::chrono::seconds patience(argc > 3 ? std::stoi(argv[3]) : 60);

  if (port == 0) return capturer_l_ecran(argc, argv, fichier);
  auto adresse = pelmorane::devtools::adresse_de_la_page(port, "vantor://localhost", patience);
  if (!adresse) {
    std::fprintf(stderr, "capture : page de la borne introuvable (%s)\n", adresse.error().c_str());
    return 1;
  }
  auto session = pelmorane::devtools::Session::ouvrir(*adresse);
  if (!session) {
    std::fprintf(stderr, "capture : %s\n", session.error().c_str());
    return 1;
  }
  if (!pelmorane::devtools::attendre(*session,
                                     "document.readyState === 'complete' && "
                                     "performance.getEntriesByName('first-paint').length > 0",
                                     patience)) {
    std::fprintf(stderr, "capture : la page ne s'est pas affichée\n");
    return 1;
  }
  // What the page draws right after its first paint (fonts, the first screen's data).
  std::this_thread::sleep_for(std::chrono::seconds(2));

  return capturer_l_ecran(argc, argv, fichier);
}
