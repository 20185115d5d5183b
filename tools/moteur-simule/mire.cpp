/*
 * Draws numbered test frames into YUV 4:2:0 planes and compresses them to JPEG. A caller makes a
 * Mire and an EncodeurJpeg of the same size, then for each frame calls dessiner() and hands the
 * picture to encoder(), which reads the planes in place. A frame depends on its number alone,
 * since dessiner() repaints every row before adding the square and the cells. jpeg_tronque() works
 * on finished JPEG bytes.
 */
#include "mire.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>

namespace pelmorane::moteur_simule {

namespace {

// 75 % colour bars in YUV (BT.601, limited range): white, yellow, cyan, green, magenta,
// red, blue, black.
constexpr unsigned char kBarres[8][3] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                                         {84, 184, 198},  {65, 100, 212}, {35, 212, 114}, {16, 128, 128}};
constexpr unsigned char kBlanc = 235;
constexpr unsigned char kNoir = 16;

// Position on a back-and-forth course of `etendue` steps.
int aller_retour(std::uint64_t pas, int etendue) {
  // A square that fills the picture has no room to move and stays at 0, which also keeps the
  // modulo from dividing by zero. With etendue 10, step 13 falls in a cycle of 20 and gives
  // position 7.
  if (etendue <= 0) return 0;
  const auto cycle = static_cast<std::uint64_t>(etendue) * 2;
  const auto p = static_cast<int>(pas % cycle);
  return p <= etendue ? p : 2 * etendue - p;
}

}  // namespace

// Chroma sizes round up so that an odd last column or row has its sample. plans_ points into the
// vectors, which must not be resized afterwards.
Mire::Mire(int largeur, int hauteur)
    : largeur_(largeur),
      hauteur_(hauteur),
      largeur_c_((largeur + 1) / 2),
      hauteur_c_((hauteur + 1) / 2),
      y_(static_cast<std::size_t>(largeur_) * hauteur_),
      u_(static_cast<std::size_t>(largeur_c_) * hauteur_c_),
      v_(u_.size()),
      gabarit_y_(static_cast<std::size_t>(largeur_) * 2),
      gabarit_u_(static_cast<std::size_t>(largeur_c_) * 2),
      gabarit_v_(gabarit_u_.size()),
      plans_{y_.data(), u_.data(), v_.data()},
      pas_{largeur_, largeur_c_, largeur_c_} {
  for (int x = 0; x < 2 * largeur_; ++x) gabarit_y_[x] = kBarres[(x * 8 / largeur_) % 8][0];
  for (int x = 0; x < 2 * largeur_c_; ++x) {
    // Chroma sample x takes the bar of luma column 2x: at width 640, sample 40 and column 80 both
    // start the yellow bar.
    const auto& barre = kBarres[(2 * x * 8 / largeur_) % 8];
    gabarit_u_[x] = barre[1];
    gabarit_v_[x] = barre[2];
  }
}

// Clips at the right and bottom edges only: x and y must not be negative.
void Mire::carre(int x, int y, int cote, unsigned char luma) {
  const int x1 = std::min(largeur_, x + cote);
  const int y1 = std::min(hauteur_, y + cote);
  if (x >= x1 || y >= y1) return;
  for (int ligne = y; ligne < y1; ++ligne) std::memset(&y_[static_cast<std::size_t>(ligne) * largeur_ + x], luma, x1 - x);
  // Grey in chroma: the square and the cells stay black and white whatever lies below.
  for (int ligne = y / 2; ligne < (y1 + 1) / 2; ++ligne) {
    const auto debut = static_cast<std::size_t>(ligne) * largeur_c_ + x / 2;
    const auto longueur = static_cast<std::size_t>((x1 + 1) / 2 - x / 2);
    std::memset(&u_[debut], 128, longueur);
    std::memset(&v_[debut], 128, longueur);
  }
}

void Mire::dessiner(std::uint64_t numero) {
  // The bars go round once every 120 frames.
  const int decalage = static_cast<int>((numero * static_cast<std::uint64_t>(std::max(1, largeur_ / 60))) % largeur_);
  for (int ligne = 0; ligne < hauteur_; ++ligne)
    std::memcpy(&y_[static_cast<std::size_t>(ligne) * largeur_], &gabarit_y_[decalage], largeur_);
  for (int ligne = 0; ligne < hauteur_c_; ++ligne) {
    std::memcpy(&u_[static_cast<std::size_t>(ligne) * largeur_c_], &gabarit_u_[decalage / 2], largeur_c_);
    std::memcpy(&v_[static_cast<std::size_t>(ligne) * largeur_c_], &gabarit_v_[decalage / 2], largeur_c_);
  }

  const int cote = std::max(2, hauteur_ / 4);
  const int vitesse = std::max(1, hauteur_ / 90);
  // The height changes at two thirds of the sideways speed. At 640x360 (side 90, speed 4), frame
  // 200 puts the square at x 300, y 7.
  carre(aller_retour(numero * vitesse, largeur_ - cote), aller_retour(numero * vitesse * 2 / 3, hauteur_ - cote), cote,
        kBlanc);

  // Drawn after the square, which would otherwise hide the number. Only the low 16 bits show, so
  // frame 65536 reads as 0.
  const int cellule = std::max(4, std::min(hauteur_ / 40, largeur_ / 20));
  for (int bit = 0; bit < 16; ++bit)
    carre(bit * cellule, 0, cellule, (numero >> (15 - bit)) & 1 ? kBlanc : kNoir);
}

Resultat<std::unique_ptr<EncodeurJpeg>> EncodeurJpeg::creer(int largeur, int hauteur, int qualite) {
  void* poignee = tjInitCompress();
  if (poignee == nullptr) return echec(std::string("encodeur JPEG impossible : ") + tjGetErrorStr2(nullptr));
  // Room for the worst case, so that the encoder never reallocates.
  const unsigned long capacite = tjBufSize(largeur, hauteur, TJSAMP_420);
  auto* tampon = capacite == static_cast<unsigned long>(-1) ? nullptr : tjAlloc(static_cast<int>(capacite));
  if (tampon == nullptr) {
    tjDestroy(poignee);
    return echec("tampon JPEG impossible pour " + std::to_string(largeur) + "x" + std::to_string(hauteur));
  }
  return std::unique_ptr<EncodeurJpeg>(new EncodeurJpeg(poignee, tampon, capacite, qualite));
}

EncodeurJpeg::EncodeurJpeg(void* poignee, unsigned char* tampon, unsigned long capacite, int qualite)
    : poignee_(poignee), tampon_(tampon), capacite_(capacite), qualite_(qualite) {}

EncodeurJpeg::~EncodeurJpeg() {
  tjFree(tampon_);
  tjDestroy(poignee_);
}

// The picture must have the size given to creer(), which fixed the buffer's capacity.
// TJFLAG_NOREALLOC keeps the encoder in that buffer.
Resultat<std::span<const unsigned char>> EncodeurJpeg::encoder(Mire& mire) {
  unsigned long taille = capacite_;
  if (tjCompressFromYUVPlanes(poignee_, mire.plans(), mire.largeur(), mire.pas(), mire.hauteur(), TJSAMP_420, &tampon_,
                              &taille, qualite_, TJFLAG_NOREALLOC | TJFLAG_FASTDCT) != 0)
    return echec(std::string("encodage JPEG : ") + tjGetErrorStr2(poignee_));
  return std::span<const unsigned char>(tampon_, taille);
}

std::span<const unsigned char> jpeg_tronque(std::span<const unsigned char> jpeg) {
  // Walks the marker segments after the start of image up to the frame header (SOF0 or
  // SOF2): what comes before it holds tables only.
  std::size_t i = 2;
  while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
    const auto marqueur = jpeg[i + 1];
    if (marqueur == 0xC0 || marqueur == 0xC2) break;
    // The big-endian length counts its own two bytes but not the marker: bytes 00 10 advance by
    // 18.
    i += 2 + (static_cast<std::size_t>(jpeg[i + 2]) << 8 | jpeg[i + 3]);
  }
  return jpeg.first(std::min(i, jpeg.size()));
}

}  // namespace pelmorane::moteur_simule
