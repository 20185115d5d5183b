#pragma once
// The live view's moving test picture and its JPEG encoder. The picture is drawn straight
// into YUV 4:2:0 planes and encoded from them, so that no colour conversion runs per frame;
// both keep their buffers for the life of a connection, so that a frame allocates nothing.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "plateforme/resultat.h"

namespace pelmorane::moteur_simule {

// Scrolling colour bars, a bouncing square and the frame number as a row of 16 black and
// white cells (most significant bit first) along the top.
class Mire {
 public:
  Mire(int largeur, int hauteur);

  void dessiner(std::uint64_t numero);

  int largeur() const { return largeur_; }
  int hauteur() const { return hauteur_; }
  // Y, U and V planes and their row lengths, as the encoder takes them.
  const unsigned char** plans() { return plans_; }
  const int* pas() const { return pas_; }

 private:
  void carre(int x, int y, int cote, unsigned char luma);

  int largeur_;
  int hauteur_;
  int largeur_c_;
  int hauteur_c_;
  std::vector<unsigned char> y_, u_, v_;
  // One row of bars, twice as wide as the picture, so that any scroll is one copy per row.
  std::vector<unsigned char> gabarit_y_, gabarit_u_, gabarit_v_;
  const unsigned char* plans_[3];
  int pas_[3];
};

class EncodeurJpeg {
 public:
  static Resultat<std::unique_ptr<EncodeurJpeg>> creer(int largeur, int hauteur, int qualite);
  ~EncodeurJpeg();
  EncodeurJpeg(const EncodeurJpeg&) = delete;
  EncodeurJpeg& operator=(const EncodeurJpeg&) = delete;

  // The frame's JPEG bytes, valid until the next call.
  Resultat<std::span<const unsigned char>> encoder(Mire& mire);

 private:
  EncodeurJpeg(void* poignee, unsigned char* tampon, unsigned long capacite, int qualite);

  void* poignee_;
  unsigned char* tampon_;
  unsigned long capacite_;
  int qualite_;
};

// A frame that no decoder can read: the start of a real frame (its markers and tables) cut
// before the picture's header, as a frame lost half-way would arrive.
std::span<const unsigned char> jpeg_tronque(std::span<const unsigned char> jpeg);

}  // namespace pelmorane::moteur_simule
