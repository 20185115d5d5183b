// One image of a journey's screens in order, so that a reviewer looks at a journey instead
// of reading it: each screenshot reduced to a tile, its name under it, four tiles a row.
//   planche_contact <planche.png> <titre> <capture.png>...
// Runs without a display (Qt's offscreen platform); the tile's name is the capture's file
// name without its extension.
#include <QColor>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kColonnes = 4;
constexpr int kLargeurDuCarreau = 400;
constexpr int kMarge = 16;
constexpr int kHauteurDuNom = 28;
constexpr int kHauteurDuTitre = 48;

struct Carreau {
  QString nom;
  QImage image;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage : planche_contact <planche.png> <titre> <capture.png>...\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);

  std::vector<Carreau> carreaux;
  int hauteur_du_carreau = 0;
  for (int i = 3; i < argc; ++i) {
    QImage image(QString::fromLocal8Bit(argv[i]));
    if (image.isNull()) {
      std::fprintf(stderr, "planche : %s illisible\n", argv[i]);
      return 1;
    }
    image = image.scaledToWidth(kLargeurDuCarreau, Qt::SmoothTransformation);
    hauteur_du_carreau = std::max(hauteur_du_carreau, image.height());
    carreaux.push_back({QFileInfo(QString::fromLocal8Bit(argv[i])).completeBaseName(), std::move(image)});
  }

  const int colonnes = std::min<int>(kColonnes, static_cast<int>(carreaux.size()));
  const int rangees = (static_cast<int>(carreaux.size()) + kColonnes - 1) / kColonnes;
  const int pas_x = kLargeurDuCarreau + kMarge;
  const int pas_y = hauteur_du_carreau + kHauteurDuNom + kMarge;
  QImage planche(kMarge + colonnes * pas_x, kHauteurDuTitre + rangees * pas_y + kMarge, QImage::Format_RGB32);
  planche.fill(QColor(0x20, 0x22, 0x28));

  QPainter peintre(&planche);
  QFont police = peintre.font();
  police.setPixelSize(22);
  peintre.setFont(police);
  peintre.setPen(Qt::white);
  peintre.drawText(QRect(kMarge, 0, planche.width() - 2 * kMarge, kHauteurDuTitre), Qt::AlignVCenter,
                   QString::fromLocal8Bit(argv[2]));
  police.setPixelSize(15);
  peintre.setFont(police);
  for (std::size_t i = 0; i < carreaux.size(); ++i) {
    const int x = kMarge + static_cast<int>(i % kColonnes) * pas_x;
    const int y = kHauteurDuTitre + static_cast<int>(i / kColonnes) * pas_y;
    peintre.drawImage(x, y, carreaux[i].image);
    peintre.setPen(QColor(0x60, 0x64, 0x70));
    peintre.drawRect(x, y, carreaux[i].image.width() - 1, carreaux[i].image.height() - 1);
    peintre.setPen(Qt::white);
    peintre.drawText(QRect(x, y + hauteur_du_carreau, kLargeurDuCarreau, kHauteurDuNom), Qt::AlignVCenter,
                     carreaux[i].nom);
  }
  peintre.end();

  if (!planche.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "planche : %s impossible à écrire\n", argv[1]);
    return 1;
  }
  std::printf("%s\n", argv[1]);
  return 0;
}
